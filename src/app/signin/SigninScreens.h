#pragma once

#include "app/signin/SettingsMenu.h"
#include "app/signin/SigninModel.h"
#include "platform/NotificationCenter.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QLabel;
class QPropertyAnimation;

namespace ov {

class ActivityIndicator;
class Button;
class GradientButton;
class ImageButton;
class NSLabel;
class SecureTextField;
class SocialMediaButton;
class TextField;
class FieldBox;

// Marks an entry box as wrong: the red ring held, a shake, then the message under the box.
void markField(FieldBox& field, const QString& message);

// The settings panel that slides in over a screen: eight text items (the sign-in screen's has
// five) and a close icon.
class SettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(bool isFromSettings, QWidget* parent = nullptr);

    SettingsMenu& menu() { return menu_; }
    // The item buttons in the panel's order, hidden ones included.
    const std::vector<Button*>& buttons() const { return buttons_; }
    Button* button(SettingsItem item) const { return buttons_.at(static_cast<std::size_t>(item)); }
    ImageButton* closeButton() const { return closeButton_; }
    std::function<void()> closeButtonTapped;

protected:
    void mouseReleaseEvent(class QMouseEvent* event) override;
    void paintEvent(class QPaintEvent* event) override;

private:
    SettingsMenu menu_;
    std::vector<Button*> buttons_;
    ImageButton* closeButton_ = nullptr;
};

// The popover's content while nobody is signed in: e-mail and password, the provider buttons,
// the single-sign-on link, the sign-up and password-reset pages and the settings panel.
class SigninViewController final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 420;
    static constexpr int height = 520;

    explicit SigninViewController(QWidget* parent = nullptr, SigninHooks hooks = SigninHooks::shared());
    ~SigninViewController() override;

    SigninModel& model() { return model_; }
    TextField* emailTextField() const { return emailTextField_; }
    SecureTextField* passwordTextField() const { return passwordTextField_; }
    GradientButton* loginButton() const { return loginButton_; }
    ActivityIndicator* loginActivityIndicator() const { return loginActivityIndicator_; }
    QWidget* socialMediaActivityIndicator() const { return socialMediaCover_; }
    SocialMediaButton* providerButton(SigninModel::Provider provider) const {
        return providerButtons_.at(static_cast<std::size_t>(provider));
    }
    Button* signInWithSSOButton() const { return signInWithSSOButton_; }
    Button* signupButton() const { return signupButton_; }
    Button* forgotPassword() const { return forgotPassword_; }
    ImageButton* moreOptionsButton() const { return moreOptionsButton_; }
    SettingsView* settingsView() const { return settingsView_; }
    // The settings panel's leading edge relative to the screen's trailing edge.
    qreal settingsViewLeadingConstant() const { return model_.settingsConstant(); }

    Q_INVOKABLE void loginButtonClicked();
    Q_INVOKABLE void moreOptionsButtonClicked();
    Q_INVOKABLE void signInWithSSOButtonClicked();
    // The browser's callback items.
    void handleSigninCredentials(const std::map<std::string, std::string>& items);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildProviderButton(SigninModel::Provider provider, const QRect& frame);
    void reflectBusy();
    void placeSettingsView(bool animated);

    SigninHooks hooks_;
    SigninModel model_;
    QLabel* emailIDLabel_ = nullptr;
    TextField* emailTextField_ = nullptr;
    QLabel* passwordLabel_ = nullptr;
    SecureTextField* passwordTextField_ = nullptr;
    GradientButton* loginButton_ = nullptr;
    ActivityIndicator* loginActivityIndicator_ = nullptr;
    Button* forgotPassword_ = nullptr;
    Button* signInWithSSOButton_ = nullptr;
    Button* signupButton_ = nullptr;
    ImageButton* moreOptionsButton_ = nullptr;
    std::vector<SocialMediaButton*> providerButtons_;
    QWidget* socialMediaCover_ = nullptr;
    ActivityIndicator* socialMediaActivityIndicator_ = nullptr;
    SettingsView* settingsView_ = nullptr;
    QPointer<QPropertyAnimation> settingsAnimation_;
    platform::ObserverToken credentialsObserver_ = 0;
};

// Single sign-on: the organisation's domain; the back end names the page the browser opens.
class SSOViewController final : public QWidget {
    Q_OBJECT
public:
    explicit SSOViewController(QWidget* parent = nullptr, SigninHooks hooks = SigninHooks::shared());
    ~SSOViewController() override;

    SSOModel& model() { return model_; }
    TextField* domainNameText() const { return domainNameText_; }
    GradientButton* logInButton() const { return logInButton_; }
    Button* backButton() const { return backButton_; }
    QWidget* contentView() const { return contentView_; }

    Q_INVOKABLE void signInClicked();
    Q_INVOKABLE void backClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    SigninHooks hooks_;
    SSOModel model_;
    QWidget* contentView_ = nullptr;
    TextField* domainNameText_ = nullptr;
    GradientButton* logInButton_ = nullptr;
    Button* backButton_ = nullptr;
    platform::ObserverToken credentialsObserver_ = 0;
};

// The About window's content: the product's name and version.
class AboutViewController final : public QWidget {
    Q_OBJECT
public:
    explicit AboutViewController(QWidget* parent = nullptr);
    QLabel* versionLabel() const { return versionLabel_; }
    // The version of the running build, when it is known.
    static std::optional<std::string> runningVersionText();

private:
    QLabel* versionLabel_ = nullptr;
};

// The About window (title "About", closable, fixed size) around an `AboutViewController`.
QWidget* makeAboutWindow();

} // namespace ov
