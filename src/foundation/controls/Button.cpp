/*
 * Shows a text label over a coloured layer, with a translucent black shade between them that fades
 * in under the pointer and changes its strength while pressed. Changes to text, font, alignment or
 * size end in placeTitleLabel, which computes the label's geometry by hand. layoutButton fits the
 * shade to the button and renews the tracking rect, without which enter and leave events have no
 * effect. Clicks are left to BaseNSControl, and the title colour follows the enabled state.
 */
#include "foundation/controls/Button.h"

#include "Tessakit/ViewHelpers.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace ov {

namespace {
QColor shade(double alpha) { return QColor::fromRgbF(0, 0, 0, float(alpha)); }
} // namespace

Button::Button(QWidget* parent) : BaseNSControl(parent), titleLabel_(new QLabel(this)) {
    // The label shows text only: no frame, no background, not selectable, and clicks go through.
    titleLabel_->setFrameShape(QFrame::NoFrame);
    titleLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
    titleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleLabel_->setAlignment(Qt::AlignCenter);
    QFont font = titleLabel_->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    titleLabel_->setFont(font);
    applyTitleColor();
}

Button::~Button() {
    if (trackingTag) {
        removeTrackingRect(*trackingTag);
    }
}

void Button::setupView() {
    setEnabled(true);
    ensureLayer();
    titleVerticalOffset_ = 0; // the first placement has no font correction
    placeTitleLabel();
}

void Button::setIsEnabled(bool enabled) {
    setEnabled(enabled);
    // setEnabled triggers changeEvent only when the state really changes. Repeating both steps
    // here lets a call with the same state still replace a colour that setTextColor showed
    // undimmed.
    applyTitleColor();
    resetCursorRects();
}

QColor Button::dimmed(const QColor& color) {
    // Raised components are not clamped by the rule; Qt colours are, so 1.0 is the ceiling.
    const QColor rgb = color.toRgb();
    // Each component rises by 0.2 up to the ceiling: (0.9, 0.5, 0.0) becomes (1.0, 0.7, 0.2).
    // Alpha is left as it was.
    auto raise = [](float c) { return std::min(1.0f, c + 0.2f); };
    return QColor::fromRgbF(raise(rgb.redF()), raise(rgb.greenF()), raise(rgb.blueF()), rgb.alphaF());
}

void Button::applyTitleColor() { showTitleColor(isEnabled() ? textColor_ : dimmed(textColor_)); }

void Button::showTitleColor(const QColor& color) {
    // The label is disabled with the button; it shows our colour in both states.
    QPalette palette = titleLabel_->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, color);
    titleLabel_->setPalette(palette);
}

void Button::setTextColor(const QColor& color) {
    textColor_ = color;
    // Shown at once, undimmed, even while disabled, until the enabled state is set again.
    showTitleColor(color);
}

void Button::setTitleFont(std::optional<QFont> font) {
    font_ = std::move(font);
    // Without a font the label gets Qt's application default, not the 14-pixel medium font of the
    // constructor.
    titleLabel_->setFont(font_ ? *font_ : QFont());
    placeTitleLabel();
}

void Button::setIsUpperCased(bool upperCased) {
    isUpperCased_ = upperCased;
    applyTitle();
}

void Button::setText(const QString& text) {
    text_ = text;
    applyTitle();
}

void Button::applyTitle() {
    // text_ keeps its original spelling, so switching upper case off brings it back.
    titleLabel_->setText(isUpperCased_ ? text_.toUpper() : text_);
    placeTitleLabel();
}

void Button::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    NSView::ensureLayer(*this).cornerRadius = radius;
    alphaLayer().cornerRadius = radius;
    update();
}

void Button::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    NSView::setLayerBackgroundColor(*this, color);
}

void Button::setTextPosition(platform::NSTextAlignment position) {
    textPosition_ = position;
    makeTitleLabelConstraints();
}

void Button::setTextSpacing(qreal spacing) {
    textSpacing_ = spacing;
    makeTitleLabelConstraints();
}

void Button::setPreferredCursor(std::optional<QCursor> cursor) {
    preferredCursor_ = std::move(cursor);
    resetCursorRects();
}

platform::Layer& Button::alphaLayer() {
    if (!alphaLayer_) {
        alphaLayer_ = std::make_unique<platform::Layer>();
        alphaLayer_->backgroundColor = shade(restShade);
        // Hovering changes the opacity and pressing changes the colour. At opacity 0 a press
        // therefore shows no shade.
        alphaLayer_->opacity = 0;
        alphaLayer_->cornerRadius = cornerRadius_;
        alphaLayer_->onChange = [this] { update(); };
    }
    return *alphaLayer_;
}

void Button::makeTitleLabelConstraints() {
    // The one family whose metrics sit the text low gets lifted by its descender.
    titleVerticalOffset_ = 0;
    const QFont font = titleLabel_->font();
    if (font.family() == QLatin1String("Helvetica Neue")) {
        // A descent of 3.2 gives an offset of -4, which moves the label up by 4 pixels. The offset
        // is computed only here, so the setters for text and font place the label with the last
        // value.
        titleVerticalOffset_ = -std::ceil(QFontMetricsF(font).descent());
    }
    placeTitleLabel();
}

