/*
 * Runs the sign-in and single sign-on models against a local back end, with the browser replaced
 * by a list of opened addresses. Requests finish on the event loop, so a test starts a call, waits
 * until a flag, a count or a list changes, and then reads the outcome from the recorded marks and
 * alerts, the user manager and the count of login notifications. The user manager, the
 * notification centre and the pending browser sign-in are shared by the process, which is why the
 * fixture starts signed out and cleans up after each test.
 */
#include "app/AppDelegate.h"
#include "app/BrowserSignIn.h"
#include "app/signin/SettingsMenu.h"
#include "app/signin/SigninModel.h"
#include "backend/BackendTestSupport.h"
#include "backend/UserManager.h"
#include "foundation/NotificationNames.h"
#include "platform/NotificationCenter.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

using test::LocalBackend;

// The browser and the pending browser sign-in, recorded.
struct RecordingHooks {
    std::vector<std::string> opened;
    // Raised before use, so the first sign-in gets "state1". The number in an address therefore
    // tells how many sign-ins had been begun by then.
    int begun = 0;
    SigninHooks hooks() {
        return {[this](const std::string& url) { opened.push_back(url); },
                [this] { return "state" + std::to_string(++begun); },
                {}};
    }
};

class SigninModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test's body, so no test waits for a back end
        // that is not running.
        ASSERT_TRUE(backend.isRunning());
        test::useBackendSignedOut(backend);
        auto& center = platform::NotificationCenter::defaultCenter();
        observers.push_back(center.addObserver(NotificationName::loginSuccess, platform::ObserverQueue::posting,
                                               [this] { ++loginSuccesses; }));
        observers.push_back(center.addObserver(NotificationName::changeArrowWidth, platform::ObserverQueue::posting,
                                               [this](const QColor& colour) { arrowColours.push_back(colour); }));
    }
    // The observers write into the fixture's fields, so they have to go while those fields still
    // exist. gtest calls this even when SetUp or the body failed.
    void TearDown() override {
        for (auto token : observers) platform::NotificationCenter::defaultCenter().removeObserver(token);
        test::forgetBackend();
    }

    // A model whose field marks and alerts are recorded.
    std::unique_ptr<SigninModel> makeModel() {
        // The callbacks hold the fixture. Each test keeps its model in a local variable, so the
        // model is gone before the fields they write to.
        auto model = std::make_unique<SigninModel>(browser.hooks());
        model->markField = [this](SigninModel::Field field, const std::string& message) {
            marks.push_back({field, message});
        };
        model->showAlert = [this](const std::string& message) { alerts.push_back(message); };
        return model;
    }

    LocalBackend backend;
    RecordingHooks browser;
    std::vector<SigninModel::FieldMark> marks;
    std::vector<std::string> alerts;
    std::vector<QColor> arrowColours;
    int loginSuccesses = 0;
    std::vector<platform::ObserverToken> observers;
};

TEST_F(SigninModelTest, EntriesAreCheckedInOrder) {
    using Field = SigninModel::Field;
    // No field means the entries may be sent. The email is judged first: with both entries empty
    // only the email is marked, so a mark on the password implies that the email passed.
    struct Case {
        std::string email, password;
        std::optional<Field> field;
        std::string message;
    };
    const std::string empty = "Please enter your email id", invalid = "Please enter valid email id",
                      noPassword = "Please enter a valid password";
    const std::vector<Case> cases = {
        {"", "", Field::email, empty},
        {"", "pw", Field::email, empty},
        {"a@b.c", "pw", Field::email, invalid},                 // last label of one letter
        {"a@b.abcdefghij", "pw", std::nullopt, ""},             // ten letters
        {"a@b.abcdefghijklmnop", "pw", std::nullopt, ""},       // sixteen
        {"a@b.abcdefghijklmnopq", "pw", Field::email, invalid}, // seventeen
        {" a@b.com", "pw", Field::email, invalid},              // not trimmed
        {"a@b.com ", "pw", Field::email, invalid},
        {"a b@c.com", "pw", Field::email, invalid},
        {"first.last+tag@mail.example.org", "pw", std::nullopt, ""},
        {"a@b.com", "", Field::password, noPassword},
        {"a@b.com", " ", std::nullopt, ""}, // any password but the empty one
    };
    for (const auto& c : cases) {
        auto mark = SigninModel::validate(c.email, c.password);
        // Fatal, because the lines below read c.field, which must hold a value whenever there is a
        // mark.
        ASSERT_EQ(mark.has_value(), c.field.has_value()) << "'" << c.email << "' '" << c.password << "'";
        if (mark) {
            EXPECT_EQ(mark->field, *c.field) << c.email;
            EXPECT_EQ(mark->message, c.message) << c.email;
        }
    }
}

