#pragma once

#include "foundation/controls/BaseNSControl.h"
#include "foundation/controls/NSLabel.h"
#include "platform/ui/ImageView.h"

#include <QColor>
#include <QImage>

#include <optional>

namespace ov {

// A small bordered square with a check mark and a text label beside it. A click on an enabled
// check box toggles `isSelected` and then sends the registered actions. Four looks: selected or
// not, enabled or not (the disabled look at full opacity when `isDisabled`).
class Checkbox : public BaseNSControl {
    Q_OBJECT
public:
    explicit Checkbox(QWidget* parent = nullptr);

    void setupView() override;
    void setIsSelected(bool selected) override;
    void setIsEnabled(bool enabled) override;

    platform::View* imageViewContainerView() const { return imageViewContainerView_; }
    platform::ImageView* imageView() const { return imageView_; }
    NSLabel* label() const { return label_; }

    const QString& text() const { return text_; }
    void setText(const QString& text);
    qreal borderWidth() const { return borderWidth_; }
    // Applied to the check box's own layer; the square keeps the border it got at set-up.
    void setBorderWidth(qreal width);
    const QColor& borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    bool isDisabled = false; // the disabled look at full opacity; write it before disabling
    const QImage checkmarkImage;
    // Made on first use, at full or half alpha by `isDisabled` at that moment.
    const QImage& disableCheckMarkImage();

    void updateAppearance();

    // Width: the height + 8 + the text's width in the label's font; height: the height.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showMark();
    void placeContent();

    platform::View* imageViewContainerView_;
    platform::ImageView* imageView_;
    NSLabel* label_;
    QString text_;
    qreal borderWidth_ = 1.5;
    QColor borderColor_;
    std::optional<QImage> disableCheckMarkImage_;
};

} // namespace ov
