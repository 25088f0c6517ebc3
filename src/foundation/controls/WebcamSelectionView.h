#pragma once

#include "foundation/RecordingSettings.h"
#include "foundation/controls/BaseNSControl.h"

#include <QColor>
#include <QRectF>

namespace ov {

// The tile of one corner choice of the webcam bubble: a rounded frame with a dot in the corner it
// stands for, in the accent colour when selected. A press and release on an enabled tile toggles
// `isSelected` and sends its actions; a disabled tile ignores presses, shows no pointing hand and
// draws its colours at alpha 0.4. The settings pane lays out one per corner and keeps exactly one
// selected. Make it with makeView.
class WebcamSelectionView : public BaseNSControl {
    Q_OBJECT
public:
    static QColor defaultSelectedItemColor(); // 244, 122, 88
    static constexpr qreal frameCornerRadius = 4;

    explicit WebcamSelectionView(QWidget* parent = nullptr);
    void setupView() override;

    // The corner as its raw value 0-3 (other values leave the corner as it was).
    int position() const { return position_; }
    void setPosition(int raw);
    WebcamPosition webcamPosition() const { return _position; }

    qreal positionCirlceSize() const { return positionCirlceSize_; }
    void setPositionCirlceSize(qreal size);
    qreal borderWidth() const { return borderWidth_; }
    void setBorderWidth(qreal width);
    const QColor& selectedItemColor() const { return selectedItemColor_; }
    void setSelectedItemColor(const QColor& color);
    const QColor& unSelectedBorderColor() const { return unSelectedBorderColor_; }
    void setUnSelectedBorderColor(const QColor& color);
    const QColor& unSelectedPositionColor() const { return unSelectedPositionColor_; }
    void setUnSelectedPositionColor(const QColor& color);

    void setIsSelected(bool selected) override;
    void setIsEnabled(bool enabled) override;
    void resetCursorRects();

    // The dot in a tile of `size`, with y up from the tile's bottom-left corner: `circle` wide,
    // `border` + 2 from the two nearest edges.
    static QRectF dotFrame(QSizeF size, WebcamPosition position, qreal border, qreal circle);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int position_ = 0;
    WebcamPosition _position = WebcamPosition::bottomLeft;
    qreal positionCirlceSize_ = 8;
    qreal borderWidth_ = 1.5;
    QColor selectedItemColor_;
    QColor unSelectedBorderColor_;
    QColor unSelectedPositionColor_;
};

} // namespace ov