TEST_F(SigninModelTest, RefusalsGoToTheFieldTheyNameOrToAnAlert) {
    // The account exists and the right password is sent, so the refusals below come from the
    // prepared answers and not from the back end's own check.
    backend.addAccount({{"email", "ada@x.io"}, {"password", "right"}});
    struct Case {
        nlohmann::json answer;
        std::optional<SigninModel::Field> field;
    };
    // The message's wording picks the place. "Invalid email or password." contains both words and
    // goes to the email, so that word is looked for first; a message with neither word in lower
    // case, or no message, becomes an alert.
    const std::vector<Case> cases = {
        {{{"status", false}, {"message", "Invalid email or password."}}, SigninModel::Field::email},
        {{{"status", false}, {"message", "Wrong password"}}, SigninModel::Field::password},
        {{{"status", false}, {"message", "Email not confirmed"}}, std::nullopt}, // "Email" is not "email"
        {{{"status", false}}, std::nullopt},
    };
    auto model = makeModel();
    for (const auto& c : cases) {
        marks.clear();
        alerts.clear();
        backend.answerJSON("POST", "/api/sign_in.json", c.answer, 200, 1);
        model->login("ada@x.io", "right");
        // The flag must be up when login returns; otherwise the wait below could end before the
        // request had even begun.
        EXPECT_TRUE(model->isSigningIn());
        ASSERT_TRUE(test::waitUntil([&] { return !model->isSigningIn(); }));
        if (c.field) {
            ASSERT_EQ(marks.size(), 1u) << c.answer.dump();
            EXPECT_EQ(marks[0].field, *c.field);
            EXPECT_EQ(marks[0].message, c.answer["message"]);
            EXPECT_TRUE(alerts.empty());
        } else {
            EXPECT_TRUE(marks.empty()) << c.answer.dump();
            ASSERT_EQ(alerts.size(), 1u);
            // For the answer without a message, value() supplies the general text that the model
            // is expected to show.
            EXPECT_EQ(alerts[0], c.answer.value("message", "Something went wrong. Please try again later."));
        }
    }
    // A server that cannot answer: an alert with the status's text.
    backend.answerText("POST", "/api/sign_in.json", "<h1>down</h1>", "text/html", 502, 1);
    alerts.clear();
    model->login("ada@x.io", "right");
    ASSERT_TRUE(test::waitUntil([&] { return !model->isSigningIn(); }));
    ASSERT_EQ(alerts.size(), 1u);
    // Holds for all five refused attempts above, since nothing resets the user or the count
    // between them.
    EXPECT_FALSE(UserManager::shared().isLoggedIn());
    EXPECT_EQ(loginSuccesses, 0);
}

TEST_F(SigninModelTest, ASuccessfulSignInKeepsTheUserAndAnnouncesIt) {
    // A single blank passes the check for an empty password and must reach the back end untrimmed,
    // as the request's body confirms below.
    backend.addAccount({{"email", "ada@x.io"}, {"password", " "}, {"authentication_token", "tok"}});
    auto model = makeModel();
    model->login("ada@x.io", " ");
    ASSERT_TRUE(test::waitUntil([&] { return loginSuccesses == 1; }));
    EXPECT_FALSE(model->isSigningIn());
    ASSERT_TRUE(UserManager::shared().currentUser());
    EXPECT_EQ(UserManager::shared().currentUser()->authToken, "tok");
    EXPECT_EQ(backend.requests().back().bodyFields()["password"], " ");
    EXPECT_TRUE(marks.empty());
    EXPECT_TRUE(alerts.empty());

    // Nothing is sent for entries that fail the checks.
    backend.clearRequests();
    // The check runs inside login itself, so the mark is there without a wait. Both entries are
    // empty, yet only one mark is made.
    model->login("", "");
    EXPECT_TRUE(backend.requests().empty());
    ASSERT_EQ(marks.size(), 1u);
}

