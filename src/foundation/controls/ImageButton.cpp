/*
 * Builds three kinds of button on Button: one with an image, one whose image is tinted and scaled
 * under the pointer, and one painted with a gradient. The image buttons keep the untinted image
 * and derive what is shown from it. The layout works with copies of the public type and spacing,
 * taken at set-up and when the button is shown or gets a new parent. Animated changes write the
 * final value to the layer and let an animation run towards it from the value on screen.
 */
#include "foundation/controls/ImageButton.h"

#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"
#include "foundation/controls/ImageTint.h"
#include "foundation/controls/OVButton.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace ov {

// ImageButton

ImageButton::ImageButton(QWidget* parent) : Button(parent) {}

platform::ImageView* ImageButton::imageView() {
    if (!imageView_) {
        imageView_ = platform::makeView<platform::ImageView>(this);
        imageView_->setImageScaling(platform::ImageScaling::proportionallyUpOrDown);
        imageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return imageView_;
}

void ImageButton::setupView() {
    ensureLayer();
    setCanAllowAlphaAnimation(true);
    alphaLayer().backgroundColor = QColor::fromRgbF(0, 0, 0, float(restShade));
    Button::setupView();
    imageView()->show();
    // The layout reads these copies, so a later write to `buttonType` or `spacing` takes effect at
    // the next show or change of parent.
    appliedType_ = buttonType;
    appliedSpacing_ = spacing;
    if (appliedType_ == ButtonType::both) {
        QFont font = titleLabel()->font();
        font.setFamily(QStringLiteral("Helvetica Neue"));
        font.setPixelSize(14);
        titleLabel()->setFont(font);
        // The offset is negative and ceil rounds it towards zero: a descent of 3.4 gives -3.
        setTitleVerticalOffset(std::ceil(-QFontMetricsF(font).descent()));
        setPreferredCursor(QCursor(Qt::PointingHandCursor));
    }
    placeTitleLabel();
}

void ImageButton::makeTitleLabelConstraints() {
    if (appliedType_ == ButtonType::both) {
        Button::makeTitleLabelConstraints();
    }
}

void ImageButton::placeTitleLabel() {
    if (appliedType_ == ButtonType::imageOnly) {
        titleLabel()->hide();
    } else {
        titleLabel()->show();
        Button::placeTitleLabel();
    }
    // Comes last because the image's place depends on where the title ended up.
    placeImageView();
}

// An image of 16 by 16 alone in a button of 100 by 40 goes to 42, 12. Beside a title that starts
// at 50, with a spacing of 6, it starts at 28. Nothing is placed until the image view has been
// made.
void ImageButton::placeImageView() {
    if (!imageView_) {
        return;
    }
    const QSizeF own = imageView_->imagePointSize();
    QRectF frame;
    if (appliedType_ == ButtonType::imageOnly) {
        frame = QRectF(QPointF(width() / 2.0 - own.width() / 2, height() / 2.0 - own.height() / 2), own);
    } else {
        const qreal trailing = titleLabel()->geometry().left() - appliedSpacing_;
        frame = QRectF(QPointF(trailing - own.width(), height() / 2.0 - own.height() / 2), own);
    }
    // Rounds outwards to whole pixels, so the frame is not smaller than the image.
    imageView_->setGeometry(frame.toAlignedRect());
}

bool ImageButton::event(QEvent* e) {
    // The base handles the event first; the type and spacing are taken over afterwards.
    const bool handled = Button::event(e);
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) {
        viewDidMoveToWindow();
    }
    return handled;
}

void ImageButton::viewDidMoveToWindow() {
    appliedType_ = buttonType;
    appliedSpacing_ = spacing;
    placeTitleLabel();
}

void ImageButton::setImage(const QImage& image) {
    image_ = image;
    showImage(std::nullopt);
}

void ImageButton::setTintColor(std::optional<QColor> color) {
    tintColor_ = std::move(color);
    if (tintColor_ && !image_.isNull()) {
        showImage(tintColor_);
    }
}

// Tints are made from the stored image and not from the one on display, so they do not pile up.
// The image view is placed again because a new image can have another size.
void ImageButton::showImage(const std::optional<QColor>& tint) {
    imageView()->setImage(tint && !image_.isNull() ? tinted(image_, *tint) : image_);
    placeImageView();
    update();
}

