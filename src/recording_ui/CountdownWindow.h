#pragma once

#include "foundation/controls/BaseView.h"
#include "foundation/controls/NSLabel.h"
#include "platform/ui/OverlayWindow.h"

#include <QPointer>

namespace ov {

// The countdown: the screen dimmed, the seconds left in a ring in its middle. Clicks outside
// the ring and the number pass through to the windows below. Make it with makeView.
class CountdownView : public BaseView {
    Q_OBJECT
public:
    static QColor countdownColor(); // 244, 122, 88
    static constexpr int circleViewSize = 150;

    explicit CountdownView(QWidget* parent = nullptr);
    void setupView() override;

    BaseView* circleView();
    NSLabel* countDownLabel = nullptr;

    // The parts that take the pointer (the ring and the number), in this view's coordinates.
    QRegion hitRegion() const;
    // Centres the ring and the number.
    void layoutParts();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    BaseView* circleView_ = nullptr;
};

// The window of the countdown, over everything on one display (level 1050).
class CountdownWindow : public platform::OverlayWindow {
    Q_OBJECT
public:
    explicit CountdownWindow(const std::optional<platform::DisplayInfo>& display);

    CountdownView* countDownView() const { return countDownView_; }
    // Shows the seconds left.
    void setCount(const QString& text);
    // A point the ring always covers in its colour (the middle of its left edge), in window
    // coordinates: while the screen shows that colour there, the countdown is on it.
    QPoint ringMark() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Without a compositor the screen is not dimmed: the ring and the number alone show.
    void shapedChanged() override;

private:
    void updateInputRegion();
    CountdownView* countDownView_;
};

} // namespace ov
