/*
 * Runs the walkthrough in its window, and the view that lists missing permissions, with the
 * system's answers replaced. The fixture swaps the permission checker, the settings presenter and
 * the shortcut switch for lambdas that use its own members, so a test grants a permission by
 * changing `missing`. show() opens the window through the shared WindowManager, and press() clicks
 * and waits for the page scroll. Window manager and observers are shared by the whole process, so
 * the fixture clears them before and after each test. The last test works without the fixture and
 * registers a window factory of its own.
 */
#include "app/PermissionManager.h"
#include "app/PermissionsView.h"
#include "app/ShellServices.h"
#include "app/WindowManager.h"
#include "app/onboarding/OnboardingRegistration.h"
#include "app/onboarding/OnboardingView.h"
#include "foundation/FlagDefaults.h"
#include "foundation/NotificationNames.h"
#include "foundation/controls/Button.h"
#include "foundation/controls/PageIndicator.h"
#include "platform/NotificationCenter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>

#include <set>

namespace ov::test {
namespace {

using namespace std::chrono_literals;
using P = PrivacyPermission;

// Does nothing when no screenshot folder is set. The result of save() is not checked, so an image
// that can't be written fails no test.
void saveScreenshot(QWidget& widget, const std::string& name) {
    const auto dir = screenshotDir();
    if (dir.empty()) return;
    widget.grab().save(QString::fromStdString((dir / ("onboarding-" + name + ".png")).string()));
}

// The walkthrough's window on a system where `missing` is not granted, made as the window
// manager makes it.
class OnboardingWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        isolateUserFolders();
        platform::NotificationCenter::defaultCenter().removeAllObservers();
        WindowManager::resetShared();
        ShellServices::shared() = {};
        // Records only the names switched on; switching one off leaves the set as it was.
        ShellServices::shared().setShortcutEnabled = [this](const std::string& name, bool on) {
            if (on) enabled.insert(name);
        };
        // Reads `missing` at each call, so a test can grant a permission while the window is open.
        PermissionManager::checker() = [this](P permission) {
            return PermissionManager::Check{!missing.count(permission), "Connect one, then come back."};
        };
        PermissionManager::settingsPresenter() = [this](P permission, const std::string&) {
            presented.push_back(permission);
        };
        registerOnboardingWindow();
    }
    void TearDown() override {
        WindowManager::resetShared();
        // A test's observers may hold references to its local counters, which are gone by now, so
        // they must not hear a later post.
        platform::NotificationCenter::defaultCenter().removeAllObservers();
        PermissionManager::settingsPresenter() = nullptr;
    }

    // Gives null when the manager has no onboarding window or one of another type, so callers
    // assert on the result before using it.
    OnboardingWindow* show(const std::vector<P>& permissions) {
        WindowManager::shared().showOnboardingWindow(permissions);
        auto* window = dynamic_cast<OnboardingWindow*>(WindowManager::shared().window(WindowRole::onboarding));
        if (window) waitUntil([&] { return window->isVisible(); });
        return window;
    }
    // Waits for the page scroll to reach its place.
    static bool settled(OnboardingView& view) {
        return waitUntil([&] { return view.scrollView()->horizontalScrollBar()->value() == view.scrollTarget(); });
    }
    // The scroll must have come to rest before a screenshot or a look at the scroll bar. A press
    // that keeps the page passes too, as the target then stays where it is.
    static void press(OnboardingView& view) {
        view.nextButton()->clicked();
        settled(view);
    }

    std::set<P> missing;
    std::set<std::string> enabled;
    std::vector<P> presented;
};

