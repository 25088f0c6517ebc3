/*
 * Draws the track in paintEvent and moves a child image view, the knob, over it. A change of state
 * goes from setIsSelected through updateToggle to applyToggleState, which either slides the knob
 * or places it at once. toggleAnimation_ is set during a slide, and while it is set the slide
 * alone decides the knob's geometry: resizeEvent and recenterToggle leave it be. When the slide
 * finishes, recenterToggle puts the knob where the current size wants it.
 */
#include "foundation/controls/SwitchView.h"

#include "Tessakit/FoundationHelpers.h"
#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"
#include "foundation/controls/ImageTint.h"
#include "platform/ui/ImageAssets.h"

#include <QPainter>

#include <numbers>

namespace ov {

SwitchView::SwitchView(QWidget* parent)
    : BaseNSControl(parent),
      switchUnSelectedImage(tinted(platform::namedImage("chevron.left"), NSColor::switchTintColor())),
      switchSelectedImage(tinted(platform::namedImage("chevron.left"), Qt::white)) {}

platform::ImageView* SwitchView::toggleCircleView() {
    if (!toggleCircleView_) {
        toggleCircleView_ = platform::makeView<platform::ImageView>(this);
        toggleCircleView_->setImage(switchSelectedImage);
        toggleCircleView_->setImageScaling(platform::ImageScaling::proportionallyDown);
        // Clicks on the knob go through to the switch beneath it.
        toggleCircleView_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // applyToggleState uses the knob's layer without a null check, so it is made together with
        // the knob.
        platform::Layer& knob = NSView::ensureLayer(*toggleCircleView_);
        knob.backgroundColor = NSColor::switchTintColor();
        // Half the height makes a circle: 20 / 2 = 10.
        knob.cornerRadius = circleSize.height() / 2;
        knob.shadow.opacity = 1;
        knob.shadow.radius = 6;
        knob.shadow.color = QColor::fromRgbF(0, 0, 0, 0.16f);
        knob.shadow.offset = QPointF(0, -3);
        toggleCircleView_->syncShadowEffect();
    }
    return toggleCircleView_;
}

platform::Layer& SwitchView::lineLayer() {
    if (!lineLayer_) {
        lineLayer_ = std::make_unique<platform::Layer>();
        lineLayer_->backgroundColor = NSColor::switchFillColor();
        lineLayer_->cornerRadius = lineSize.height() / 2;
    }
    return *lineLayer_;
}

void SwitchView::setupView() {
    setEnabled(true);
    ensureLayer();
    lineLayer();
    toggleCircleView()->show();
    // The knob starts in the off look, where it stands.
    applyToggleState(false);
}

// Centres the track in the view. In a view of 60 by 30, the default 36 by 13 track starts at x =
// 12 and y = 8.5.
QRectF SwitchView::trackFrame() const {
    return QRectF((width() - lineSize.width()) / 2, (height() - lineSize.height()) / 2, lineSize.width(),
                  lineSize.height());
}

QRectF SwitchView::knobFrame() const {
    const QRectF track = trackFrame();
    // In that 60 by 30 view the track spans x from 12 to 48, so the knob stands at 12 when off and
    // at 48 - 20 = 28 when on.
    const qreal x = isSelected() ? track.right() - circleSize.width() : track.left();
    return QRectF(x, height() / 2.0 - circleSize.height() / 2, circleSize.width(), circleSize.height());
}

void SwitchView::setIsSelected(bool selected) {
    // The base class takes the new state first, because the steps in updateToggle read it back
    // through isSelected().
    BaseNSControl::setIsSelected(selected);
    updateToggle();
}

void SwitchView::updateToggle() {
    if (isAnimated) {
        applyToggleState(true);
    } else {
        applyToggleState(false);
        // The view may be gone when the delayed call runs, so the call holds it weakly.
        QPointer<SwitchView> self(this);
        Tessakit::performAfterDelay(
            [self] {
                if (self) self->recenterToggle();
            },
            0);
    }
    isAnimated = true; // clearing it affects only the next change
}

void SwitchView::applyToggleState(bool animated) {
    platform::ImageView* knob = toggleCircleView();
    platform::Layer& layer = *knob->layer();
    const bool on = isSelected();
    // Half a turn makes the left-pointing chevron point right when the switch is on.
    const qreal rotation = on ? -std::numbers::pi : 0;
    const QColor background = on ? NSColor::switchTintColor() : QColor(Qt::white);
    const QRect target = knobFrame().toRect();
    // A slide stopped midway does not emit finished, so its own clean-up would not run; it is
    // deleted here instead.
    if (toggleAnimation_) {
        toggleAnimation_->stop();
        toggleAnimation_->deleteLater();
    }
    if (animated) {
        // Both start values are read before the layer gets its final ones further down, so a
        // change made during a running turn goes on from what shows.
        const qreal fromRotation = layer.presentation<qreal>("transform.rotation.z", layer.rotation);
        const QColor fromBackground =
            layer.presentation<QColor>("backgroundColor", layer.backgroundColor.value_or(Qt::white));
        layer.addAnimation("toggleRotation", "transform.rotation.z",
                           platform::makeBasicAnimation(fromRotation, rotation, toggleDurationMs));
        layer.addAnimation("toggleBackground", "backgroundColor",
                           platform::makeBasicAnimation(fromBackground, background, toggleDurationMs));
        // Starting from the present geometry lets the knob turn back midway without jumping to an
        // end.
        auto* slide = platform::makeBasicAnimation(QRectF(knob->geometry()), QRectF(target), toggleDurationMs);
        slide->setParent(this);
        connect(slide, &QVariantAnimation::valueChanged, knob,
                [knob](const QVariant& frame) { knob->setGeometry(frame.toRectF().toRect()); });
        connect(slide, &QVariantAnimation::finished, this, [this, slide] {
            slide->deleteLater();
            // A newer slide may have taken the place of this one; only its own entry is cleared.
            // This comes before recenterToggle, which places the knob only when no slide is
            // recorded.
            if (toggleAnimation_ == slide) {
                toggleAnimation_ = nullptr;
            }
            recenterToggle();
        });
        toggleAnimation_ = slide;
        slide->start();
    } else {
        // Turns left over from an earlier animated change are removed, so that the values set
        // below show at once.
        layer.removeAnimation("toggleRotation");
        layer.removeAnimation("toggleBackground");
        knob->setGeometry(target);
    }
    // The final values are set in both cases. During an animated change they are what remains once
    // the animations end.
    layer.rotation = rotation;
    layer.backgroundColor = background;
    layer.shadow.offset = QPointF(0, on ? 3 : -3);
    knob->syncShadowEffect();
    knob->setImage(on ? switchSelectedImage : switchUnSelectedImage);
}

void SwitchView::recenterToggle() {
    // The half turn stays about the knob's centre once its frame has moved.
    platform::ImageView* knob = toggleCircleView();
    knob->layer()->rotation = isSelected() ? -std::numbers::pi : 0;
    if (!toggleAnimation_) {
        knob->setGeometry(knobFrame().toRect());
    }
    knob->update();
}

void SwitchView::resizeEvent(QResizeEvent* event) {
    BaseNSControl::resizeEvent(event);
    // During a slide the new size is picked up at its end, by recenterToggle.
    if (!toggleAnimation_) {
        toggleCircleView()->setGeometry(knobFrame().toRect());
    }
}

void SwitchView::paintEvent(QPaintEvent* event) {
    BaseNSControl::paintEvent(event);
    QPainter painter(this);
    platform::paintLayer(painter, lineLayer(), trackFrame());
}

} // namespace ov