void Button::placeTitleLabel() {
    const QSize size = titleLabel_->sizeHint();
    // In a button 100 wide, a label 40 wide starts at 30 when centred; with a spacing of 10 it
    // starts at 10 on the left or at 100 - 10 - 40 = 50 on the right. Centred text wider than the
    // button gets a negative x and sticks out equally on both sides.
    qreal x = (width() - size.width()) / 2.0;
    switch (textPosition_) {
    case platform::NSTextAlignment::left:
        x = textSpacing_;
        break;
    case platform::NSTextAlignment::right:
        x = width() - textSpacing_ - size.width();
        break;
    default:
        break;
    }
    const qreal y = (height() - size.height()) / 2.0 + titleVerticalOffset_;
    titleLabel_->setGeometry(QRectF(QPointF(x, y), QSizeF(size)).toRect());
}

void Button::layoutButton() {
    alphaLayer().frame = QRectF(rect());
    if (canAllowAlphaAnimation_) {
        if (trackingTag) {
            // This runs on each show and resize, so the old rect is removed first; otherwise every
            // pass would add another one to the count that the enter and leave handlers read.
            removeTrackingRect(*trackingTag);
        }
        trackingTag = addTrackingRect();
    }
}

void Button::setCanAllowAlphaAnimation(bool allow) {
    canAllowAlphaAnimation_ = allow;
    layoutButton(); // a layout pass, as a changed property would bring
}

void Button::showEvent(QShowEvent* event) {
    BaseNSControl::showEvent(event);
    layoutButton();
}

void Button::resizeEvent(QResizeEvent* event) {
    BaseNSControl::resizeEvent(event);
    placeTitleLabel();
    layoutButton();
}

void Button::paintEvent(QPaintEvent* event) {
    BaseNSControl::paintEvent(event);
    QPainter painter(this);
    // What is drawn here lies under the shade. The title is a child widget, painted after this
    // method, so the shade does not darken it.
    paintUnderAlphaLayer(painter);
    if (alphaLayer_) {
        // The layer can be made by a setter before any layout pass has given it a frame; the whole
        // button is then used.
        platform::paintLayer(painter, *alphaLayer_, alphaLayer_->frame.isEmpty() ? QRectF(rect()) : alphaLayer_->frame);
    }
}

void Button::resetCursorRects() {
    // Without a preferred cursor the button shows the one inherited from its parent.
    if (preferredCursor_ && isEnabled() && !isInActive) {
        setCursor(*preferredCursor_);
    } else {
        unsetCursor();
    }
}

void Button::enterEvent(QEnterEvent* event) {
    BaseNSControl::enterEvent(event);
    if (trackingRectCount() == 0 || !isAnimationsAllowed || !isEnabled()) {
        return;
    }
    // Hovering alone brings the window to the front and activates it, even if the test below then
    // finds the button covered.
    QWidget* win = window();
    win->raise();
    win->activateWindow();
    // Is another view covering the button where the pointer is?
    const bool over = platform::isUncovered(*this, platform::hitTest(*this, event->globalPosition()));
    // Set before resetCursorRects, which reads it to decide whether the preferred cursor applies.
    isInActive = !over;
    resetCursorRects();
    if (over) {
        fadeInAlphaLayer();
    }
}

void Button::leaveEvent(QEvent* event) {
    BaseNSControl::leaveEvent(event);
    if (trackingRectCount() > 0 && isAnimationsAllowed && isEnabled()) {
        fadeOutAlphaLayer();
    }
}

void Button::mousePressEvent(QMouseEvent* event) {
    // BaseNSControl::event forwards presses to a disabled control too. Returning here keeps a
    // disabled button from recording the press or changing its shade.
    if (!isEnabled()) {
        return;
    }
    BaseNSControl::mousePressEvent(event);
    alphaLayer().backgroundColor = shade(pressedShade);
    update();
}

void Button::mouseReleaseEvent(QMouseEvent* event) {
    if (!isEnabled()) {
        return;
    }
    // The click's actions and the clicked signal run inside this call, before the shade returns to
    // its resting colour.
    BaseNSControl::mouseReleaseEvent(event);
    alphaLayer().backgroundColor = shade(restShade);
    update();
}

void Button::fadeInAlphaLayer() {
    platform::Layer& layer = alphaLayer();
    // opacity holds the target of the last fade, so after a fade-out this starts at 0. The new
    // target is stored before the animation is added, so it remains when the fade ends.
    const qreal from = layer.opacity;
    layer.opacity = 1;
    layer.addAnimation("fade_in_animation", "opacity",
                       platform::makeBasicAnimation(from, layer.opacity, fadeDurationMs));
}

void Button::fadeOutAlphaLayer() {
    platform::Layer& layer = alphaLayer();
    layer.removeAnimation("fade_in_animation");
    const qreal from = layer.opacity;
    layer.opacity = 0;
    layer.addAnimation("fade_out_animation", "opacity",
                       platform::makeBasicAnimation(from, layer.opacity, fadeDurationMs));
}

void Button::changeEvent(QEvent* event) {
    BaseNSControl::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // Covers changes that bypass setIsEnabled, such as a direct setEnabled call or a parent
        // being disabled.
        applyTitleColor();
        resetCursorRects();
    }
}

bool Button::event(QEvent* event) {
    // Leaving the window (taken out of its window) resets the hover state.
    if (event->type() == QEvent::ParentChange && !parentWidget()) {
        // Puts back the colour a press may have left, since the release may not arrive once the
        // button is out of its window. Unlike leaveEvent, the fade here does not depend on the
        // enabled state or a tracking rect.
        alphaLayer().backgroundColor = shade(restShade);
        if (isAnimationsAllowed) {
            fadeOutAlphaLayer();
        }
    }
    return BaseNSControl::event(event);
}

} // namespace ov