// MarkupToolButton

MarkupToolButton::MarkupToolButton(QWidget* parent) : ImageButton(parent), selectedTintColor(NSColor::accentOrange()) {}

void MarkupToolButton::setupView() {
    ImageButton::setupView();
    // Replaces the scaling chosen when the image view was made, so small images are no longer
    // enlarged.
    imageView()->setImageScaling(platform::ImageScaling::proportionallyDown);
    NSView::ensureLayer(*imageView());
    setPreferredCursor(QCursor(Qt::PointingHandCursor));
    setFocusPolicy(Qt::StrongFocus);
}

void MarkupToolButton::setImage(const QImage& image) {
    ImageButton::setImage(image);
    // The base shows the new image without a tint, so the hover tint has to be put back.
    if (isHovered) {
        showImage(selectedTintColor);
    }
}

void MarkupToolButton::updateTint(bool tintedOn) {
    showImage(tintedOn ? std::optional(selectedTintColor) : std::nullopt);
}

void MarkupToolButton::setIsEnabled(bool enabled) {
    ImageButton::setIsEnabled(enabled);
    showImage(enabled ? std::nullopt : std::optional(QColor(Qt::gray)));
}

void MarkupToolButton::animateScale(qreal to) {
    platform::Layer& layer = NSView::ensureLayer(*imageView());
    // Read before the new scale is written, because the layer's own scale is the fallback value.
    const qreal from = layer.presentation<qreal>("transform.scale", layer.scaleX);
    layer.scaleX = layer.scaleY = to;
    // The animation runs over the ratio of the old scale to the new one and ends at 1: going from
    // 1 to 1.25, it starts at 0.8.
    layer.addAnimation({}, "transform.scale",
                       platform::makeBasicAnimation(from / to, 1.0, scaleDurationMs, QEasingCurve::InQuad));
}

void MarkupToolButton::enterEvent(QEnterEvent* event) {
    // A disabled button ignores the pointer entirely: the callback, the scale and the tint are all
    // skipped.
    if (!isEnabled()) {
        return;
    }
    ImageButton::enterEvent(event);
    if (didMouseEnteredMarkupTool) {
        didMouseEnteredMarkupTool();
    }
    isHovered = true;
    animateScale(hoverScale);
    showImage(selectedTintColor);
}

void MarkupToolButton::leaveEvent(QEvent* event) {
    if (!isEnabled()) {
        return;
    }
    ImageButton::leaveEvent(event);
    if (didMouseExitedMarkupTool) {
        didMouseExitedMarkupTool();
    }
    isHovered = false;
    animateScale(1.0);
    // A focused button keeps its tint after the pointer has left.
    showImage(isFocused ? std::optional(selectedTintColor) : std::nullopt);
}

// GradientButton

GradientButton::GradientButton(QWidget* parent)
    : Button(parent), startColor(NSColor::orangeLeft()), endColor(NSColor::orangeRight()) {}

platform::Layer& GradientButton::gradientLayer() {
    if (!gradientLayer_) {
        // The second stop at 0.7 is the resting position, to which leaveEvent returns.
        gradientLayer_ = makeOrangeGradientLayer(*this, cornerRadius(), {0, 0.7});
    }
    return *gradientLayer_;
}

void GradientButton::setupView() {
    setCanAllowAlphaAnimation(true);
    alphaLayerPosition = 1; // above the gradient
    ensureLayer();
    setPreferredCursor(QCursor(Qt::PointingHandCursor));
    Button::setupView();
    setBackgroundColor(Qt::white);
    gradientLayer().frame = QRectF(rect());
    platform::Layer& own = *layer();
    // The shadow is fully opaque but has no colour and no radius, so it is unseen at rest;
    // hovering only has to animate the colour and the radius.
    own.shadow.opacity = 1;
    own.shadow.color = Qt::transparent;
    own.shadow.radius = 0;
    own.shadow.offset = QPointF(0, -3);
    syncShadowEffect();
}

void GradientButton::layoutButton() {
    Button::layoutButton();
    gradientLayer().frame = QRectF(rect());
}

