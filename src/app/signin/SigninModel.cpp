/*
 * Runs the sign-in and single-sign-on screens' logic and reports to them through optional
 * callbacks. A password login and the browser's callback items both end in completeSignIn, which
 * stores the user before announcing the success. The provider and single-sign-on paths only open a
 * page in the browser, with the state of the pending sign-in in its query. Requests may outlive
 * the model that started them, so their callbacks consult a shared flag before touching its
 * members.
 */
#include "app/signin/SigninModel.h"

#include "backend/APIPath.h"
#include "backend/UserManager.h"
#include "foundation/EventNames.h"
#include "foundation/EventTracker.h"
#include "foundation/NotificationNames.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/system/Desktop.h"

#include <array>
#include <regex>

namespace ov {

namespace {

// Indexed by the numeric value of Provider, so the rows must keep the enum's order. Each path
// starts with "/" because webSiteURL() ends without one, and already has a query, so withState
// joins the state with "&".
const std::array<SigninModel::ProviderInfo, 5> providers = {{
    {"google_logo_2", "Google", false, Events::googleSigninButtonClicked,
     "/users/auth/google_oauth2?signin_from=ios_mac_app"},
    {"microsoft_logo_2", " Microsoft", false, Events::outlookSigninButtonClicked,
     "/users/auth/microsoft_v2_auth?signin_from=ios_mac_app"},
    {"salesforce_logo_2", "Salesforce", false, Events::salesForceSigninButtonClicked,
     "/users/auth/salesforce?signin_from=ios_mac_app"},
    {"twitter_logo_2", "Twitter", true, Events::twitterSigninButtonClicked,
     "/users/auth/twitter?signin_from=ios_mac_app"},
    {"facebook_logo_2", "Facebook", true, Events::facebookSigninButtonClicked,
     "/users/auth/facebook?signin_from=ios_mac_app"},
}};

// A missing key, a null or a number gives nothing, where a direct conversion to a string would
// throw.
std::optional<std::string> textAt(const Dictionary& answer, const char* key) {
    auto it = answer.find(key);
    if (it == answer.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// With state "ab", "/p" becomes "/p?state=ab" and "/p?x=1" becomes "/p?x=1&state=ab". The state is
// escaped so that its characters can't split the query; an empty one leaves the address unchanged.
std::string withState(const std::string& address, const std::string& state) {
    if (state.empty()) return address;
    const char separator = address.find('?') == std::string::npos ? '?' : '&';
    return address + separator + "state=" + RequestEncoding::escape(state);
}

} // namespace

// Until the application replaces the second hook it answers an empty state, and pages then open
// without a state parameter. The models copy these hooks when built with the default argument.
SigninHooks& SigninHooks::shared() {
    static SigninHooks hooks{
        [](const std::string& url) { platform::Desktop::openURL(url); }, [] { return std::string(); }, {}};
    return hooks;
}

const SigninModel::ProviderInfo& SigninModel::provider(Provider provider) {
    return providers.at(static_cast<std::size_t>(provider));
}

bool SigninModel::isValidEmail(const std::string& text) {
    // Static, so the expression is compiled once. The domain part may itself contain dots, so
    // subdomains match.
    static const std::regex pattern("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,16}");
    return std::regex_match(text, pattern);
}

std::optional<SigninModel::FieldMark> SigninModel::validate(const std::string& email, const std::string& password) {
    // An empty entry would fail the pattern too; testing it first gives the more exact message.
    if (email.empty()) return FieldMark{Field::email, "Please enter your email id"};
    if (!isValidEmail(email)) return FieldMark{Field::email, "Please enter valid email id"};
    if (password.empty()) return FieldMark{Field::password, "Please enter a valid password"};
    return std::nullopt;
}

SigninModel::Destination SigninModel::destinationOf(const std::string& message) {
    // The search is case-sensitive and e-mail comes first: "Invalid email or password" marks the
    // e-mail field, while a message with neither lowercase word goes to the alert.
    if (message.find("email") != std::string::npos) return Destination::emailField;
    if (message.find("password") != std::string::npos) return Destination::passwordField;
    return Destination::alert;
}

User SigninModel::userFromUserInfo(const Dictionary& answer) {
    User user;
    // An answer that is not an object gives a user with none of these fields filled.
    if (!answer.is_object()) return user;
    user.name = textAt(answer, "user_name");
    user.authToken = textAt(answer, "auth_token");
    user.email = textAt(answer, "user_email");
    user.avatarURL = textAt(answer, "prof_pic");
    // Only a JSON integer is taken; a quoted "42" leaves userID as it was constructed.
    if (auto it = answer.find("user_id"); it != answer.end() && it->is_number_integer()) {
        user.userID = it->get<std::int64_t>();
    }
    return user;
}

std::string SigninModel::webSiteURL() {
    std::string address = ServerEnvironment::production();
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address;
}

void SigninModel::completeSignIn(User user) {
    platform::log(platform::LogLevel::info, "sign-in", "signed in");
    // Must come before the notification, so that its observers already find the user signed in.
    UserManager::shared().signIn(std::move(user));
    EventTracker::track(Events::loginSuccessful);
    platform::NotificationCenter::defaultCenter().post(NotificationName::loginSuccess);
}

SigninModel::SigninModel(SigninHooks hooks) : hooks_(std::move(hooks)) {}

// The callbacks hold only a weak pointer to this flag. Once the model is gone the lock fails; if a
// callback destroys the model while holding the lock, the flag reads false instead.
SigninModel::~SigninModel() { *alive_ = false; }

void SigninModel::setBusy(bool* flag, bool value) {
    // busyChanged fires only on a real change, so setting the same value twice doesn't notify the
    // widget again.
    if (*flag == value) return;
    *flag = value;
    if (busyChanged) busyChanged();
}

void SigninModel::login(const std::string& email, const std::string& password) {
    EventTracker::track(Events::loginButtonClicked);
    // Entries that fail the check never reach the server and leave the busy flag untouched.
    if (auto mark = validate(email, password)) {
        if (markField) markField(mark->field, mark->message);
        return;
    }
    setBusy(&isSigningIn_, true);
    std::weak_ptr<bool> alive = alive_;
    manager_.signIn(email, password, [this, alive](Response<User> response) {
        auto living = alive.lock();
        if (living && *living) setBusy(&isSigningIn_, false);
        if (const auto* error = response.result.error()) {
            // Tested again because busyChanged, called by setBusy just above, could have destroyed
            // the model.
            if (!living || !*living) return;
            const std::string& message = error->localizedDescription;
            switch (destinationOf(message)) {
            case Destination::emailField:
                if (markField) markField(Field::email, message);
                break;
            case Destination::passwordField:
                if (markField) markField(Field::password, message);
                break;
            case Destination::alert:
                if (showAlert) showAlert(message);
                break;
            }
            return;
        }
        // Runs even when the model is gone: the function is static, and a sign-in the server
        // accepted still counts after the screen has closed.
        completeSignIn(*response.result.value());
    });
}

void SigninModel::openProvider(Provider which) {
    const auto& info = provider(which);
    EventTracker::track(info.event);
    // The sign-in must begin before the page opens, since its state goes into the address.
    const std::string state = hooks_.beginBrowserSignIn ? hooks_.beginBrowserSignIn() : std::string();
    if (hooks_.openURL) hooks_.openURL(withState(webSiteURL() + info.path, state));
}

void SigninModel::openSignup() {
    EventTracker::track(Events::signupButtonClicked);
    if (hooks_.openURL) {
        hooks_.openURL(webSiteURL() +
                       "/users/sign_up?utm_source=direct&utm_medium=mac_desktop_app"
                       "&utm_campaign=login-screen&signin_from=ios_mac_app");
    }
}

void SigninModel::openForgotPassword() {
    if (hooks_.openURL) hooks_.openURL(webSiteURL() + "/users/password/new");
}

void SigninModel::handleSigninCredentials(const std::map<std::string, std::string>& items) {
    Dictionary query = Dictionary::object();
    for (const auto& [key, value] : items) query[key] = value;
    // Set after the copy, so it replaces any "device" item from the callback.
    query["device"] = "ios";
    setBusy(&isFetchingUser_, true);
    std::weak_ptr<bool> alive = alive_;
    // A plain request: the callback's own token is the one to verify, so a refusal is not
    // answered by exchanging a stored key.
    manager_.request(rawValue(APIPath::userInfo), RequestMethod::GET, query, Dictionary::object(),
                     RequestEncoding::form(), false, [this, alive](Response<Dictionary> response) {
                         if (auto living = alive.lock(); living && *living) setBusy(&isFetchingUser_, false);
                         // A refusal marks no field and shows no alert; the busy flag is all that
                         // changes.
                         if (!response.result.isSuccess()) return;
                         completeSignIn(userFromUserInfo(response.additionalInfo));
                     });
}

qreal SigninModel::toggleSettingsPanel() {
    EventTracker::track(Events::moreOptionClickedSigninView);
    QColor arrow = Qt::white;
    // Comparing floating-point values exactly works here because the member is only ever assigned
    // one of the two constants: 10 when hidden, about -221.67 when shown.
    if (settingsConstant_ == settingsHiddenConstant) {
        settingsConstant_ = -settingsPanelWidth;
        arrow = QColor(245, 192, 178);
        arrow.setAlphaF(0.15f);
    } else {
        settingsConstant_ = settingsHiddenConstant;
    }
    platform::NotificationCenter::defaultCenter().post(NotificationName::changeArrowWidth, arrow);
    return settingsConstant_;
}

// Takes the fragment off, extends the query and puts the fragment back, as a query placed after
// "#" would belong to the fragment. With state "ab", a page ending in "/p#top" ends in
// "/p?signin_from=ios_mac_app&state=ab#top".
std::optional<std::string> SSOModel::pageAddress(const std::optional<std::string>& page, const std::string& state) {
    if (!page || !platform::Desktop::isWebAddress(*page)) return std::nullopt;
    std::string address = *page;
    std::string fragment;
    if (auto hash = address.find('#'); hash != std::string::npos) {
        fragment = address.substr(hash);
        address.erase(hash);
    }
    address += address.find('?') == std::string::npos ? '?' : '&';
    address += "signin_from=ios_mac_app";
    return withState(address, state) + fragment;
}

SSOModel::SSOModel(SigninHooks hooks) : hooks_(std::move(hooks)) {}

SSOModel::~SSOModel() { *alive_ = false; }

void SSOModel::signIn(const std::string& domain) {
    EventTracker::track(Events::signInSSOLoginClicked);
    if (domain.empty()) {
        if (markField) markField(emptyDomainMessage);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    manager_.signInWithSSO(domain, [this, alive](Response<SSOUser> response) {
        auto living = alive.lock();
        // Unlike the password login, nothing is finished here once the model is gone: the answer
        // only leads to a page, so no browser opens for a closed screen.
        if (!living || !*living) return;
        if (const auto* error = response.result.error()) {
            if (markField) markField(error->localizedDescription);
            return;
        }
        // Begun only after the server accepted the domain, so a refused one starts no pending
        // browser sign-in.
        const std::string state = hooks_.beginBrowserSignIn ? hooks_.beginBrowserSignIn() : std::string();
        auto page = pageAddress(response.result.value()->page_to_reload, state);
        // An absent or non-web address is reported in the domain field like any other failure.
        if (!page) {
            if (markField) markField(AnswerRules::defaultFailureMessage);
            return;
        }
        if (hooks_.openURL) hooks_.openURL(*page);
    });
}

} // namespace ov
