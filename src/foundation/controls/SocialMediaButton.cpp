/*
 * Keeps the button's settings and moves its layer's shadow in answer to the pointer. setupView
 * copies the stored border settings to the layer and gives it a clear shadow; the enter, leave,
 * press and release handlers then call animateShadow with the radius, the colour or both. The
 * setters work before setupView too, since they store the value first.
 */
#include "foundation/controls/SocialMediaButton.h"

#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"

namespace ov {

SocialMediaButton::SocialMediaButton(QWidget* parent)
    : Control(parent), textColor_(NSColor::primaryTextColor()), borderColor_(NSColor::textfieldBorderColor()) {
    font_.setPixelSize(14);
    font_.setWeight(QFont::DemiBold);
    // An alpha of 64 out of 255 is about 0.251; this sets it to 0.25.
    shadowColor.setAlphaF(0.25f);
}

void SocialMediaButton::setupView() {
    Control::setupView();
    NSView::setLayerBackgroundColor(*this, QColor(Qt::white));
    // The layer is used without a null check, so it must exist by this point.
    platform::Layer& layer = *this->layer();
    layer.cornerRadius = cornerRadius();
    layer.borderColor = borderColor_;
    layer.borderWidth = borderWidth_;
    // A clear shadow, so that the animations below have settings to change.
    layer.shadow.opacity = 1;
    layer.shadow.color = Qt::transparent;
    layer.shadow.radius = 0;
    layer.shadow.offset = QPointF(0, 0);
    syncShadowEffect();
    addTrackingRect();
    setCursor(Qt::PointingHandCursor); // always, also while disabled
}

void SocialMediaButton::setImage(const QImage& image) {
    image_ = image;
    update();
}

void SocialMediaButton::setText(std::optional<QString> text) {
    text_ = std::move(text);
    update();
}

void SocialMediaButton::setFont(const QFont& font) {
    font_ = font;
    update();
}

void SocialMediaButton::setTextColor(const QColor& color) {
    textColor_ = color;
    update();
}

void SocialMediaButton::setBorderColor(const QColor& color) {
    borderColor_ = color;
    // Without a layer the colour is only stored, and setupView applies it later.
    if (layer()) {
        layer()->borderColor = color;
        update();
    }
}

void SocialMediaButton::setBorderWidth(qreal width) {
    borderWidth_ = width;
    if (layer()) {
        layer()->borderWidth = width;
        update();
    }
}

void SocialMediaButton::setContentPadding(qreal padding) {
    contentPadding_ = padding;
    update();
}

// Animates just the settings that are given; a nullopt leaves that part of the shadow alone.
void SocialMediaButton::animateShadow(std::optional<qreal> radius, std::optional<QColor> color) {
    platform::Layer& layer = NSView::ensureLayer(*this);
    if (radius) {
        // The start value is read before the layer gets its new one. If the pointer leaves while
        // the shadow shows radius 2, it shrinks from 2 and not from the full 5.
        const qreal from = layer.presentation<qreal>("shadowRadius", layer.shadow.radius);
        layer.shadow.radius = *radius;
        layer.addAnimation({}, "shadowRadius", platform::makeBasicAnimation(from, *radius, shadowDurationMs));
    }
    if (color) {
        const QColor from = layer.presentation<QColor>("shadowColor", layer.shadow.color);
        layer.shadow.color = *color;
        layer.addAnimation({}, "shadowColor", platform::makeBasicAnimation(from, *color, shadowDurationMs));
    }
    syncShadowEffect();
}

void SocialMediaButton::enterEvent(QEnterEvent* event) {
    Control::enterEvent(event);
    if (isEnabled()) {
        animateShadow(shadowRadius, shadowColor);
    }
}

void SocialMediaButton::leaveEvent(QEvent* event) {
    Control::leaveEvent(event);
    if (isEnabled()) {
        // Qt::transparent is black at alpha 0, so with the default black shadow only the alpha
        // changes.
        animateShadow(0.0, QColor(Qt::transparent));
    }
}

void SocialMediaButton::mousePressEvent(QMouseEvent* event) {
    Control::mousePressEvent(event);
    if (isEnabled()) {
        // The colour stays as it is, so the release has only the radius to bring back.
        animateShadow(0.0, std::nullopt);
    }
}

void SocialMediaButton::mouseReleaseEvent(QMouseEvent* event) {
    Control::mouseReleaseEvent(event);
    animateShadow(shadowRadius, std::nullopt);
}

} // namespace ov