void GradientButton::paintUnderAlphaLayer(QPainter& painter) {
    platform::Layer& gradient = gradientLayer();
    // Copied at each paint, so the gradient follows changes of the button's own corner radius.
    gradient.cornerRadius = layer() ? layer()->cornerRadius : 0;
    platform::paintLayer(painter, gradient, gradient.frame);
}

void GradientButton::setIsEnabled(bool enabled) {
    // The base goes first because updateColors picks the colours by isEnabled().
    Button::setIsEnabled(enabled);
    updateColors();
}

void GradientButton::updateColors() {
    showTitleColor(textColor()); // a disabled gradient button keeps its title colour
    auto half = [](QColor c) {
        c.setAlphaF(0.5f);
        return c;
    };
    gradientLayer().gradient->colors =
        isEnabled() ? std::vector<QColor>{startColor, endColor} : std::vector<QColor>{half(startColor), half(endColor)};
    resetCursorRects();
    update();
}

QList<qreal> GradientButton::presentedLocations() const {
    // Uses the gradient layer directly, so it must exist already; animate makes sure of that by
    // calling gradientLayer() first.
    const auto& model = gradientLayer_->gradient->locations;
    return gradientLayer_->presentation<QList<qreal>>("locations", QList<qreal>(model.begin(), model.end()));
}

qreal GradientButton::presentedShadowRadius() const {
    return layer()->presentation<qreal>("shadowRadius", layer()->shadow.radius);
}

// An argument left out leaves its property as it is. For the others the value on screen is read
// first, then the final value is stored and the animation added, so a change in mid-animation goes
// on from where the button stands. The button's own layer must exist, which setupView sees to.
void GradientButton::animate(std::optional<QList<qreal>> locations, std::optional<qreal> shadowRadius,
                             std::optional<QColor> shadowColor) {
    if (locations) {
        platform::Layer& gradient = gradientLayer();
        const QList<qreal> from = presentedLocations();
        gradient.gradient->locations.assign(locations->begin(), locations->end());
        gradient.addAnimation({}, "locations",
                              platform::makeBasicAnimation(QVariant::fromValue(from), QVariant::fromValue(*locations),
                                                           feedbackDurationMs));
    }
    platform::Layer& own = *layer();
    if (shadowRadius) {
        const qreal from = presentedShadowRadius();
        own.shadow.radius = *shadowRadius;
        own.addAnimation({}, "shadowRadius", platform::makeBasicAnimation(from, *shadowRadius, feedbackDurationMs));
    }
    if (shadowColor) {
        const QColor from = own.presentation<QColor>("shadowColor", own.shadow.color);
        own.shadow.color = *shadowColor;
        own.addAnimation({}, "shadowColor", platform::makeBasicAnimation(from, *shadowColor, feedbackDurationMs));
    }
    syncShadowEffect();
}

void GradientButton::enterEvent(QEnterEvent* event) {
    BaseNSControl::enterEvent(event);
    if (!isEnabled()) {
        return;
    }
    // Covered unless the view under the pointer is the button or one of its children.
    const bool over = platform::isUncovered(*this, platform::hitTest(*this, event->globalPosition()), false);
    isInActive = !over;
    resetCursorRects();
    if (over) {
        // The second stop moves from 0.7 to 0.3 here, to 0.8 on a press and back to 0.3 on
        // release, while the shadow's radius goes from 0 to 5, 3 and 5.
        animate(QList<qreal>{0, 0.3}, 5.0, QColor::fromRgbF(0, 0, 0, 0.25f));
    }
}

void GradientButton::leaveEvent(QEvent* event) {
    BaseNSControl::leaveEvent(event);
    if (isEnabled()) {
        animate(QList<qreal>{0, 0.7}, 0.0, QColor(Qt::transparent));
    }
}

void GradientButton::mousePressEvent(QMouseEvent*) {
    if (isEnabled()) {
        baseMouseDown();
        // No colour is passed, so the shadow keeps the one it got on entry.
        animate(QList<qreal>{0, 0.8}, 3.0, std::nullopt);
    }
}

void GradientButton::mouseReleaseEvent(QMouseEvent* event) {
    // A release counts only while isMouseDown() reports a press under way.
    if (isEnabled() && isMouseDown()) {
        baseMouseUp(event->position());
        animate(QList<qreal>{0, 0.3}, 5.0, std::nullopt);
    }
}

} // namespace ov
