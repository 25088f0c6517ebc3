#include "foundation/controls/BaseNSControl.h"
#include "foundation/controls/BaseView.h"

#include <gtest/gtest.h>
#include <QTest>

#include <memory>

namespace ov {
namespace {

// A target with one action that takes the sender and one that takes nothing.
class Receiver : public QObject {
    Q_OBJECT
public:
    int withSender = 0;
    int plain = 0;
    BaseNSControl* lastSender = nullptr;

public slots:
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
    void tapped(ov::BaseNSControl*) { ++received; }
};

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
    EXPECT_TRUE(control->isMouseDown());
    EXPECT_TRUE(control->isSelected());
    EXPECT_EQ(first.withSender, 1);
    EXPECT_EQ(first.lastSender, control.get());
    EXPECT_EQ(second.withSender, 0);
    EXPECT_EQ(second.plain, 1);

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

TEST(BaseNSControl, ActionOfAReleasedTargetGoesUpTheParentChain) {
    ResponderParent parent;
    auto* control = platform::makeView<BaseNSControl>(&parent);
    control->resize(40, 20);
    auto target = std::make_unique<Receiver>();
    control->addTarget("tapped", target.get());
    target.reset();
    click(control);
    EXPECT_EQ(parent.received, 1);
    EXPECT_TRUE(control->isSelected());
}

TEST(BaseView, IsLayerBackedAndExposesColourAndRadius) {
    std::unique_ptr<BaseView> view(platform::makeView<BaseView>());
    ASSERT_TRUE(view->hasLayer());
    EXPECT_FALSE(view->backgroundColor().has_value());
    view->setBackgroundColor(QColor(Qt::red));
    EXPECT_EQ(view->layer()->backgroundColor, QColor(Qt::red));
    view->setBackgroundColor(std::nullopt);
    EXPECT_FALSE(view->backgroundColor().has_value());
    view->setCornerRadius(6);
    EXPECT_EQ(view->layer()->cornerRadius, 6);
}

// A subclass whose set-up hook does not make a layer.
class PlainSetupView : public BaseView {
public:
    void setupView() override {}
};

TEST(BaseView, CornerRadiusWithoutALayerIsOnlyStored) {
    std::unique_ptr<PlainSetupView> view(platform::makeView<PlainSetupView>());
    view->setCornerRadius(4);
    EXPECT_EQ(view->cornerRadius(), 4);
    EXPECT_FALSE(view->hasLayer());
}

} // namespace
} // namespace ov

#include "BaseControlTest.moc"
