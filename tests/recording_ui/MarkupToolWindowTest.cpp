/*
 * Drives the tool bar window with its real widgets: hover events, mouse clicks and posted
 * notifications go in, and geometry, visibility and the window's input region are checked. The
 * shared preferences decide whether a window gets its bar and time badge, so a test sets them
 * before it builds the window. Much of the checking concerns the input region, which has to follow
 * the bar and palette as they appear, move and shrink, because clicks elsewhere belong to the
 * windows below. Pictures of the corner are saved along the way when a directory for them is set.
 */
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "foundation/controls/ImageButton.h"
#include "recording_ui/ColorPalatteView.h"
#include "recording_ui/MarkupToolShortcutsInfoView.h"
#include "recording_ui/MarkupToolView.h"
#include "recording_ui/MarkupToolWindow.h"
#include "recording_ui/SketchLayer.h"
#include "recording_ui/TimerView.h"
#include "support/TestSupport.h"

#include <QEnterEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

// The window's bottom-right corner as a picture: the bar, its bubble and palette over grey.
void saveCorner(MarkupToolWindow& window, const std::string& name) {
    const auto dir = screenshotDir();
    // Without a directory no picture is drawn, and the tests check the same things either way.
    if (dir.empty()) {
        return;
    }
    const QRect area(window.width() - 520, window.height() - 360, 520, 360);
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 205, 210));
    QPainter painter(&image);
    // DrawChildren alone leaves out the window's own background, so the grey fill stays visible
    // behind the bar. The top left of the region lands at the origin of the image.
    window.render(&painter, {}, QRegion(area), QWidget::DrawChildren);
    painter.end();
    image.save(QString::fromStdString((dir / (name + ".png")).string()));
}

