#pragma once

#include "platform/PixelRect.h"
#include "platform/ui/OverlayWindow.h"
#include "recording_ui/ColorPalatteView.h"

#include <QPointer>
#include <QTimer>

#include <optional>

namespace ov {

class MarkupToolShortcutsInfoView;
class MarkupToolView;
class TimerView;

// The see-through window over the recording's display (level 1002, above the drawing layers)
// that holds the markup tool bar in its bottom-right corner, the hint bubble above the bar, the
// pen's palette and the elapsed-time badge left of the bar (in the corner itself when the tools
// are off: the window then shows the badge alone). Only the bar and the palette take the
// pointer; every other click, also on the badge, goes to what is under the window.
class MarkupToolWindow final : public platform::OverlayWindow {
    Q_OBJECT
public:
    static constexpr int hintHideDelayMs = 500;
    static constexpr qreal bubbleWidth = 300;
    static constexpr qreal audioOnlyBubbleWidth = 200;

    // The window for a display (the primary one for none), neither shown nor kept anywhere;
    // `audioOnly`: the microphone-only set and its narrower bubble.
    static MarkupToolWindow* make(const std::optional<platform::DisplayInfo>& display, bool audioOnly = false);

    MarkupToolView* markupToolView() const { return markupToolView_; }
    MarkupToolShortcutsInfoView* shortcutsInfoView() const { return shortcutsInfoView_; }
    // Null until first shown.
    ColorPalatteView* colorPalatteView() const { return colorPalatteView_; }
    // The elapsed-time badge; null when "Show timer" was off when the window was made.
    TimerView* timerView() const { return timerView_; }
    static constexpr int timerWidth = 100;
    static constexpr int timerHeight = 40;
    static constexpr int timerGap = 10;
    bool isHintHidePending() const { return timer_.isActive(); }

    // Moves the bar under (else over) the recorded area (device pixels of the display, origin
    // at its top-left), or leaves it in the corner when neither fits. From then on the user can
    // drag the bar (with its badge, bubble and palette) away from the area: a press on the bar
    // that moves further than a click is a drag, and its release clicks no button.
    void positionInWindow(const platform::PixelRect& captureRect);
    bool isMovableByWindowBackground() const { return movable_; }
    // How far the user dragged the bar from where it was placed.
    QPoint dragOffset() const { return dragOffset_; }

    void showShortcutsInfoView(const QString& hint);
    void hideShortcutsView(bool immediately);
    void showColorPalatteView();
    void hideColorPalatteView();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MarkupToolWindow();
    void configureAudioOnly();
    void layoutViews();
    void updateInputRegion();

    MarkupToolView* markupToolView_;
    MarkupToolShortcutsInfoView* shortcutsInfoView_;
    QPointer<ColorPalatteView> colorPalatteView_;
    TimerView* timerView_ = nullptr;
    QTimer timer_;
    bool movable_ = false;
    bool dragging_ = false;
    bool pressed_ = false;
    QPoint pressAt_;
    QPoint offsetAtPress_;
    QPoint dragOffset_;
    qreal bubbleWidth_ = bubbleWidth;
    qreal bubbleGap_ = 0;
};

} // namespace ov
