/*
 * Exercises the settings menu with no real browser, mail client or updater: a menu is built from a
 * recorder's hooks, an item is handled, and the calls left in the recorder are compared with the
 * expected list. Hosts are set through environment variables for the length of a test. Signing out
 * leaves no call behind, so it is observed through the process-wide notification centre instead.
 * The last test needs no menu; it covers the version text, the version comparison and the reading
 * of the update feed.
 */
#include "app/signin/SettingsMenu.h"
#include "backend/UserManager.h"
#include "foundation/NotificationNames.h"
#include "platform/NotificationCenter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

// Every hook records its name (and the mail client answers as told).
struct Recorder {
    // One list for all hooks, so the order between them is compared too: preferences opens its
    // window and then hides, quick start hides first.
    std::vector<std::string> calls;
    bool mailClientTakesIt = true;
    std::string subject, body, recipient;

    // The hooks hold this recorder's address, so it must outlive every call of them. The temporary
    // recorders further down serve menus that are only asked for their texts.
    SettingsMenu::Hooks hooks() {
        // The inner lambda copies the name, because the parameter is gone by the time the hook
        // runs.
        auto record = [this](std::string name) { return [this, name] { calls.push_back(name); }; };
        return {
            record("preferences"),
            record("about"),
            record("onboarding"),
            record("hide"),
            [this](const std::string& url) { calls.push_back("open " + url); },
            [this](const std::string& to, const std::string& s, const std::string& b, std::function<void(bool)> done) {
                // The answer is given before the hook returns, so whatever the menu does after a
                // refusal is already recorded when handleMenuItem returns.
                calls.push_back("mail");
                recipient = to;
                subject = s;
                body = b;
                done(mailClientTakesIt);
            },
            [this](const std::string& feed) { calls.push_back("update " + feed); },
            record("quit")};
    }
};

TEST(SettingsMenu, TheSignInScreensMenuHasNoSignedInItems) {
    Recorder recorder;
    EXPECT_EQ(SettingsMenu(false, recorder.hooks()).visibleItems(),
              (std::vector<SettingsItem>{SettingsItem::about, SettingsItem::help, SettingsItem::contactSupport,
                                         SettingsItem::checkForUpdates, SettingsItem::quit}));
    EXPECT_EQ(SettingsMenu(true, recorder.hooks()).visibleItems().size(), 8u);
}

TEST(SettingsMenu, EachItemDoesItsPart) {
    test::ScopedEnv help("OV_HELP_CENTER_HOST", "https://help.test/");
    test::ScopedEnv feed("OV_UPDATE_FEED_HOST", "https://feed.test");
    int logoutChecks = 0;
    // The count is read with no event loop run in between, hence the posting queue. The observer
    // refers to a local variable and must be removed before the test ends.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::checkIfLogoutAllowed, platform::ObserverQueue::posting, [&] { ++logoutChecks; });
    struct Case {
        SettingsItem item;
        std::vector<std::string> calls;
    };
    // Sign-out expects no hook at all, not even "hide"; its only trace is the notification. A
    // count of 1 after all eight items also shows that no other item posts it. The two hosts
    // differ in their final slash, yet both addresses get exactly one before the path.
    const std::vector<Case> cases = {
        {SettingsItem::preferences, {"preferences", "hide"}},
        {SettingsItem::about, {"about"}},
        {SettingsItem::help, {"open https://help.test/support/home", "hide"}},
        {SettingsItem::contactSupport, {"mail", "hide"}},
        {SettingsItem::quickStart, {"hide", "onboarding"}},
        {SettingsItem::checkForUpdates, {"update https://feed.test/apple/macOS/App+Update.xml", "hide"}},
        {SettingsItem::signOut, {}},
        {SettingsItem::quit, {"quit"}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        SettingsMenu(true, recorder.hooks()).handleMenuItem(c.item);
        EXPECT_EQ(recorder.calls, c.calls) << SettingsMenu::title(c.item);
    }
    EXPECT_EQ(logoutChecks, 1);
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    // An update feed that is not https is not read.
    test::ScopedEnv plain("OV_UPDATE_FEED_HOST", "http://feed.test");
    Recorder recorder;
    SettingsMenu(true, recorder.hooks()).handleMenuItem(SettingsItem::checkForUpdates);
    // The menu still hides; only the update call is missing.
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"hide"});
}