// Sends the enter or leave event straight to the widget, so hovering does not depend on where the
// real pointer is. Delivery is synchronous: the event can live on the stack, and its effects are
// there when the call returns.
void hover(QWidget* widget, bool enter) {
    if (enter) {
        QEnterEvent event(QPointF(5, 5), widget->mapTo(widget->window(), QPointF(5, 5)),
                          widget->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(widget, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }
}

class MarkupToolWindowTest : public ::testing::Test {
protected:
    // The preferences outlive a single test, and the time badge test switches the bar off for one
    // of its cases, so the bar is switched on again before each test.
    void SetUp() override { PreferenceManager::shared().advancedPreferences.showMarkupTools = true; }
    std::unique_ptr<MarkupToolWindow> make(bool audioOnly = false) {
        std::unique_ptr<MarkupToolWindow> window(MarkupToolWindow::make(std::nullopt, audioOnly));
        window->show();
        return window;
    }
    // The expected place of a 40 point high bar, measured from the bottom right. In a 1920 x 1080
    // window a width of 360 and an inset of 10 give x = 1550 and y = 1030.
    static QRect cornerRect(const QWidget& window, int width, int inset) {
        return QRect(window.width() - inset - width, window.height() - inset - 40, width, 40);
    }
};

TEST_F(MarkupToolWindowTest, TheBarSitsInTheCornerAndOnlyItTakesThePointer) {
    auto window = make();
    auto* bar = window->markupToolView();
    EXPECT_EQ(window->level(), 1002);
    EXPECT_EQ(bar->geometry(), cornerRect(*window, 360, 10));
    EXPECT_EQ(bar->shownButtons().size(), 9u);
    EXPECT_EQ(window->inputMode(), platform::InputMode::passAllBut);
    // With passAllBut only this region takes the pointer. A larger one would swallow clicks meant
    // for the windows below, a smaller one would leave dead spots on the bar.
    EXPECT_EQ(platform::inputRegion(window.get()), QRegion(bar->geometry()));
    saveCorner(*window, "markup-toolbar");

    // Hovering a button shows its hint over the bar; leaving hides it half a second later.
    hover(bar->button(ToolItem::highlight), true);
    auto* bubble = window->shortcutsInfoView();
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_EQ(bubble->contentString, bar->model().tools()[4].shortcutsString);
    EXPECT_EQ(bubble->width(), 300);
    // QRect's bottom is its last row inside, so the 1 gives the real edge: the bubble touches the
    // bar without a gap.
    EXPECT_EQ(bubble->geometry().bottom() + 1, bar->geometry().top());
    EXPECT_EQ(bubble->geometry().center().x(), bar->geometry().center().x());
    // Kept in a number because the same bubble is resized for the next hint.
    const int penHeight = bubble->height();
    saveCorner(*window, "markup-toolbar-hint");
    // Leaving the pen starts the delayed hide and entering the next button has to cancel it, or
    // the old delay would take down the new hint.
    hover(bar->button(ToolItem::highlight), false);
    hover(bar->button(ToolItem::stop), true);
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_FALSE(window->isHintHidePending());
    EXPECT_LT(bubble->height(), penHeight); // one line
    hover(bar->button(ToolItem::stop), false);
    EXPECT_TRUE(window->isHintHidePending());
    EXPECT_TRUE(waitUntil([&] { return !bubble->isVisible(); }, 2s));
}

TEST_F(MarkupToolWindowTest, ThePenShowsThePaletteWhichTakesClicksAndFollowsTheColourKeys) {
    auto window = make();
    auto* bar = window->markupToolView();
    // Opens a hint first, so that the palette has something to replace.
    hover(bar->button(ToolItem::stop), true);
    post(NotificationName::sketchWindow);
    auto* palette = window->colorPalatteView();
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(palette->isVisible());
    EXPECT_FALSE(window->shortcutsInfoView()->isVisible()); // never both
    EXPECT_TRUE(bar->button(ToolItem::highlight)->isFocused);
    EXPECT_EQ(palette->size(), QSize(225, 45));
    EXPECT_EQ(palette->geometry().bottom() + 1, bar->geometry().top());
    // The palette joins the region while it shows; otherwise clicks on its swatches would fall
    // through to the window below.
    EXPECT_EQ(platform::inputRegion(window.get()), QRegion(bar->geometry()) + palette->geometry());

    int changes = 0;
    QColor picked;
    palette->colorChanged = [&](const QColor& c) {
        ++changes;
        picked = c;
    };
    QTest::mouseClick(palette->swatches()[0], Qt::LeftButton);
    EXPECT_EQ(changes, 0); // already selected
    QTest::mouseClick(palette->swatches()[3], Qt::LeftButton);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(picked.rgba(), qRgba(255, 154, 68, 255));
    // Three steps right from the swatch at index 3 arrive at tag 0, so a step past the last colour
    // starts again at the first. These steps do not go through colorChanged: the count below stays
    // at 1.
    post(NotificationName::changeColorRight);
    post(NotificationName::changeColorRight);
    post(NotificationName::changeColorRight);
    EXPECT_EQ(palette->selectedColorControl()->tag, 0); // wrapped
    EXPECT_EQ(changes, 1);
    saveCorner(*window, "markup-palette");

    // The torch takes over from the pen, which has to remove the palette from the screen and from
    // the input region together.
    post(NotificationName::torchWindow);
    EXPECT_FALSE(palette->isVisible());
    EXPECT_FALSE(bar->button(ToolItem::highlight)->isFocused);
    EXPECT_TRUE(bar->button(ToolItem::torch)->isFocused);
    EXPECT_EQ(platform::inputRegion(window.get()), QRegion(bar->geometry()));
    post(NotificationName::torchWindow); // off again for the next tests
}

TEST_F(MarkupToolWindowTest, TheCloseButtonCollapsesTheBarIntoOneRoundButtonAndBack) {
    auto window = make();
    auto* bar = window->markupToolView();
    const QRect full = bar->geometry();
    // The click posts the same notification that is posted by hand further down, so one message
    // both collapses and expands, depending on the current state.
    QTest::mouseClick(bar->button(ToolItem::close), Qt::LeftButton);
    // Geometry, corner radius and isExpanded have their final values only after the animation, so
    // the checks below mean nothing if it is still running.
    ASSERT_TRUE(waitUntil([&] { return !bar->isAnimating(); }, 3s));
    EXPECT_EQ(bar->geometry(), cornerRect(*window, 40, 10));
    EXPECT_EQ(bar->cornerRadius(), 20);
    EXPECT_FALSE(bar->model().isExpanded);
    // The region shrinks with the bar, so clicks where the other buttons used to be now pass.
    EXPECT_EQ(platform::inputRegion(window.get()), QRegion(bar->geometry()));
    // Only the close button, now an ellipsis, shows.
    EXPECT_EQ(bar->button(ToolItem::close)->geometry(), QRect(0, 0, 40, 40));
    saveCorner(*window, "markup-toolbar-collapsed");

    post(NotificationName::hideMarkupTool);
    ASSERT_TRUE(waitUntil([&] { return !bar->isAnimating(); }, 3s));
    EXPECT_EQ(bar->geometry(), full);
    EXPECT_EQ(bar->cornerRadius(), 5);
    EXPECT_TRUE(bar->model().isExpanded);
}

TEST_F(MarkupToolWindowTest, TheMicrophoneOnlyBarHasFourButtonsAndANarrowRoundedBubble) {
    auto window = make(true);
    auto* bar = window->markupToolView();
    EXPECT_EQ(bar->geometry(), cornerRect(*window, 160, 30));
    EXPECT_EQ(bar->shownButtons().size(), 4u);
    // A tool outside the shown set has no button, so callers have to expect null here.
    EXPECT_EQ(bar->button(ToolItem::highlight), nullptr);
    hover(bar->button(ToolItem::pauseOrResume), true);
    auto* bubble = window->shortcutsInfoView();
    EXPECT_EQ(bubble->width(), 200);
    // Of the 11, one makes up for QRect's inclusive bottom and 10 are a real gap, unlike the wide
    // bubble, which touches its bar.
    EXPECT_EQ(bubble->geometry().bottom() + 11, bar->geometry().top());
    EXPECT_EQ(bubble->roundedCorners, 15u);
    saveCorner(*window, "markup-toolbar-audio-only");
    hover(bar->button(ToolItem::pauseOrResume), false);

    // Pause still works: twice, the button follows.
    post(NotificationName::pauseOrResumeRecording);
    EXPECT_TRUE(bar->button(ToolItem::pauseOrResume)->isFocused);
    post(NotificationName::pauseOrResumeRecording);
    EXPECT_FALSE(bar->button(ToolItem::pauseOrResume)->isFocused);
}

TEST_F(MarkupToolWindowTest, TheTimeBadgeSitsLeftOfTheBarOrAloneInTheCorner) {
    auto& advanced = PreferenceManager::shared().advancedPreferences;
    const struct {
        const char* name;
        bool tools, timer, audioOnly;
        int barWidth, inset; // the bar's, which the badge sits beside (0: the badge in the corner)
    } cases[] = {
        {"markup-timer-beside-tools", true, true, false, 360, 10},
        {"markup-timer-alone", false, true, false, 0, 10},
        {"markup-timer-microphone-only", true, true, true, 160, 30},
        {nullptr, true, false, false, 360, 10},
    };
    for (const auto& c : cases) {
        advanced.showMarkupTools = c.tools;
        advanced.showTimer = c.timer;
        // Built after the two preferences are set, because the window has to reflect this row's
        // values.
        auto window = make(c.audioOnly);
        auto* timer = window->timerView();
        ASSERT_EQ(timer != nullptr, c.timer) << c.name;
        // The row without a badge ends here. It also has no name, and a null pointer must not
        // reach saveCorner, which makes a string of it.
        if (!timer) continue;
        EXPECT_EQ(window->markupToolView()->isVisible(), c.tools) << c.name;
        // The badge's right edge. Beside the bar in a 1920 point window it is 1920 - 10 - 360 - 10
        // = 1540; alone it is 1910, because the second 10 is the gap to a bar that is not there.
        const int right = window->width() - c.inset - c.barWidth - (c.barWidth ? 10 : 0);
        EXPECT_EQ(timer->geometry(), QRect(right - 100, window->height() - c.inset - 40, 100, 40)) << c.name;
        EXPECT_TRUE(timer->isVisible()) << c.name;
        EXPECT_EQ(timer->speakerImageView()->isVisible(), c.audioOnly) << c.name;
        if (c.audioOnly) {
            EXPECT_EQ(timer->speakerImageView()->geometry(), QRect(100 - 5 - 20, 10, 20, 20)) << "at the trailing edge";
        }
        EXPECT_FALSE(platform::inputRegion(window.get()).intersects(timer->geometry())) << "clicks pass the badge";
        // 3661.5 seconds are one hour, one minute and one second; the half second is dropped from
        // the text.
        post(NotificationName::timerUpdate, 3661.5);
        EXPECT_TRUE(waitUntil([&] { return timer->timerLabel()->text() == "01:01:01"; }, 5s)) << c.name;
        saveCorner(*window, c.name);
    }
}

TEST_F(MarkupToolWindowTest, OverARecordedAreaTheBarMovesUnderIt) {
    auto window = make();
    // positionInWindow takes pixels while widget geometry is in points, so the areas below are
    // multiplied by the scale and the expected values are not.
    const qreal s = window->scale();
    const int h = window->height();
    // An area whose bottom edge is 500 points above the window's bottom.
    window->positionInWindow({int(100 * s), int((h - 900) * s), int(800 * s), int(400 * s)});
    // The area ends at h - 900 + 400 = h - 500. The bar's top lies 80 points below that and the
    // bar is 40 high, so its bottom edge is at h - 380.
    EXPECT_EQ(window->markupToolView()->geometry().bottom() + 1, h - 380);
    // A whole-screen area leaves it where it was.
    window->positionInWindow({0, 0, int(window->width() * s), int(h * s)});
    // The bar fits neither under nor over this area, and it keeps its last place rather than
    // returning to the corner.
    EXPECT_EQ(window->markupToolView()->geometry().bottom() + 1, h - 380);
}

} // namespace
} // namespace ov::test