TEST_F(SigninModelTest, BrowserPagesCarryTheFlowsStateAndNoCredentials) {
    auto model = makeModel();
    // The base address ends in a slash; it is cut off here because the expected paths begin with
    // one.
    const std::string site = backend.baseURL().substr(0, backend.baseURL().size() - 1);
    // Each provider page begins a sign-in of its own, hence state1 to state5. The sign-up and
    // password pages begin none and carry no state. Whole addresses are compared, so an extra
    // parameter would fail the test.
    model->openProvider(SigninModel::Provider::google);
    model->openProvider(SigninModel::Provider::microsoft);
    model->openProvider(SigninModel::Provider::salesforce);
    model->openProvider(SigninModel::Provider::twitter);
    model->openProvider(SigninModel::Provider::facebook);
    model->openSignup();
    model->openForgotPassword();
    const std::vector<std::string> expected = {
        site + "/users/auth/google_oauth2?signin_from=ios_mac_app&state=state1",
        site + "/users/auth/microsoft_v2_auth?signin_from=ios_mac_app&state=state2",
        site + "/users/auth/salesforce?signin_from=ios_mac_app&state=state3",
        site + "/users/auth/twitter?signin_from=ios_mac_app&state=state4",
        site + "/users/auth/facebook?signin_from=ios_mac_app&state=state5",
        site +
            "/users/sign_up?utm_source=direct&utm_medium=mac_desktop_app&utm_campaign=login-screen"
            "&signin_from=ios_mac_app",
        site + "/users/password/new",
    };
    EXPECT_EQ(browser.opened, expected);
}

TEST_F(SigninModelTest, TheBrowsersCallbackBecomesTheSignedInUser) {
    // The browser account, as the provider page of the local back end signs it in.
    backend.addAccount({{"email", "browser.user@example.com"},
                        {"authentication_token", "web-token"},
                        {"first_name", "Web"},
                        {"user_id", 12}});
    auto model = makeModel();
    // The callback says "mac", but the request has to go out with "ios": the model overwrites the
    // callback's device instead of passing it on.
    model->handleSigninCredentials({{"email", "browser.user@example.com"}, {"token", "web-token"}, {"device", "mac"}});
    EXPECT_TRUE(model->isFetchingUser());
    ASSERT_TRUE(test::waitUntil([&] { return loginSuccesses == 1; }));
    EXPECT_FALSE(model->isFetchingUser());
    const auto& user = UserManager::shared().currentUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->email, "browser.user@example.com");
    EXPECT_EQ(user->authToken, "web-token");
    EXPECT_EQ(user->name, "Web");
    EXPECT_EQ(user->userID, 12);
    auto sent = backend.requests().back();
    EXPECT_EQ(sent.path, "/video/delivery/user_info");
    EXPECT_EQ(sent.queryFields()["device"], "ios");

    // A refused callback: the spinner goes, nobody is signed in, nothing is shown. (The sign-out's
    // deletion of the keychain items is done before anything asks who is signed in, as the
    // application's sign-out waits for it.)
    UserManager::shared().setCurrentUser(std::nullopt);
    UserManager::shared().waitForPendingWrites();
    model->handleSigninCredentials({{"email", "browser.user@example.com"}, {"token", "forged"}});
    ASSERT_TRUE(test::waitUntil([&] { return !model->isFetchingUser(); }));
    // Keeps the event loop running a little after the flag has dropped, so that a late
    // notification or alert would still be caught by the checks below.
    test::spinEventLoop(std::chrono::milliseconds(100));
    EXPECT_FALSE(UserManager::shared().isLoggedIn());
    // Still the one from the accepted callback above.
    EXPECT_EQ(loginSuccesses, 1);
    EXPECT_TRUE(alerts.empty());
}