TEST(SettingsMenu, TheSupportMailSaysWhereItCameFrom) {
    const std::string separator = "\n\n\n\n\n\n\n" + std::string(42, '-') + "\n";
    SettingsMenu signin(false, Recorder().hooks());
    EXPECT_EQ(signin.supportMailSubject(), "Feedback from Orbel Video Mac App - Signin Page");
    // The address is passed in here as well, but the signed-out body leaves out its "Mail ID"
    // line.
    EXPECT_EQ(signin.supportMailBody("a@x.io", "1.2", "Debian 12", "Box"),
              separator + "App Version : 1.2 \nmacOS Version : Debian 12 \nDevice Model : Box \n");
    SettingsMenu home(true, Recorder().hooks());
    EXPECT_EQ(home.supportMailSubject(), "Feedback from Orbel Video Mac App");
    EXPECT_EQ(home.supportMailBody("a@x.io", "1.2", "Debian 12", "Box"),
              separator + "Mail ID : a@x.io \nApp Version : 1.2 \nmacOS Version : Debian 12 \nDevice Model : Box \n");

    // Without a mail client, the contact page opens.
    test::ScopedEnv web("OV_WEB_APP_HOST", "https://app.test");
    test::ScopedEnv support("OV_SUPPORT_EMAIL", "help@app.test");
    Recorder recorder;
    recorder.mailClientTakesIt = false;
    SettingsMenu(false, recorder.hooks()).handleMenuItem(SettingsItem::contactSupport);
    EXPECT_EQ(recorder.recipient, "help@app.test");
    EXPECT_EQ(recorder.subject, "Feedback from Orbel Video Mac App - Signin Page");
    // Searched rather than compared whole, since the test does not supply the version, system and
    // device that go into this body.
    EXPECT_EQ(recorder.body.find("Mail ID"), std::string::npos);
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{
                  "mail",
                  "open https://app.test/contactus.html?utm_source=direct&utm_medium=ios_app&utm_campaign=profile_view",
                  "hide"}));
}

TEST(SettingsMenu, VersionTextAndUpdateFeed) {
    EXPECT_EQ(aboutVersionText("2.4.1", "310"), "Version: 2.4.1, (Build 310)");
    // Both parts are needed: with either one empty there is no text at all, not a partial one.
    EXPECT_FALSE(aboutVersionText("2.4.1", ""));
    EXPECT_FALSE(aboutVersionText("", "310"));

    struct Case {
        std::string candidate, running;
        bool newer;
    };
    // Parts are compared as numbers, so 2.10 is newer than 2.9 although it sorts before it as
    // text. A missing part counts as zero: 1.0 equals 1, and an equal version is not newer.
    for (const auto& c : std::vector<Case>{{"2.10", "2.9", true},
                                           {"2.9", "2.10", false},
                                           {"1.0", "1", false},
                                           {"1.0.1", "1", true},
                                           {"0.1.0", "0.1.0", false}}) {
        EXPECT_EQ(isNewerVersion(c.candidate, c.running), c.newer) << c.candidate << " vs " << c.running;
    }

    // The newest item stands last and wins by its short version, 2.10 over 2.9. Its link is plain
    // http, so the page comes back empty; neither the older item's page nor the https enclosure
    // takes its place.
    const std::string feed = R"(<?xml version="1.0"?>
<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle" version="2.0"><channel>
  <item><title>2.9</title><link>https://dl.test/2.9</link>
    <enclosure url="https://dl.test/2.9.zip" sparkle:version="290" sparkle:shortVersionString="2.9"/></item>
  <item><title>2.10</title><link>http://dl.test/2.10</link>
    <enclosure url="https://dl.test/2.10.zip" sparkle:shortVersionString="2.10"/></item>
</channel></rss>)";
    auto newest = newestRelease(feed);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, "2.10");
    EXPECT_EQ(newest->downloadPage, ""); // not https
    // Broken XML and a channel without items both give no release.
    EXPECT_FALSE(newestRelease("<rss><channel><item>"));
    EXPECT_FALSE(newestRelease("<rss><channel></channel></rss>"));
}

} // namespace
} // namespace ov
