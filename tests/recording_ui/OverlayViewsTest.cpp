/*
 * Tests the overlays one view at a time: the area selector from the first drag to the recording
 * request, the countdown, the window that passes every click, and the hint bubble. Input goes
 * straight to the views in their own coordinates with y down, while the crop model keeps its
 * rectangle with y up, so one selection appears with two different y values. Several tests ask
 * which points take the pointer, since an overlay must not block what lies below it. The
 * selector's start and close callbacks are replaced by counters or captures, so no recording
 * begins.
 */
#include "app/ShellServices.h"
#include "app/preferences/KeyboardShortcuts.h"
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "foundation/controls/ImageButton.h"
#include "recording_ui/ClearWindow.h"
#include "recording_ui/CountdownWindow.h"
#include "recording_ui/MarkupToolShortcutsInfoView.h"
#include "recording_ui/ScreenCropperWindow.h"
#include "support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

void saveScreenshot(QWidget& widget, const std::string& name) {
    const auto dir = screenshotDir();
    // Pictures are optional; without a directory nothing is grabbed or written.
    if (!dir.empty()) {
        widget.grab().save(QString::fromStdString((dir / (name + ".png")).string()));
    }
}

// Drags with the left button from `from` to `to` (view coordinates, y down) in a few steps.
void drag(QWidget& view, QPoint from, QPoint to, bool release = true) {
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 4; ++step) {
        // Multiplying before dividing makes the fourth step land exactly on the end point, so a
        // drag left unreleased already has its final size.
        const QPoint p = from + (to - from) * step / 4;
        // Built by hand to look like a real drag: no button caused the move, but the left one is
        // reported as held.
        QMouseEvent move(QEvent::MouseMove, p, view.mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
    }
    // Leaving the button down lets a test look at the state in the middle of a drag and release it
    // itself later.
    if (release) {
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
    }
}

TEST(CropViewTest, DraggingSelectsAnAreaShowsItsSizeAndThenTheStartPanel) {
    CropView view(QSize(1920, 1080), 1);
    view.show();
    EXPECT_TRUE(view.preSelectionInfoView()->isVisible());
    EXPECT_EQ(view.inputMode(), platform::InputMode::takeAll);
    saveScreenshot(view, "cropper-empty");

    // Covers 1060 - 100 = 960 by 640 - 100 = 540 points, the size the label shows.
    drag(view, {100, 100}, {1060, 640}, false);
    EXPECT_EQ(view.dimensionLabel()->text(), "960 x 540");
    EXPECT_TRUE(view.dimensionLabel()->isVisible());
    EXPECT_FALSE(view.preSelectionInfoView()->isVisible());
    EXPECT_FALSE(view.postSelectionInfoView()->isVisible());
    // The label hangs 10 points under the selection, flush with its right edge.
    EXPECT_EQ(view.dimensionLabel()->geometry().right() + 1, 1060);
    // The selection ends at y = 640, plus the gap of 10.
    EXPECT_EQ(view.dimensionLabel()->geometry().top(), 650);
    saveScreenshot(view, "cropper-dragging");

    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, {1060, 640});
    // The model measures from the bottom: 1080 - 640 = 440. The panel below covers the same area
    // but is placed from the top, so its y is 100.
    EXPECT_EQ(view.model().rect(), QRectF(100, 440, 960, 540)); // y up
    EXPECT_TRUE(view.postSelectionInfoView()->isVisible());
    EXPECT_EQ(view.postSelectionInfoView()->geometry(), QRect(100, 100, 960, 540));
    EXPECT_EQ(view.postSelectionInfoView()->startRecordingButton()->size(), QSize(150, 30));
    // The release starts the delay after which the size label goes away; during the drag it had to
    // stay.
    EXPECT_TRUE(view.isLabelTimerRunning());
    saveScreenshot(view, "cropper-start-panel");
    ASSERT_TRUE(waitUntil([&] { return !view.dimensionLabel()->isVisible(); }, 3s));

    // Inside the selection only the handles, the button and the line below it take the pointer;
    // outside it, everything does.
    EXPECT_EQ(view.inputMode(), platform::InputMode::passAllBut);
    const QRegion region = view.inputRegion();
    // The button's geometry is relative to its panel, so it is moved by the panel's position to
    // compare it with a region in view coordinates.
    const QRect button = view.postSelectionInfoView()->startRecordingButton()->geometry().translated(
        view.postSelectionInfoView()->pos());
    EXPECT_TRUE(region.contains(button.center()));
    EXPECT_FALSE(region.contains(QPoint(200, 200)));
    EXPECT_TRUE(region.contains(QPoint(95, 370)));   // the left handle, outside the edge
    EXPECT_TRUE(region.contains(QPoint(1500, 900))); // the dimmed area
    // While the command key is held the body takes the pointer too. Without that a press inside
    // the selection would go to the window below and could never start a move. Letting go of the
    // key opens the body again.
    view.handleModifierEvent(platform::commandModifier, -1);
    EXPECT_TRUE(view.inputRegion().contains(QPoint(200, 200)));
    view.handleModifierEvent(0, -1);
    EXPECT_FALSE(view.inputRegion().contains(QPoint(200, 200)));
}