// A provider's page of the product sends the browser to the application's address without the
// state it was given: the callback of the sign-in the user started here is taken, and every
// item of it goes to the user information. A page that does send the state back must send the
// pending one.
TEST_F(SigninModelTest, TheProductsPagesFinishABrowserSignIn) {
    SigninHooks hooks = browser.hooks();
    // The real pending sign-in replaces the counter, so the state in the opened address is the one
    // that accept() later compares. The hook is exchanged before the model is built from the
    // hooks.
    hooks.beginBrowserSignIn = [] { return BrowserSignIn::shared().begin(); };
    SigninModel model(hooks);
    // What the application does with the address the browser opens.
    auto openInTheApplication = [](const std::string& address) {
        const auto callback = SigninCallback::parse(address);
        EXPECT_TRUE(callback) << address;
        return callback ? BrowserSignIn::shared().accept(callback->items, callback->repeated) : BrowserSignIn::Result{};
    };

    model.openProvider(SigninModel::Provider::google);
    ASSERT_EQ(browser.opened.size(), 1u);
    const std::string location = backend.browserRedirect(browser.opened[0]);
    // rfind with position 0 looks only at the start, so this tests for the prefix: the redirect
    // has to lead to the application's own scheme.
    ASSERT_EQ(location.rfind("orbelvideo://signin?", 0), 0u) << location;
    EXPECT_EQ(location.find("state="), std::string::npos) << location;
    const auto taken = openInTheApplication(location);
    ASSERT_TRUE(taken.items) << taken.refusal;
    // Leaves the user information request as the only one, so the count below can be exact.
    backend.clearRequests();
    model.handleSigninCredentials(*taken.items);
    ASSERT_TRUE(test::waitUntil([&] { return loginSuccesses == 1; }));
    ASSERT_TRUE(UserManager::shared().currentUser());
    EXPECT_EQ(UserManager::shared().currentUser()->email, "browser.user@example.com");
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/video/delivery/user_info");
    // The callback's items with the device set to "ios", whether or not they had one. Comparing
    // whole maps catches a dropped item as well as an added one.
    auto expected = *taken.items;
    expected["device"] = "ios";
    EXPECT_EQ(sent[0].queryFields(), expected);
    EXPECT_FALSE(BrowserSignIn::shared().isPending()) << "taken once";

    // A page that echoes the state: the pending one is taken, any other is not.
    UserManager::shared().setCurrentUser(std::nullopt);
    backend.echoSignInState(true);
    model.openProvider(SigninModel::Provider::microsoft);
    const std::string echoed = backend.browserRedirect(browser.opened.at(1));
    ASSERT_NE(echoed.find("&state="), std::string::npos) << echoed;
    // Cuts the address at its state and appends another one; the rest stays as the back end sent
    // it, so the state alone decides.
    const std::string forged = echoed.substr(0, echoed.find("&state=")) + "&state=0123456789abcdef0123456789abcdef";
    // The wrong state is tried first on purpose of order: its refusal must leave the sign-in
    // pending, or the genuine address after it would be refused too.
    EXPECT_FALSE(openInTheApplication(forged).items);
    const auto echoTaken = openInTheApplication(echoed);
    ASSERT_TRUE(echoTaken.items) << echoTaken.refusal;
    EXPECT_EQ(echoTaken.items->at("email"), "browser.user@example.com");
    BrowserSignIn::shared().cancel();
}

TEST_F(SigninModelTest, UserInformationIsReadByKeyAndType) {
    auto user = SigninModel::userFromUserInfo({{"user_name", "Ada"},
                                               {"auth_token", "t"},
                                               {"user_email", "a@x.io"},
                                               {"user_id", 5},
                                               {"prof_pic", "https://p/a.png"},
                                               {"api_key", "ignored"}});
    EXPECT_EQ(user.name, "Ada");
    EXPECT_EQ(user.authToken, "t");
    EXPECT_EQ(user.email, "a@x.io");
    EXPECT_EQ(user.userID, 5);
    EXPECT_EQ(user.avatarURL, "https://p/a.png");
    EXPECT_FALSE(user.api_key);
    // Values are not converted: a user_id given as the text "5" and an email given as a number are
    // both left unset, and neither makes the reading fail.
    auto mistyped = SigninModel::userFromUserInfo({{"user_id", "5"}, {"user_email", 3}});
    EXPECT_FALSE(mistyped.userID);
    EXPECT_FALSE(mistyped.email);
}