TEST_F(OnboardingWindowTest, EveryPageInTurnAndTheLastOneFinishes) {
    missing = {P::camera};
    int shownMain = 0, home = 0;
    // The counters are read right after the last click without waiting, which relies on these
    // observers being called during the post.
    observe(NotificationName::showMainWindow, ObserverQueue::posting, [&](bool) { ++shownMain; });
    observe(NotificationName::homeViewController, ObserverQueue::posting, [&] { ++home; });

    // The empty list opens the first page even though the camera is missing; the model learns of
    // that from the checker.
    auto* window = show({});
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size(), QSize(520, 532));
    auto& view = *window->onboardingView();
    EXPECT_FALSE(view.pageIndicator()->isVisible());
    ASSERT_TRUE(settled(view));
    EXPECT_EQ(view.nextButton()->text(), "Next");
    saveScreenshot(*window, "1-introduction");

    press(view);
    EXPECT_EQ(view.model().currentOffset(), 1);
    EXPECT_EQ(view.nextButton()->text(), "Open System Preferences");
    EXPECT_EQ(view.itemViews()[1]->headingLabel()->text(), "Camera Permission");
    EXPECT_EQ(view.itemViews()[1]->titleLabel()->text(), "Allow Orbel Video to access your Camera.");
    saveScreenshot(*window, "2-camera-missing");
    press(view);
    EXPECT_EQ(presented, std::vector<P>{P::camera}) << "the user is told what to do";
    EXPECT_EQ(view.model().currentOffset(), 1);

    // A camera is plugged in and the user comes back to the application.
    missing.clear();
    view.model().recheckCurrentPermission();
    EXPECT_EQ(view.nextButton()->text(), "Next");
    // Four presses lead from page 1 to page 5. The names count from one, so "3-microphone" shows
    // the page at offset 2.
    const std::vector<std::string> names = {"3-microphone", "4-screen", "5-accessibility", "6-all-set"};
    for (const auto& name : names) {
        press(view);
        saveScreenshot(*window, name);
    }
    EXPECT_EQ(view.model().currentOffset(), 5);
    EXPECT_EQ(view.nextButton()->text(), "Start Recording");
    EXPECT_EQ(view.itemViews()[5]->titleLabel()->text(), "All set.");

    // Clicks directly instead of through press(): finishing takes the window away from the
    // manager, and press() would go on to use the view while waiting for the scroll. For the same
    // reason `window` and `view` are not used below.
    view.nextButton()->clicked();
    EXPECT_TRUE(userDefaultsBool(Defaults::didFinishedOnboarding.key, false));
    EXPECT_TRUE(enabled.count(ShortcutName::startStopRecording));
    EXPECT_EQ(shownMain, 1);
    EXPECT_EQ(home, 1);
    EXPECT_EQ(WindowManager::shared().window(WindowRole::onboarding), nullptr);
}

TEST_F(OnboardingWindowTest, OpensOnTheFirstMissingPermissionAndTheWheelMovesNothing) {
    missing = {P::accessibility};
    auto* window = show({P::accessibility});
    ASSERT_TRUE(window);
    auto& view = *window->onboardingView();
    ASSERT_TRUE(settled(view));
    EXPECT_EQ(view.model().currentOffset(), 4);
    EXPECT_EQ(view.nextButton()->text(), "Request Access");
    // Pages lie side by side, each as wide as the scroll view, so offset 4 starts at four widths:
    // in a view 520 wide that would be 2080.
    EXPECT_EQ(view.scrollView()->horizontalScrollBar()->value(), 4 * view.scrollView()->width());
    saveScreenshot(*window, "5-accessibility-missing");

    // An angle delta of -240 is two wheel notches to the right, towards page 5, where there is
    // still room to scroll. At the far end the check would pass even if the wheel worked.
    QWheelEvent wheel(QPointF(100, 100), view.mapToGlobal(QPointF(100, 100)), {}, QPoint(-240, 0), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.scrollView()->viewport(), &wheel);
    EXPECT_EQ(view.scrollView()->horizontalScrollBar()->value(), 4 * view.scrollView()->width());
}

TEST(PermissionsViewTest, OneRowPerMissingPermissionAndTheButtonOpensTheWalkthroughOnThem) {
    PermissionManager::checker() = [](P permission) {
        return PermissionManager::Check{permission != P::camera,
                                        "No camera was found. Connect a camera, then come "
                                        "back."};
    };
    PermissionsView view;
    view.resize(420, 200);
    view.updatePermissionRows({P::camera, P::microphone, P::screencapture, P::accessibility});
    // The rows follow the list passed in, not the checker, which reports only the camera as
    // missing. The heights fit rows of 20 with gaps of 10: 4 * 20 + 3 * 10 = 110, and a single row
    // has no gap.
    EXPECT_EQ(view.stackHeight(), 110);
    view.updatePermissionRows({P::camera});
    EXPECT_EQ(view.stackHeight(), 20);
    const auto rows = view.rows();
    ASSERT_EQ(rows.size(), 1u) << "only the rows of the last call";
    EXPECT_EQ(rows[0]->text(), "Camera");
    // The tooltip carries the checker's explanation for this permission, which the row's short
    // text leaves out.
    EXPECT_EQ(rows[0]->toolTip().toStdString(), "No camera was found. Connect a camera, then come back.");
    view.show();
    saveScreenshot(view, "permissions-view-camera-missing");

    view.updatePermissionRows({P::accessibility});
    EXPECT_EQ(view.rows()[0]->text(), "Accessibilty");

    WindowManager::resetShared();
    std::any shownWith;
    // Takes the place of the real walkthrough window and keeps the arguments it is opened with.
    // The lambda refers to the local `shownWith`, so the manager is reset again before the test
    // ends.
    WindowManager::shared().registerWindow(WindowRole::onboarding, [&](const std::any& arguments) -> QWidget* {
        shownWith = arguments;
        return new QWidget;
    });
    view.enablePermissionsButton()->clicked();
    ASSERT_TRUE(shownWith.has_value());
    // The cast throws unless the button passed exactly a std::vector<P>. The list is that of the
    // last update, so the camera shown earlier is no longer in it.
    EXPECT_EQ(std::any_cast<std::vector<P>>(shownWith), std::vector<P>{P::accessibility});
    WindowManager::resetShared();
}

} // namespace
} // namespace ov::test