TEST(CropViewTest, ADiscardedFirstAttemptLeavesNothingToStart) {
    PreferenceManager::shared().recordingPreferences.screenRecordingMode = ScreenRecordingMode::customSize;
    CropView view(QSize(1440, 900), 1);
    int starts = 0;
    view.onStart = [&] { ++starts; };
    view.show();
    // 150 x 500 is discarded on release, while the 500 x 500 drag further down is kept. The view
    // has to return to its first state, with the opening hint shown and no panel.
    drag(view, {100, 100}, {250, 600});
    EXPECT_FALSE(view.model().isRectangleVisible);
    EXPECT_FALSE(view.postSelectionInfoView()->isVisible());
    EXPECT_FALSE(view.dimensionLabel()->isVisible());
    EXPECT_TRUE(view.preSelectionInfoView()->isVisible());
    // The same notification that starts a recording once there is a selection, so a count of 0
    // here is due to the missing selection alone.
    post(NotificationName::startStopRecording, false);
    EXPECT_EQ(starts, 0);

    // Kept: the notification with false starts; with true it does not.
    drag(view, {100, 100}, {600, 600});
    post(NotificationName::startStopRecording, true);
    EXPECT_EQ(starts, 0);
    post(NotificationName::startStopRecording, false);
    EXPECT_EQ(starts, 1);
    // The button reaches the same callback as the notification, which brings the count to 2.
    QTest::mouseClick(view.postSelectionInfoView()->startRecordingButton(), Qt::LeftButton);
    EXPECT_EQ(starts, 2);
}

TEST(CropViewTest, TheBodyMovesOnlyWhileTheCommandKeyAloneIsHeld) {
    CropView view(QSize(1440, 900), 1);
    view.show();
    drag(view, {100, 100}, {600, 500});
    const QRectF before = view.model().rect();
    // The press lands well inside the selection, away from its edges. Without the key it must
    // neither move the selection nor begin a new one.
    drag(view, {300, 300}, {350, 320});
    EXPECT_EQ(view.model().rect(), before);

    view.handleModifierEvent(platform::commandModifier, -1);
    drag(view, {300, 300}, {350, 320});
    // The drag goes 50 right and 20 down; with y up, down is negative, hence -20.
    EXPECT_EQ(view.model().rect(), before.translated(50, -20));
    // After a move the label stays until the next resize ends.
    EXPECT_TRUE(view.dimensionLabel()->isVisible());
    // Only the end of a resize starts the delay, so after a move no timer runs that could hide the
    // label.
    EXPECT_FALSE(view.isLabelTimerRunning());
    EXPECT_TRUE(view.postSelectionInfoView()->isVisible());
}

