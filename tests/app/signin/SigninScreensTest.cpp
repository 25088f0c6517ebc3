/*
 * Drives the sign-in, single-sign-on and about screens as real widgets, with simulated keys and
 * clicks, against a local back end. Set-up points the application at that back end with nobody
 * signed in, and tear-down forgets it again. The Popover hosts the screens: its hooks record the
 * addresses to open, number the states and put one screen in place of another, so a test finds the
 * current screen through `content`. Answers and animations need the event loop, so the tests wait
 * for an outcome before they check what follows from it.
 */
#include "app/signin/SigninScreens.h"
#include "backend/BackendTestSupport.h"
#include "backend/UserManager.h"
#include "foundation/NotificationNames.h"
#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/Button.h"
#include "foundation/controls/ImageButton.h"
#include "foundation/controls/SocialMediaButton.h"
#include "foundation/controls/TextField.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QTest>

namespace ov {
namespace {

using test::LocalBackend;

// Writes a picture of `widget` when OV_SCREENSHOTS=1.
void saveScreenshot(QWidget& widget, const std::string& name) {
    const auto dir = test::screenshotDir();
    // An empty path means no pictures are wanted, so the widget is not even grabbed. Otherwise the
    // name "sso" gives the file signin-sso.png.
    if (dir.empty()) return;
    widget.grab().save(QString::fromStdString((dir / ("signin-" + name + ".png")).string()));
}

// The popover's content slot: the screens replace themselves in it.
struct Popover {
    // Parent of the screens, and so their owner: a screen still in it is destroyed with it.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // A QPointer turns null when its screen is deleted, so a replaced screen cannot leave a
    // dangling pointer here.
    QPointer<QWidget> content;
    std::vector<std::string> opened;
    // Numbers the states handed out: the first call of the hook gives "state1", the next "state2".
    int begun = 0;

    // The three lambdas hold `this`, so the Popover must stay at its address for as long as a
    // screen can call them.
    SigninHooks hooks() {
        return {[this](const std::string& url) { opened.push_back(url); },
                [this] { return "state" + std::to_string(++begun); },
                [this](QWidget* current, QWidget* screen) {
                    screen->setParent(window.get());
                    screen->setGeometry(0, 0, 420, 520);
                    screen->show();
                    content = screen;
                    // The swap can be asked for by a click on the old screen, whose code is then
                    // still running. Deleting it later, from the event loop, lets that code return
                    // first. `content` is already set by then, so a test can read the new screen
                    // right after the click.
                    current->deleteLater();
                }};
    }
    // Puts the first screen in the slot; later ones come in through the hook. The window owns the
    // returned screen, and a swap has it deleted, so the pointer is good only until then.
    template <typename Screen> Screen* show() {
        window->resize(420, 520);
        auto* screen = new Screen(window.get(), hooks());
        screen->setGeometry(0, 0, 420, 520);
        content = screen;
        window->show();
        // A widget has the keyboard focus only while its window is active, and the layout test
        // checks for that focus.
        window->activateWindow();
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return screen;
    }
};

class SigninScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(backend.isRunning());
        test::useBackendSignedOut(backend);
    }
    void TearDown() override { test::forgetBackend(); }

    // Key clicks add to the text already in a field, so it is cleared first. An empty `text`
    // therefore leaves the field empty.
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, text);
    }
    static QString errorOf(FieldBox* field) { return field->errorLabel()->text(); }

    // Declared before the popover and so destroyed after it: the screens are gone before their
    // back end is.
    LocalBackend backend;
    Popover popover;
};

// Centring gives the link its left edge: (420 - 82) / 2 = 169. QRect::bottom() is the last row
// inside a rectangle, so the + 1 steps to the first row below it before the 15 points are added.
TEST_F(SigninScreensTest, SignInScreenLayoutAndEmptyState) {
    auto* screen = popover.show<SigninViewController>();
    EXPECT_EQ(screen->size(), QSize(420, 520));
    EXPECT_EQ(screen->loginButton()->size(), QSize(110, 35));
    EXPECT_EQ(screen->loginButton()->text(), "Login");
    EXPECT_TRUE(screen->loginButton()->isUpperCased());
    // The single-sign-on link: 82 x 12, centred, 15 points under the password-reset link.
    EXPECT_EQ(screen->signInWithSSOButton()->geometry(),
              QRect(169, screen->forgotPassword()->geometry().bottom() + 1 + 15, 82, 12));
    EXPECT_EQ(screen->signInWithSSOButton()->textColor(), QColor(244, 122, 88));
    for (auto provider :
         {SigninModel::Provider::google, SigninModel::Provider::microsoft, SigninModel::Provider::salesforce,
          SigninModel::Provider::twitter, SigninModel::Provider::facebook}) {
        auto* button = screen->providerButton(provider);
        auto labels = button->findChildren<QLabel*>();
        // Fatal, since the lines below read labels[0].
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0]->text(), SigninModel::provider(provider).title);
        EXPECT_EQ(labels[0]->palette().color(QPalette::WindowText),
                  SigninModel::provider(provider).whiteTitle ? QColor(Qt::white) : QColor(Qt::black));
    }
    EXPECT_TRUE(screen->emailTextField()->textField()->hasFocus());
    EXPECT_FALSE(screen->loginActivityIndicator()->isVisible());
    saveScreenshot(*screen, "empty");
}

