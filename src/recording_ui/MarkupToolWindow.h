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

// The see-through window over the recording's display (level 1002, above the drawing layers)
// that holds the markup tool bar in its bottom-right corner, the hint bubble above the bar and
// the pen's palette. Only the bar and the palette take the pointer; every other click goes to
// what is under the window.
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
    bool isHintHidePending() const { return timer_.isActive(); }

    // Moves the bar under (else over) the recorded area (device pixels of the display, origin
    // at its top-left), or leaves it in the corner when neither fits.
    void positionInWindow(const platform::PixelRect& captureRect);

    void showShortcutsInfoView(const QString& hint);
    void hideShortcutsView(bool immediately);
    void showColorPalatteView();
    void hideColorPalatteView();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    MarkupToolWindow();
    void configureAudioOnly();
    void layoutViews();
    void updateInputRegion();

    MarkupToolView* markupToolView_;
    MarkupToolShortcutsInfoView* shortcutsInfoView_;
    QPointer<ColorPalatteView> colorPalatteView_;
    QTimer timer_;
    qreal bubbleWidth_ = bubbleWidth;
    qreal bubbleGap_ = 0;
};

} // namespace ov