TEST(ScreenCropperWindowTest, StartsWithTheAreaInPixelsOfItsDisplayAndEscapeCloses) {
    ScreenCropperWindow* window = ScreenCropperWindow::make(std::nullopt);
    EXPECT_EQ(window->level(), platform::WindowLevel::screenCropper);
    std::optional<RecordingRequest> started;
    window->onStart = [&](const RecordingRequest& request) { started = request; };
    int closes = 0;
    window->onClose = [&] { ++closes; };
    window->show();
    auto& view = *window->screenCropperView();
    EXPECT_EQ(view.size(), window->size());
    // Starts at the top edge of the view, so the request must have y = 0: its pixels count from
    // the top, unlike the model's rectangle.
    drag(view, {10, 0}, {310, 300});
    QTest::mouseClick(view.postSelectionInfoView()->startRecordingButton(), Qt::LeftButton);
    ASSERT_TRUE(started);
    const double s = window->scale();
    // Points become pixels through the display's scale: at a scale of 2 this is x 20, y 0 and 600
    // x 600.
    EXPECT_EQ(started->captureRect, (platform::PixelRect{int(10 * s), 0, int(300 * s), int(300 * s)}));

    QTest::keyClick(&view, Qt::Key_Escape);
    // The result depends on the desktop: where a key monitor is installed, a key sent to the
    // widget alone closes nothing, and without one the view handles Escape itself.
    EXPECT_EQ(closes, view.hasKeyMonitor() ? 0 : 1);

    // Preview: nothing but the dimming, every click passes, Escape does nothing.
    window->setPreview(true);
    EXPECT_EQ(window->inputMode(), platform::InputMode::passAll);
    EXPECT_FALSE(view.cropSelectionView()->isVisible());
    EXPECT_FALSE(view.postSelectionInfoView()->isVisible());
    EXPECT_FALSE(view.hasKeyMonitor());
    view.handleModifierEvent(0, 53);
    EXPECT_EQ(closes, view.hasKeyMonitor() ? 0 : 1);
    window->showSelection({100, 100, 400, 300});
    // The path is optional and is dereferenced below, so the test has to stop here if it was not
    // set.
    ASSERT_TRUE(view.dimView()->path);
    // The dimming leaves the selection out as a hole: (300, 250) lies within the 400 x 300 area
    // that begins at (100, 100), and (50, 50) lies outside it.
    EXPECT_FALSE(view.dimView()->path->contains(QPointF(300, 250)));
    EXPECT_TRUE(view.dimView()->path->contains(QPointF(50, 50)));
    saveScreenshot(*window, "cropper-preview");
    // The test holds a plain pointer and onClose only counted, so the window still exists and is
    // deleted by hand.
    delete window;
}

// The start button names the start/stop hot key as the user set it, and none once cleared.
TEST(CropInfoViewTest, TheStartButtonNamesTheCurrentStartStopHotKey) {
    auto& library = ShortcutLibrary::shared();
    // The library is shared by the whole process, and the lookup put in below refers to locals of
    // this test. The saved one has to go back before they are gone, or a later view would call
    // into dead variables.
    const auto saved = library.keys;
    std::string current = "Ctrl+Shift+R";
    std::string asked;
    library.keys = [&](const std::string& name) {
        asked = name;
        return current;
    };
    // Each check builds a new view, so the text comes from the keys as they are at that moment.
    EXPECT_EQ(CropInfoView().startRecordingButton()->text(), "Start Recording(Ctrl+Shift+R)");
    EXPECT_EQ(asked, ShortcutName::startStopRecording);
    current.clear();
    // With no keys the brackets go as well, instead of standing empty.
    EXPECT_EQ(CropInfoView().startRecordingButton()->text(), "Start Recording");
    library.keys = saved;
}

// The line under the button names the key that moves the selection on this desktop.
TEST(CropInfoViewTest, TheHintNamesTheKeyThatMovesTheSelectionHere) {
    CropInfoView info;
    EXPECT_EQ(info.infoLabel()->contentString.toStdString(), "Hold down Super key and drag the selection");
    // The font is optional and dereferenced in the next line.
    ASSERT_TRUE(info.infoLabel()->font);
    const QFontMetrics metrics(*info.infoLabel()->font);
    // Measured with the label's own font, since another one would give a width that says nothing
    // about whether the text is cut off.
    EXPECT_LE(metrics.horizontalAdvance(info.infoLabel()->contentString), info.infoLabel()->width())
        << "the whole text fits";
    saveScreenshot(info, "cropper-info-panel");
}