TEST_F(SigninModelTest, TheSettingsPanelSlidesInAndBack) {
    auto model = makeModel();
    EXPECT_EQ(model->settingsConstant(), 10);
    model->toggleSettingsPanel();
    // The shown position is fractional, so it is compared with a tolerance; hiding the panel must
    // bring back exactly 10.
    EXPECT_NEAR(model->settingsConstant(), -221.667, 0.01);
    EXPECT_TRUE(model->isSettingsPanelShown());
    model->toggleSettingsPanel();
    EXPECT_EQ(model->settingsConstant(), 10);
    // One colour for each toggle: the faint tint when the panel opens, white when it closes.
    // QColor stores its channels as integers, so the alpha is only near 0.15.
    ASSERT_EQ(arrowColours.size(), 2u);
    EXPECT_EQ(arrowColours[0].red(), 245);
    EXPECT_EQ(arrowColours[0].green(), 192);
    EXPECT_EQ(arrowColours[0].blue(), 178);
    EXPECT_NEAR(arrowColours[0].alphaF(), 0.15, 0.01);
    EXPECT_EQ(arrowColours[1], QColor(Qt::white));
}

TEST_F(SigninModelTest, SingleSignOnOpensOnlyAWebPageWithTheFlowsState) {
    struct Case {
        std::optional<std::string> page;
        std::optional<std::string> opened;
    };
    // The parameters follow "?" when the page has no query and "&" when it has one. A fragment is
    // set aside and put back behind them, so "/p#top" becomes "/p?...#top"; added after the "#",
    // they would not be sent to the server. The scheme is matched in either case and kept as
    // written. Other schemes, a missing host and a missing page give no address.
    const std::vector<Case> cases = {
        {"https://sso.example.com/start", "https://sso.example.com/start?signin_from=ios_mac_app&state=S"},
        {"https://sso.example.com/start?org=7", "https://sso.example.com/start?org=7&signin_from=ios_mac_app&state=S"},
        {"HTTP://sso.example.com/p#top", "HTTP://sso.example.com/p?signin_from=ios_mac_app&state=S#top"},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"orbelvideo://signin?email=a", std::nullopt},
        {"https://", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SSOModel::pageAddress(c.page, "S"), c.opened) << c.page.value_or("(none)");
    }
}

TEST_F(SigninModelTest, SingleSignOnAgainstTheBackEnd) {
    // This model marks a single field and passes only the message, so the fixture's list of field
    // marks does not fit. Declared before the model, the list outlives the callback that refers to
    // it.
    std::vector<std::string> marksShown;
    SSOModel model(browser.hooks());
    model.markField = [&](const std::string& message) { marksShown.push_back(message); };

    model.signIn("");
    EXPECT_EQ(marksShown, std::vector<std::string>{"Please enter a valid Domain Name"});
    EXPECT_TRUE(backend.requests().empty());

    // Blanks are a domain like any other; the page's address comes back from the back end.
    model.signIn("  ");
    ASSERT_TRUE(test::waitUntil([&] { return !browser.opened.empty(); }));
    EXPECT_EQ(backend.requests().back().queryFields()["domain"], "  ");
    // The blanks arrive in the page's path as "%20%20". Being "state1", this is the first sign-in
    // begun, so the empty domain above began none.
    EXPECT_EQ(browser.opened[0], backend.baseURL() + "sso/%20%20?signin_from=ios_mac_app&state=state1");

    backend.answerJSON("POST", "/users/sign_in_with_sso", {{"status", false}, {"message", "Unknown domain"}}, 200, 1);
    model.signIn("nope");
    // The marks are never cleared, so each wait is for the next total: one from the empty domain,
    // two here, three below.
    ASSERT_TRUE(test::waitUntil([&] { return marksShown.size() == 2; }));
    EXPECT_EQ(marksShown[1], "Unknown domain");

    // The back end reports success but names a file address. The model must not open it and marks
    // the field with the general text instead, so the browser's list keeps its single entry.
    backend.answerJSON("POST", "/users/sign_in_with_sso", {{"status", true}, {"page_to_reload", "file:///x"}}, 200, 1);
    model.signIn("acme");
    ASSERT_TRUE(test::waitUntil([&] { return marksShown.size() == 3; }));
    EXPECT_EQ(marksShown[2], "Something went wrong. Please try again later.");
    EXPECT_EQ(browser.opened.size(), 1u);
}

} // namespace
} // namespace ov
