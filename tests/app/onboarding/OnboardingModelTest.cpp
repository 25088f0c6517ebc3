/*
 * Drives the onboarding model without a window and checks page texts, button text, page turns and
 * the finish callback. Walkthrough plays both system and user: the model asks its predicate, which
 * reads `missing`, and reports back through callbacks that fill `opened` and `finished`. A test
 * grants a permission by changing `missing`, and the button follows only at the next press or
 * recheckCurrentPermission(). Pages run from 0 to 5, with the four permissions on 1 to 4. The
 * tests that press the button call showFirstMissingPage() first, which settles the starting page.
 */
#include "app/onboarding/OnboardingModel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ov {
namespace {

using P = PrivacyPermission;

// A walkthrough on a system where the permissions in `missing` are not granted; the user can
// grant them later, and the model's effects are recorded.
struct Walkthrough {
    // The callbacks and the model's predicate hold this object's address, so a Walkthrough must
    // stay where it was made: a copy's lambdas would still use the first one's members.
    explicit Walkthrough(std::set<P> missingAtStart) : missing(std::move(missingAtStart)) {
        model.onOpenSystemPreferences = [this](P permission) { opened.push_back(permission); };
        model.onFinish = [this] { ++finished; };
    }
    // The button's text and page after pressing it.
    std::pair<int, std::string> press() {
        model.handlePageAction();
        return {model.currentOffset(), model.buttonText()};
    }