TEST(CountdownWindowTest, OnlyTheRingAndTheNumberTakeThePointer) {
    CountdownWindow window(std::nullopt);
    EXPECT_EQ(window.level(), platform::WindowLevel::countdown);
    window.show();
    auto* view = window.countDownView();
    EXPECT_EQ(view->countDownLabel->text(), "3");
    EXPECT_EQ(view->circleView()->size(), QSize(150, 150));
    EXPECT_EQ(view->circleView()->geometry().center(), window.rect().center());
    saveScreenshot(window, "countdown-3");

    EXPECT_EQ(window.inputMode(), platform::InputMode::passAllBut);
    const QRegion region = platform::inputRegion(&window);
    EXPECT_TRUE(region.contains(window.rect().center()));
    // The ring is 150 across, so its radius is 75: 70 points from the centre is inside it and 80
    // is outside.
    EXPECT_TRUE(region.contains(window.rect().center() + QPoint(70, 0)));
    EXPECT_FALSE(region.contains(window.rect().center() + QPoint(80, 0)));
    EXPECT_FALSE(region.contains(QPoint(10, 10)));

    window.setCount("2");
    EXPECT_EQ(view->countDownLabel->text(), "2");
    // Digits differ in width, so the label has to be centred again for each new text.
    EXPECT_EQ(view->countDownLabel->geometry().center(), window.rect().center());
}

// Asks for every click in its constructor, the opposite of what the test expects, to show that
// make applies its own settings after construction and that they win.
class EmphasisWindow : public ClearWindow {
public:
    EmphasisWindow() { setInputMode(platform::InputMode::takeAll); } // overridden by make
};

TEST(ClearWindowTest, SubclassesEndAtTheClearLevelPassingEveryClick) {
    std::unique_ptr<EmphasisWindow> window(ClearWindow::make<EmphasisWindow>(std::nullopt));
    EXPECT_EQ(window->level(), platform::WindowLevel::clearOverlay);
    EXPECT_EQ(window->inputMode(), platform::InputMode::passAll);
    // Passing everything means an empty region, not a missing one.
    EXPECT_TRUE(platform::inputRegion(window.get()).isEmpty());
    // Guards the next line, which dereferences the screen.
    ASSERT_TRUE(window->overlayScreen());
    EXPECT_EQ(window->geometry(), window->overlayScreen()->geometry());
}

TEST(HintBubbleTest, DrawsItsTextInsideThePaddingAndTakesNoClicks) {
    auto* bubble = platform::makeView<MarkupToolShortcutsInfoView>();
    // The bubble has no parent to delete it, so this pointer does.
    std::unique_ptr<QWidget> owner(bubble);
    EXPECT_EQ(bubble->backgroundColor(), MarkupToolShortcutsInfoView::overlayBackgroundColor());
    EXPECT_EQ(bubble->roundedCorners, 12u);
    bubble->resize(200, 35);
    // The padding is 10 above and 10 below, so 15 of the 35 points are left for the text; across,
    // it has the full width.
    EXPECT_EQ(bubble->textRect(), QRectF(0, 10, 200, 15));
    EXPECT_TRUE(bubble->testAttribute(Qt::WA_TransparentForMouseEvents));

    bubble->contentString = "ignored";
    bubble->attributedContentString = AttributedText{{"Esc", std::nullopt}, {" to close", std::nullopt}};
    const QSizeF size = bubble->textSize("Esc to close");
    EXPECT_GT(size.width(), 0);
    EXPECT_LE(size.width(), 200);
    // Text sizes are fractional, so they are rounded up to keep the last part from being cut off;
    // the 20 added to the height is the padding above and below.
    bubble->resize(qCeil(size.width()) + 20, qCeil(size.height()) + 20);
    saveScreenshot(*bubble, "hint-bubble");
}

} // namespace
} // namespace ov::test
