/*
 * Drives controls with synthetic mouse events and checks when they toggle, emit clicked and call
 * the slots registered with them; two shorter tests cover the layer behind a plain view. The
 * controls come from platform::makeView, which also runs their set-up hook. Slots are registered
 * by name, so the helper QObjects below count calls and the tests read the counts straight after
 * the events. Those helpers declare Q_OBJECT in a .cpp file, which is why the generated .moc file
 * is included at the very end.
 */
#include "foundation/controls/BaseNSControl.h"
#include "foundation/controls/BaseView.h"
#include "foundation/controls/BoxView.h"
#include "foundation/controls/Button.h"
#include "foundation/controls/Checkbox.h"
#include "foundation/controls/DropDownListView.h"
#include "foundation/controls/DropDownView.h"
#include "foundation/controls/ImageButton.h"
#include "foundation/controls/SwitchView.h"
#include "foundation/controls/TextField.h"
#include "foundation/controls/WebcamSelectionView.h"
#include "recording_ui/ColorPalatteView.h"
#include "recording_ui/RecordingOptionToggleView.h"

#include <gtest/gtest.h>
#include <QTest>

#include <functional>
#include <memory>

namespace ov {
namespace {

// A target with one action that takes the sender and one that takes nothing.
class Receiver : public QObject {
    Q_OBJECT
public:
    int withSender = 0;
    int plain = 0;
    // Not owned and only compared by address, so it may outlive the control it points to.
    BaseNSControl* lastSender = nullptr;

public slots:
    // Found through the string "tapped" given to addTarget. Renaming the slot still compiles, but
    // the counts then stay at zero.
    void tapped(ov::BaseNSControl* sender) {
        ++withSender;
        lastSender = sender;
    }
    void poked() { ++plain; }
};

// A parent that picks up actions sent to nobody.
class ResponderParent : public QWidget {
    Q_OBJECT
public:
    int received = 0;
public slots:
    // Has the same name as the slot in Receiver, so an action whose own target is gone can find it
    // here.
    void tapped(ov::BaseNSControl*) { ++received; }
};

// No position is passed, so QTest uses the widget's centre for both events. The release therefore
// lands inside the control, which a click requires.
void click(QWidget* w) {
    QTest::mousePress(w, Qt::LeftButton);
    QTest::mouseRelease(w, Qt::LeftButton);
}

TEST(BaseNSControl, MakeRunsSetupAndStartsAtRest) {
    std::unique_ptr<BaseNSControl> control(platform::makeView<BaseNSControl>());
    EXPECT_TRUE(control->setupDone);
    EXPECT_TRUE(control->isEnabled());
    EXPECT_FALSE(control->isSelected());
    EXPECT_FALSE(control->isMouseDown());
    EXPECT_TRUE(control->actionableTargets().empty());
}

// Three registrations leave two entries, because an action name is kept once. The first click
// calls tapped on the first receiver and poked on the second, while the second receiver's tapped
// count stays at 0.
TEST(BaseNSControl, ClickTogglesSelectionAndSendsEachActionOnce) {
    std::unique_ptr<BaseNSControl> control(platform::makeView<BaseNSControl>());
    control->resize(40, 20);
    Receiver first;
    Receiver second;
    control->addTarget("tapped", &first);
    control->addTarget("tapped", &second); // same action: ignored, whatever the target
    control->addTarget("poked", &second);
    ASSERT_EQ(control->actionableTargets().size(), 2u);

    click(control.get());
    // Still true after the release: the flag records that a press arrived, so it cannot tell
    // whether the button is being held now.
    EXPECT_TRUE(control->isMouseDown());
    EXPECT_TRUE(control->isSelected());
    EXPECT_EQ(first.withSender, 1);
    EXPECT_EQ(first.lastSender, control.get());
    EXPECT_EQ(second.withSender, 0);
    EXPECT_EQ(second.plain, 1);

    // The second click switches the selection off again but still sends the action, so sending
    // does not depend on the new state.
    click(control.get());
    EXPECT_FALSE(control->isSelected());
    EXPECT_EQ(first.withSender, 2);
}

TEST(BaseNSControl, WithoutRegistrationsAClickStillToggles) {
    std::unique_ptr<BaseNSControl> control(platform::makeView<BaseNSControl>());
    control->resize(40, 20);
    click(control.get());
    EXPECT_TRUE(control->isSelected());
}

TEST(BaseNSControl, DisabledRecordsThePressButNeitherTogglesNorSends) {
    std::unique_ptr<BaseNSControl> control(platform::makeView<BaseNSControl>());
    control->resize(40, 20);
    Receiver target;
    control->addTarget("tapped", &target);
    control->setIsEnabled(false);
    click(control.get());
    // The base control notes the press even when disabled. Button differs here: its own test
    // expects false in the same situation.
    EXPECT_TRUE(control->isMouseDown());
    EXPECT_FALSE(control->isSelected());
    EXPECT_EQ(target.withSender, 0);
}

TEST(BaseNSControl, AReleaseWithoutAPressDoesNothing) {
    std::unique_ptr<BaseNSControl> control(platform::makeView<BaseNSControl>());
    control->resize(40, 20);
    QTest::mouseRelease(control.get(), Qt::LeftButton);
    EXPECT_FALSE(control->isSelected());
}

// Every kind of control built on the base, each pressed, dragged and released as a user does.
// Qt hands a release to the widget that took the press, wherever the pointer is by then.
TEST(BaseNSControl, EveryControlActsOnlyOnAReleaseInsideThatEndsAPressOnIt) {
    // Each row builds a fresh control and returns it as the base type, so one loop can test them
    // all. A new kind of control is covered only once it has a row here.
    const std::vector<std::pair<const char*, std::function<BaseNSControl*()>>> kinds = {
        {"BaseNSControl", [] { return platform::makeView<BaseNSControl>(); }},
        {"Button", [] { return platform::makeView<Button>(); }},
        {"ImageButton", [] { return platform::makeView<ImageButton>(); }},
        {"MarkupToolButton", [] { return platform::makeView<MarkupToolButton>(); }},
        {"GradientButton", [] { return platform::makeView<GradientButton>(); }},
        {"Checkbox", [] { return platform::makeView<Checkbox>(); }},
        {"SwitchView", [] { return platform::makeView<SwitchView>(); }},
        {"BoxView", [] { return platform::makeView<BoxView>(); }},
        {"TextField", [] { return platform::makeView<TextField>(); }},
        {"SecureTextField", [] { return platform::makeView<SecureTextField>(); }},
        {"DropDownView", [] { return platform::makeView<DropDownView>(); }},
        {"DropDownItemView", [] { return platform::makeView<DropDownItemView>(); }},
        {"WebcamSelectionView", [] { return platform::makeView<WebcamSelectionView>(); }},
        {"RecordingOptionToggleView", [] { return platform::makeView<RecordingOptionToggleView>(); }},
        {"ColorSwatch", [] { return platform::makeView<ColorSwatch>(); }},
    };
    // With the control resized to 80 x 30 below, (20, 10) lies within it and (300, 200) is beyond
    // both its right and bottom edges.
    const QPoint inside(20, 10);
    const QPoint outside(300, 200);
    for (const auto& [name, make] : kinds) {
        // Adds the kind's name to each failure message, as the expectations are shared by all
        // rows.
        SCOPED_TRACE(name);
        std::unique_ptr<BaseNSControl> control(make());
        control->resize(80, 30);
        int clicks = 0;
        // The lambda runs directly during the emit, so the count is up to date as soon as the
        // release call returns.
        QObject::connect(control.get(), &BaseNSControl::clicked, [&] { ++clicks; });
        // The later checks compare with this starting value instead of assuming that each kind
        // starts unselected.
        const bool selected = control->isSelected();

        // Pressed, dragged away and released outside: backed out.
        QTest::mousePress(control.get(), Qt::LeftButton, {}, inside);
        QTest::mouseMove(control.get(), outside);
        // This release must also end the press. If the press stayed pending, the lone release at
        // the end of the loop body could count as a click.
        QTest::mouseRelease(control.get(), Qt::LeftButton, {}, outside);
        EXPECT_EQ(clicks, 0) << "a release outside the control";
        EXPECT_EQ(control->isSelected(), selected);

        // Pressed, dragged out and back in, released inside: a click.
        QTest::mousePress(control.get(), Qt::LeftButton, {}, inside);
        // Leaving the control does not cancel the press for good; only the position of the release
        // decides.
        QTest::mouseMove(control.get(), outside);
        QTest::mouseMove(control.get(), inside);
        QTest::mouseRelease(control.get(), Qt::LeftButton, {}, inside);
        EXPECT_EQ(clicks, 1) << "a release inside after a press on it";
        EXPECT_NE(control->isSelected(), selected);

        // Pressed elsewhere and released over the control: only the release reaches it.
        QTest::mouseRelease(control.get(), Qt::LeftButton, {}, inside);
        // The count stays at 1 because the previous release used up its press.
        EXPECT_EQ(clicks, 1) << "a release without a press on the control";
    }
}

TEST(BaseNSControl, ActionOfAReleasedTargetGoesUpTheParentChain) {
    ResponderParent parent;
    auto* control = platform::makeView<BaseNSControl>(&parent);
    control->resize(40, 20);
    auto target = std::make_unique<Receiver>();
    control->addTarget("tapped", target.get());
    // Destroys the receiver while its registration remains. The click must not reach the dead
    // object, but look for a slot of the same name among the control's parents, and the selection
    // toggles as usual.
    target.reset();
    click(control);
    EXPECT_EQ(parent.received, 1);
    EXPECT_TRUE(control->isSelected());
}

TEST(BaseView, IsLayerBackedAndExposesColourAndRadius) {
    std::unique_ptr<BaseView> view(platform::makeView<BaseView>());
    // An assertion rather than an expectation, since the lines below dereference the layer.
    ASSERT_TRUE(view->hasLayer());
    EXPECT_FALSE(view->backgroundColor().has_value());
    view->setBackgroundColor(QColor(Qt::red));
    EXPECT_EQ(view->layer()->backgroundColor, QColor(Qt::red));
    // Passing nullopt removes the colour, which is a different state from having set a transparent
    // one.
    view->setBackgroundColor(std::nullopt);
    EXPECT_FALSE(view->backgroundColor().has_value());
    view->setCornerRadius(6);
    EXPECT_EQ(view->layer()->cornerRadius, 6);
}

// A subclass whose set-up hook does not make a layer.
class PlainSetupView : public BaseView {
public:
    // Does not call the base version, which leaves the view without the layer that BaseView
    // normally has after makeView.
    void setupView() override {}
};

TEST(BaseView, CornerRadiusWithoutALayerIsOnlyStored) {
    std::unique_ptr<PlainSetupView> view(platform::makeView<PlainSetupView>());
    // Must neither dereference the absent layer nor create one; the radius is still readable from
    // the view.
    view->setCornerRadius(4);
    EXPECT_EQ(view->cornerRadius(), 4);
    EXPECT_FALSE(view->hasLayer());
}

} // namespace
} // namespace ov

#include "BaseControlTest.moc"