TEST_F(SigninScreensTest, EachFieldShowsItsOwnError) {
    auto* screen = popover.show<SigninViewController>();
    auto* email = screen->emailTextField();
    auto* password = screen->passwordTextField();
    struct Case {
        QString email, password;
        FieldBox* field;
        QString message;
        const char* picture;
    };
    // Each case names the field that must take the blame. With both fields empty the e-mail is
    // judged first. The second address differs from the accepted one only by its leading space, so
    // the text is not trimmed before it is judged.
    const std::vector<Case> cases = {
        {"", "", email, "Please enter your email id", "error-email-empty"},
        {" ada@x.io", "pw", email, "Please enter valid email id", "error-email-invalid"},
        {"ada@x.io", "", password, "Please enter a valid password", "error-password-empty"},
    };
    for (const auto& c : cases) {
        // Both errors are cleared so that the message awaited below comes from this click and not
        // from the case before.
        email->showError({});
        password->showError({});
        type(email->textField(), c.email);
        type(password->visibleField(), c.password);
        QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return errorOf(c.field) == c.message; })) << c.picture;
        FieldBox* other = c.field == email ? static_cast<FieldBox*>(password) : email;
        EXPECT_TRUE(errorOf(other).isEmpty()) << c.picture;
        // Without a border colour the fallback is black, whose red part is 0, so the check fails
        // instead of reading an empty optional.
        EXPECT_EQ(c.field->selectableLayer().borderColor.value_or(Qt::black).red(), 255);
        EXPECT_FALSE(c.field->canRemoveFocus);
        saveScreenshot(*screen, c.picture);
    }
    // The fields are checked before anything is sent: none of the cases above reached the back
    // end.
    EXPECT_TRUE(backend.requests().empty());

    // The back end's refusal that names the e-mail lands under the e-mail field.
    backend.addAccount({{"email", "ada@x.io"}, {"password", "right"}});
    email->showError({});
    type(email->textField(), "ada@x.io");
    type(password->visibleField(), "wrong");
    // Return in the password field has to submit just as the button does.
    QTest::keyClick(password->visibleField(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return errorOf(email) == "Invalid email or password."; }));
    EXPECT_TRUE(screen->loginButton()->isEnabled());
    saveScreenshot(*screen, "error-from-server");
}

TEST_F(SigninScreensTest, TheRevealedPasswordIsTheOneSentAndTheButtonWaitsForTheAnswer) {
    backend.addAccount({{"email", "ada@x.io"}, {"password", "edited pw"}, {"authentication_token", "tok"}});
    // The answer is held back to leave time for a look at the disabled button and the running
    // spinner.
    backend.delay("POST", "/api/sign_in.json", 800,
                  {{"email", "ada@x.io"}, {"authentication_token", "tok"}, {"user_id", 1}}, 1);
    int successes = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::loginSuccess, platform::ObserverQueue::posting, [&] { ++successes; });
    auto* screen = popover.show<SigninViewController>();
    type(screen->emailTextField()->textField(), "ada@x.io");
    type(screen->passwordTextField()->visibleField(), "first");
    screen->passwordTextField()->setIsSecure(false); // revealed, then edited
    // The field is asked for again after the reveal. Only "edited pw" may reach the back end;
    // "first" would show that the text from before the reveal was sent.
    type(screen->passwordTextField()->visibleField(), "edited pw");
    QTest::mouseClick(screen->loginButton(), Qt::LeftButton);

    // Nothing waits between the click and these checks, so the screen has to enter its busy state
    // within the click itself.
    EXPECT_FALSE(screen->loginButton()->isEnabled());
    EXPECT_TRUE(screen->loginActivityIndicator()->isAnimating());
    // Only picture runs pause here. The pause must stay shorter than the back end's delay, or the
    // answer would end the spinner before the picture is taken.
    if (!test::screenshotDir().empty()) test::spinEventLoop(std::chrono::milliseconds(400)); // the fade-in
    saveScreenshot(*screen, "spinner");
    ASSERT_TRUE(test::waitUntil([&] { return successes == 1; }));
    EXPECT_TRUE(screen->loginButton()->isEnabled());
    EXPECT_FALSE(screen->loginActivityIndicator()->isAnimating());
    EXPECT_EQ(backend.requests().back().bodyFields()["password"], "edited pw");
    EXPECT_EQ(UserManager::shared().currentUser()->email, "ada@x.io");
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(SigninScreensTest, TheSettingsPanelSlidesOverTheScreenWithFiveItems) {
    auto* screen = popover.show<SigninViewController>();
    QTest::mouseClick(screen->moreOptionsButton(), Qt::LeftButton);
    auto* panel = screen->settingsView();
    ASSERT_TRUE(panel);
    // 420 - 222 = 198 puts the open panel flush with the right edge of the screen.
    ASSERT_TRUE(test::waitUntil([&] { return panel->x() == 420 - 222; }));
    EXPECT_EQ(panel->size(), QSize(222, 520));
    std::vector<QString> shown;
    for (auto* button : panel->buttons()) {
        // Hidden buttons are left out, so the list below fixes the visible items and their order.
        if (button->isVisible()) shown.push_back(button->text());
    }
    EXPECT_EQ(shown, (std::vector<QString>{"About", "Help", "Contact Support", "Check for Updates", "Quit"}));
    saveScreenshot(*screen, "settings-open");

    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    // Closed, the panel is parked beyond the right edge: the screen's width of 420 plus the
    // leading constant of 10 gives 430.
    ASSERT_TRUE(test::waitUntil([&] { return panel->x() == 430; }));
    EXPECT_EQ(screen->settingsViewLeadingConstant(), 10);
}

