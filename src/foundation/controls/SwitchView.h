#pragma once

#include "foundation/controls/BaseNSControl.h"
#include "platform/ui/ImageView.h"

#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QVariantAnimation>

#include <memory>
#include <optional>

namespace ov {

// A pill-shaped track with a round knob that slides to the right end when on and to the left
// end when off, turning its chevron by half a turn. A change of `isSelected` animates unless
// `isAnimated` was cleared just before it: the flag is one-shot, true again after each change.
class SwitchView : public BaseNSControl {
    Q_OBJECT
public:
    // The length of the slide (the desktop toolkit's default animation duration).
    static constexpr int toggleDurationMs = 250;

    explicit SwitchView(QWidget* parent = nullptr);

    void setupView() override;
    void setIsSelected(bool selected) override;

    QSizeF lineSize{36, 13};
    QSizeF circleSize{20, 20};
    std::optional<QSizeF> minimumSize; // not used by the switch
    // The knob, made on first use.
    platform::ImageView* toggleCircleView();
    // The track, made on first use.
    platform::Layer& lineLayer();
    bool isAnimated = true;
    const QImage switchUnSelectedImage;
    const QImage switchSelectedImage;

    // The knob's resting frame for the current state.
    QRectF knobFrame() const;
    QRectF trackFrame() const;
    bool isToggleAnimating() const { return toggleAnimation_ != nullptr; }

    void recenterToggle();
    void applyToggleState(bool animated);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateToggle();

    platform::ImageView* toggleCircleView_ = nullptr;
    std::unique_ptr<platform::Layer> lineLayer_;
    QPointer<QVariantAnimation> toggleAnimation_;
};

} // namespace ov