    // Declared before the model because members are initialised in this order: the set must be
    // ready as soon as the model calls the predicate.
    std::set<P> missing;
    OnboardingModel model{[this](P permission) { return !missing.count(permission); }};
    std::vector<P> opened;
    int finished = 0;
};

TEST(OnboardingModel, PagesAreFixedWhenMadeFromWhatIsGrantedThen) {
    struct Case {
        P permission;
        std::size_t page;
        std::string grantedTitle;
        std::string missingTitle;
        std::string missingDescription;
    };
    const std::vector<Case> cases = {
        {P::camera, 1, "Successfully granted camera permissions!", "Allow Orbel Video to access your Camera.",
         "You may require to relaunch Orbel Video after granting permission."},
        {P::microphone, 2, "Successfully granted microphone permissions!",
         "Allow Orbel Video to access your Microphone.",
         "You may be required to relaunch Orbel Video after granting permission."},
        {P::screencapture, 3, "Successfully enabled screen recording permissions!",
         "Allow Orbel Video to access your screen for recording by clicking on Open System Preferences.",
         "You may be required to relaunch Orbel Video after granting permission."},
        {P::accessibility, 4, "Successfully enabled accessibility permissions!",
         "Allow Orbel Video to enable accessibility for mouse click emphasis, window selection, and more.",
         "You may be required to relaunch Orbel Video after granting permission."},
    };
    // Two models per case, one with everything granted and one lacking just this permission, so a
    // difference in the page's text can come only from that permission.
    for (const auto& c : cases) {
        Walkthrough granted({});
        Walkthrough missing({c.permission});
        const auto& grantedPage = granted.model.pages().at(c.page);
        const auto& missingPage = missing.model.pages().at(c.page);
        EXPECT_EQ(grantedPage.permission, c.permission);
        EXPECT_EQ(grantedPage.title, c.grantedTitle);
        EXPECT_EQ(grantedPage.description, " ");
        EXPECT_EQ(missingPage.title, c.missingTitle);
        EXPECT_EQ(missingPage.description, c.missingDescription);
        // Granting it later changes no text.
        missing.missing.clear();
        // The recheck does reach the button, as the camera test below shows, but the page keeps
        // the title it was made with.
        missing.model.recheckCurrentPermission();
        EXPECT_EQ(missing.model.pages().at(c.page).title, c.missingTitle);
    }
    Walkthrough any({});
    const auto& pages = any.model.pages();
    // Stops the test here if the count differs, since the unchecked pages[5] below would read past
    // the end of a shorter list.
    ASSERT_EQ(pages.size(), 6u);
    EXPECT_EQ(pages[1].heading, "Camera Permission");
    EXPECT_EQ(pages[2].heading, "Microphone Permission");
    EXPECT_EQ(pages[1].viewType, OnboardingPage::ViewType::type1);
    EXPECT_EQ(pages[0].image, "onboarding_screen_1");
    EXPECT_EQ(pages[5].viewType, OnboardingPage::ViewType::type2);
    EXPECT_EQ(pages[5].title, "All set.");
    EXPECT_EQ(pages[5].description, "Now, it\u2019s time to kickstart with recording!");
}

TEST(OnboardingModel, TheButtonTextFollowsEachPagesPermission) {
    // Everything granted: "Next" through every page, "Start Recording" on the last.
    Walkthrough all({});
    all.model.showFirstMissingPage({});
    EXPECT_EQ(all.model.currentOffset(), 0);
    EXPECT_EQ(all.model.buttonText(), "Next");
    // Starting from page 0, five presses arrive at pages 1 to 5, and the text changes on arriving
    // at 5, not on pressing there.
    for (int page = 1; page <= 5; ++page) {
        EXPECT_EQ(all.press(), (std::pair<int, std::string>{page, page == 5 ? "Start Recording" : "Next"}));
    }

    // One permission missing: the text on arriving at its page with "Next".
    struct Case {
        P missing;
        int page;
        std::string text;
    };
    // Camera and microphone send the user to the preferences at once, while screen capture and
    // accessibility first offer a request and turn to "Open System Preferences" only after a press
    // that granted nothing.
    for (const auto& c : std::vector<Case>{{P::camera, 1, "Open System Preferences"},
                                           {P::microphone, 2, "Open System Preferences"},
                                           {P::screencapture, 3, "Request Access"},
                                           {P::accessibility, 4, "Request Access"}}) {
        Walkthrough walk({c.missing});
        walk.model.showFirstMissingPage({});
        std::pair<int, std::string> arrived;
        // The pages before c.page are granted, so each press moves on by one. For screencapture,
        // three presses go 0, 1, 2, 3 and stop before the missing page's own button has been
        // pressed.
        for (int page = 1; page <= c.page; ++page) arrived = walk.press();
        EXPECT_EQ(arrived, (std::pair<int, std::string>{c.page, c.text}));
        // Pressing it asks again (nothing changed) or opens where the user acts; the page stays.
        EXPECT_EQ(walk.press(), (std::pair<int, std::string>{c.page, "Open System Preferences"}));
    }
}

TEST(OnboardingModel, AMissingCameraSendsTheUserToWhatTheyCanDoAndComingBackRechecks) {
    Walkthrough walk({P::camera});
    walk.model.showFirstMissingPage({});
    EXPECT_EQ(walk.press(), (std::pair<int, std::string>{1, "Open System Preferences"}));
    EXPECT_EQ(walk.press(), (std::pair<int, std::string>{1, "Open System Preferences"})) << "the page stays";
    // Exactly one entry: the first press only turned from page 0 to page 1, and the second, made
    // on the camera page, asked for the preferences.
    EXPECT_EQ(walk.opened, std::vector<P>{P::camera});

    walk.model.recheckCurrentPermission();
    EXPECT_EQ(walk.model.buttonText(), "Open System Preferences") << "still missing";
    // Changing the set alone does not tell the model; the button follows after the recheck on the
    // next line.
    walk.missing.clear(); // a camera is plugged in
    walk.model.recheckCurrentPermission();
    EXPECT_EQ(walk.model.buttonText(), "Next");
    EXPECT_EQ(walk.press(), (std::pair<int, std::string>{2, "Next"}));
}

TEST(OnboardingModel, OpeningWithAMissingPermissionTurnsToItsPage) {
    Walkthrough walk({P::accessibility});
    // Goes straight to page 4 without passing the granted pages 1 to 3, and the button has its
    // arrival text, as if the page had been reached by presses.
    walk.model.showFirstMissingPage({P::accessibility});
    EXPECT_EQ(walk.model.currentOffset(), 4);
    EXPECT_EQ(walk.model.buttonText(), "Request Access");
    // Still not there: the user must act.
    EXPECT_EQ(walk.press(), (std::pair<int, std::string>{4, "Open System Preferences"}));

    // A permission without a page of its own changes nothing.
    Walkthrough screen({P::screencapture});
    // Given both permissions, the model stops at screencapture's page 3 and not at accessibility's
    // page 4.
    screen.model.showFirstMissingPage({P::screencapture, P::accessibility});
    EXPECT_EQ(screen.model.currentOffset(), 3);
    EXPECT_EQ(screen.model.buttonText(), "Request Access");
}

TEST(OnboardingModel, TheLastPagesButtonFinishesWhateverItsText) {
    Walkthrough walk({});
    walk.model.showFirstMissingPage({});
    // Five presses lead from page 0 to page 5. Reaching the last page does not finish; that takes
    // the sixth press, hence the count of 0 before it and 1 after.
    for (int i = 0; i < 5; ++i) walk.press();
    EXPECT_EQ(walk.model.buttonText(), "Start Recording");
    EXPECT_EQ(walk.finished, 0);
    walk.press();
    EXPECT_EQ(walk.finished, 1);

    // Arriving on the last page through a granted request keeps "Request Access"; it finishes too.
    Walkthrough request({P::accessibility});
    request.model.showFirstMissingPage({P::accessibility});
    // Granted without a recheck, so the button still reads "Request Access" when pressed. The
    // press finds the permission there and turns from page 4 to page 5 but leaves the text alone,
    // so finishing must depend on the page and not on the text.
    request.missing.clear();
    EXPECT_EQ(request.press(), (std::pair<int, std::string>{5, "Request Access"}));
    request.press();
    EXPECT_EQ(request.finished, 1);
}

} // namespace
} // namespace ov