TEST_F(SigninScreensTest, SingleSignOnScreenComesAndGoes) {
    auto* screen = popover.show<SigninViewController>();
    QTest::mouseClick(screen->signInWithSSOButton(), Qt::LeftButton);
    // The old sign-in screen is now due for deletion, so `screen` is not used from here on.
    auto* sso = qobject_cast<SSOViewController*>(popover.content.data());
    ASSERT_TRUE(sso);
    EXPECT_EQ(sso->contentView()->width(), 400);
    EXPECT_EQ(sso->domainNameText()->size(), QSize(314, 34));
    EXPECT_EQ(sso->logInButton()->size(), QSize(110, 35));
    EXPECT_EQ(sso->backButton()->width(), 130);
    EXPECT_EQ(sso->domainNameText()->textField()->placeholderText(), "Enter the Domain Name");
    saveScreenshot(*sso, "sso");

    QTest::mouseClick(sso->logInButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil(
        [&] { return sso->domainNameText()->errorLabel()->text() == "Please enter a valid Domain Name"; }));
    saveScreenshot(*sso, "sso-error");

    type(sso->domainNameText()->textField(), "acme");
    QTest::keyClick(sso->domainNameText()->textField(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !popover.opened.empty(); }));
    // "state1" also shows that the refused attempt with the empty domain took no state from the
    // hook.
    EXPECT_EQ(popover.opened[0], backend.baseURL() + "sso/acme?signin_from=ios_mac_app&state=state1");

    QTest::mouseClick(sso->backButton(), Qt::LeftButton);
    EXPECT_TRUE(qobject_cast<SigninViewController*>(popover.content.data()));
}

TEST_F(SigninScreensTest, ACallbackDuringSingleSignOnIsFinishedByTheSignInScreen) {
    backend.addAccount({{"email", "browser.user@example.com"}, {"authentication_token", "web-token"}});
    backend.delay("GET", "/video/delivery/user_info", 600,
                  {{"status", true}, {"user_email", "browser.user@example.com"}, {"auth_token", "web-token"}}, 1);
    popover.show<SSOViewController>();
    // Plays the part of the browser's callback. The single-sign-on screen must hand over to the
    // sign-in screen before post() returns, because the content is read without a wait.
    platform::NotificationCenter::defaultCenter().post(
        NotificationName::signinCredentials,
        platform::UserInfo{{"email", "browser.user@example.com"}, {"token", "web-token"}});
    auto* signin = qobject_cast<SigninViewController*>(popover.content.data());
    ASSERT_TRUE(signin);
    // The spinner covers the time until the delayed user information arrives; the login counts
    // only after that.
    EXPECT_TRUE(signin->socialMediaActivityIndicator()->isVisible());
    saveScreenshot(*signin, "browser-callback");
    ASSERT_TRUE(test::waitUntil([&] { return UserManager::shared().isLoggedIn(); }));
    EXPECT_EQ(UserManager::shared().currentUser()->authToken, "web-token");
    EXPECT_FALSE(signin->socialMediaActivityIndicator()->isVisible());
}

TEST_F(SigninScreensTest, AboutShowsTheVersion) {
    std::unique_ptr<QWidget> window(makeAboutWindow());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->windowTitle(), "About");
    auto* about = qobject_cast<AboutViewController*>(window.get());
    ASSERT_TRUE(about);
    // Only the fixed parts of the text are compared, so a new version or build number does not
    // break the test.
    EXPECT_TRUE(about->versionLabel()->text().startsWith("Version: ")) << about->versionLabel()->text().toStdString();
    EXPECT_TRUE(about->versionLabel()->text().contains(", (Build "));
    saveScreenshot(*window, "about");
}

} // namespace
} // namespace ov
