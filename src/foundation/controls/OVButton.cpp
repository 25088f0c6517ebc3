/*
 * Puts an attributed title and a fading hover overlay on a push button, along with a button filled
 * by an orange gradient and one that insets its content. The title setters store their value and
 * rebuild the attributed title. Enter and leave events fade the overlay once tracking is on, and
 * the paint hooks draw the gradient under the content and the overlay over it. Both layers are
 * made on first use and ask for a repaint through onChange.
 */
#include "foundation/controls/OVButton.h"

#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"

#include <QPainter>

namespace ov {

OVButton::OVButton(QWidget* parent) : PushButton(parent) {
    titleFont_.setPixelSize(13);
    titleFont_.setBold(true);
    setCursor(Qt::PointingHandCursor); // always, also while disabled
}

void OVButton::setTitleColor(const QColor& color) {
    titleColor_ = color;
    updateAttributedTitle();
}

void OVButton::setTitleFont(const QFont& font) {
    titleFont_ = font;
    updateAttributedTitle();
}

void OVButton::updateAttributedTitle() { setAttributedTitle(AttributedTitle{text(), titleColor_, titleFont_}); }

// The overlay gets the same radius as the button's own layer, or its corners would show outside
// the rounding. alphaLayer() makes the overlay here if it does not exist yet.
void OVButton::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    NSView::ensureLayer(*this);
    alphaLayer().cornerRadius = radius;
    layer()->cornerRadius = radius;
    update();
}

platform::Layer& OVButton::alphaLayer() {
    if (!alphaLayer_) {
        alphaLayer_ = std::make_unique<platform::Layer>();
        // alphaLayerAlpha is read just here, so set it before the first call; the fades move the
        // layer's opacity and leave this colour alone.
        alphaLayer_->backgroundColor = QColor::fromRgbF(0, 0, 0, float(alphaLayerAlpha));
        alphaLayer_->opacity = 0;
        alphaLayer_->onChange = [this] { update(); };
    }
    return *alphaLayer_;
}

void OVButton::awakeFromNib() {
    if (canAllowAlphaLayerAnimation) {
        addTrackingArea();
    }
}

void OVButton::addTrackingArea() {
    hasTrackingArea_ = true;
    setAttribute(Qt::WA_Hover, true);
}

void OVButton::fadeInAlphaLayer() {
    platform::Layer& overlay = alphaLayer();
    if (!alphaLayerInTree_) {
        // It joins the picture now, with the frame the button has at this moment.
        alphaLayerInTree_ = true;
        overlay.frame = QRectF(rect());
        overlay.cornerRadius = cornerRadius_;
    }
    overlay.opacity = 1;
    overlay.addAnimation("fade_in_animation", "opacity", platform::makeBasicAnimation(0.0, 1.0, fadeDurationMs));
}

void OVButton::fadeOutAlphaLayer() {
    platform::Layer& overlay = alphaLayer();
    // The fade-in comes off first, so that two animations do not drive the opacity at once.
    overlay.removeAnimation("fade_in_animation");
    overlay.opacity = 0;
    overlay.addAnimation("fade_out_animation", "opacity", platform::makeBasicAnimation(1.0, 0.0, fadeDurationMs));
}

void OVButton::enterEvent(QEnterEvent* event) {
    PushButton::enterEvent(event);
    if (hasTrackingArea_) {
        fadeInAlphaLayer();
    }
}

void OVButton::leaveEvent(QEvent* event) {
    PushButton::leaveEvent(event);
    if (hasTrackingArea_) {
        fadeOutAlphaLayer();
    }
}

void OVButton::paintOverContent(QPainter& painter) {
    // The flag is set in fadeInAlphaLayer after the layer is made, so the pointer is not null
    // here.
    if (alphaLayerInTree_) {
        platform::paintLayer(painter, *alphaLayer_, alphaLayer_->frame);
    }
}

std::unique_ptr<platform::Layer> makeOrangeGradientLayer(QWidget& owner, qreal cornerRadius,
                                                         std::vector<qreal> locations) {
    auto layer = std::make_unique<platform::Layer>();
    platform::LayerGradient gradient;
    gradient.colors = {NSColor::orangeLeft(), NSColor::orangeRight()};
    gradient.locations = std::move(locations);
    gradient.startPoint = {0, 0.5};
    gradient.endPoint = {1, 0.5};
    layer->gradient = gradient;
    layer->cornerRadius = cornerRadius;
    // The layer keeps a bare pointer to the owner and must not outlive it.
    QWidget* target = &owner;
    layer->onChange = [target] { target->update(); };
    return layer;
}

NSGradientButton::NSGradientButton(QWidget* parent) : OVButton(parent) {}

platform::Layer& NSGradientButton::gradientLayer() {
    if (!gradientLayer_) {
        // The radius is copied at creation, so set the corner radius before the first use.
        gradientLayer_ = makeOrangeGradientLayer(*this, cornerRadius());
    }
    return *gradientLayer_;
}

void NSGradientButton::awakeFromNib() {
    // Must come before the base call, which reads it to decide whether to install hover tracking.
    canAllowAlphaLayerAnimation = true;
    OVButton::awakeFromNib();
    alphaLayerPosition = 1; // the overlay sits above the gradient
    NSView::ensureLayer(*this);
    gradientInstalled_ = true;
    gradientLayer().frame = QRectF(rect());
    update();
}

void NSGradientButton::paintUnderContent(QPainter& painter) {
    if (gradientInstalled_) {
        platform::paintLayer(painter, *gradientLayer_, gradientLayer_->frame);
    }
}

void NSButtonWithImageSpacing::setVerticalImagePadding(qreal padding) {
    verticalImagePadding_ = padding;
    update();
}

void NSButtonWithImageSpacing::setHorizontalImagePadding(qreal padding) {
    horizontalImagePadding_ = padding;
    update();
}

QRectF NSButtonWithImageSpacing::contentRect() const {
    // With paddings of 8 across and 4 down, a 100 x 30 button gives a rectangle at (8, 4) of 84 x
    // 22.
    return QRectF(rect()).adjusted(horizontalImagePadding_, verticalImagePadding_, -horizontalImagePadding_,
                                   -verticalImagePadding_);
}

} // namespace ov
