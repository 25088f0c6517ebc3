#pragma once

#include "backend/OnBoardingRequestManager.h"

#include <QColor>

class QWidget;

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ov {

// What the signed-out screens need from the rest of the application: the browser, and the
// pending browser sign-in (its `state` goes to the provider or single-sign-on page, and a page
// that sends a "state" back must send that one).
struct SigninHooks {
    // Opens a web page in the default browser.
    std::function<void(const std::string& url)> openURL;
    // Starts a browser sign-in and answers its state value.
    std::function<std::string()> beginBrowserSignIn;
    // Makes `screen` the popover's content in place of `current` (the sign-in and single-sign-on
    // screens swap themselves).
    std::function<void(QWidget* current, QWidget* screen)> replaceContent;

    // The desktop's browser and no pending sign-in (until the application fills it).
    static SigninHooks& shared();
};

// The logic of the sign-in screen, without a window: the e-mail and password checks, the
// e-mail sign-in, the provider pages, the browser's callback and the settings panel's position.
// The widget reflects it through the callbacks below. Main thread.
class SigninModel {
public:
    enum class Field { email, password };
    enum class Provider { google, microsoft, salesforce, twitter, facebook };
    struct ProviderInfo {
        const char* imageName;
        const char* title;
        bool whiteTitle;
        const char* event;
        const char* path;
    };
    // Where a refusal's message is shown.
    enum class Destination { emailField, passwordField, alert };
    struct FieldMark {
        Field field;
        std::string message;
    };

    static constexpr qreal settingsHiddenConstant = 10;
    // Half the main window's width plus a little: the panel's width and how far it slides.
    static constexpr qreal settingsPanelWidth = 420.0 / 2 + 35.0 / 3;

    static const ProviderInfo& provider(Provider provider);
    // The whole text is an address (no blanks around it) whose last label has 2 to 16 letters.
    static bool isValidEmail(const std::string& text);
    // The first thing wrong with the entries, if anything.
    static std::optional<FieldMark> validate(const std::string& email, const std::string& password);
    static Destination destinationOf(const std::string& message);
    // The user described by the user-information answer of the browser flow.
    static User userFromUserInfo(const Dictionary& answer);
    // The product's web site: the back end's address without its trailing "/".
    static std::string webSiteURL();
    // The common end of every sign-in: the user is kept, the event sent, "Login Success" posted.
    static void completeSignIn(User user);

    explicit SigninModel(SigninHooks hooks = SigninHooks::shared());
    ~SigninModel();
    SigninModel(const SigninModel&) = delete;
    SigninModel& operator=(const SigninModel&) = delete;

    std::function<void(Field field, const std::string& message)> markField;
    std::function<void(const std::string& message)> showAlert;
    std::function<void()> busyChanged;

    bool isSigningIn() const { return isSigningIn_; }
    bool isFetchingUser() const { return isFetchingUser_; }
    bool isSettingsPanelShown() const { return settingsConstant_ != settingsHiddenConstant; }
    qreal settingsConstant() const { return settingsConstant_; }

    void login(const std::string& email, const std::string& password);
    void openProvider(Provider provider);
    void openSignup();
    void openForgotPassword();
    // The browser's callback items (already checked against the pending sign-in), all sent to
    // "video/delivery/user_info" with "device" "ios".
    void handleSigninCredentials(const std::map<std::string, std::string>& items);
    // Slides the settings panel in or out; answers the new constant and posts the arrow colour.
    qreal toggleSettingsPanel();

private:
    void setBusy(bool* flag, bool value);

    SigninHooks hooks_;
    OnBoardingRequestManager manager_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool isSigningIn_ = false;
    bool isFetchingUser_ = false;
    qreal settingsConstant_ = settingsHiddenConstant;
};

// The logic of the single-sign-on screen: the domain check, the request and the page it opens.
class SSOModel {
public:
    static constexpr const char* emptyDomainMessage = "Please enter a valid Domain Name";

    // The page to open for the answer's address: only an http(s) address, with
    // "signin_from=ios_mac_app" and the flow's state added to its query ("?" or "&" as it needs).
    static std::optional<std::string> pageAddress(const std::optional<std::string>& page, const std::string& state);

    explicit SSOModel(SigninHooks hooks = SigninHooks::shared());
    ~SSOModel();
    SSOModel(const SSOModel&) = delete;
    SSOModel& operator=(const SSOModel&) = delete;

    std::function<void(const std::string& message)> markField;

    void signIn(const std::string& domain);

private:
    SigninHooks hooks_;
    OnBoardingRequestManager manager_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace ov
