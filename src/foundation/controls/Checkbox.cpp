/*
 * Keeps a bordered square, its mark and a text label in step with the selected and enabled state.
 * Changes of either state end in showMark, which picks the image and then places the children
 * again, because the mark's rectangle comes from the image view's size hint. The disabled mark is
 * tinted once and kept, so a later change of isDisabled alters the label's opacity at the next
 * updateAppearance but not the mark's.
 */
#include "foundation/controls/Checkbox.h"

#include "Tessakit/Palette.h"
#include "Tessakit/StringHelpers.h"
#include "Tessakit/ViewHelpers.h"
#include "foundation/controls/ImageTint.h"
#include "platform/ui/ImageAssets.h"

namespace ov {

Checkbox::Checkbox(QWidget* parent)
    : BaseNSControl(parent),
      checkmarkImage(tinted(platform::namedImage("checklist-checked-box"), NSColor::switchTintColor())),
      imageViewContainerView_(platform::makeView<platform::View>(this)),
      imageView_(platform::makeView<platform::ImageView>(imageViewContainerView_)),
      label_(platform::makeView<NSLabel>(this)),
      borderColor_(NSColor::checkboxBorderColor()) {
    imageView_->setImageScaling(platform::ImageScaling::proportionallyUpOrDown);
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    label_->setFont(font);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextColor(*label_, NSColor::primaryTextColor());
    // Both children let mouse events through, so a press on the square or on the text reaches the
    // check box itself.
    for (QWidget* child : {static_cast<QWidget*>(imageViewContainerView_), static_cast<QWidget*>(label_)}) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void Checkbox::setupView() {
    BaseNSControl::setupView();
    NSView::setLayerBackgroundColor(*this, QColor(Qt::white));
    platform::Layer& square = NSView::ensureLayer(*imageViewContainerView_);
    square.borderWidth = borderWidth_;
    square.borderColor = borderColor_;
    square.cornerRadius = 2;
    setCursor(Qt::PointingHandCursor);
    placeContent();
}

const QImage& Checkbox::disableCheckMarkImage() {
    if (!disableCheckMarkImage_) {
        QColor color = NSColor::secondaryTextColor();
        color.setAlphaF(isDisabled ? 1.0f : 0.5f);
        disableCheckMarkImage_ = tinted(platform::namedImage("checklist-checked-box"), color);
    }
    return *disableCheckMarkImage_;
}

void Checkbox::showMark() {
    if (!isSelected()) {
        imageView_->setImage(QImage());
    } else {
        imageView_->setImage(isEnabled() ? checkmarkImage : disableCheckMarkImage());
    }
    placeContent();
}

void Checkbox::setIsSelected(bool selected) {
    BaseNSControl::setIsSelected(selected);
    showMark();
}

void Checkbox::setIsEnabled(bool enabled) {
    setEnabled(enabled);
    // Runs after the state is set, because the colours, the cursor and the mark are all chosen
    // from isEnabled().
    updateAppearance();
}

void Checkbox::updateAppearance() {
    if (isEnabled()) {
        setCursor(Qt::PointingHandCursor);
        setTextColor(*label_, NSColor::primaryTextColor());
    } else {
        unsetCursor();
        QColor dim = NSColor::primaryTextColor();
        dim.setAlphaF(isDisabled ? 1.0f : 0.4f);
        setTextColor(*label_, dim);
    }
    showMark();
}

void Checkbox::setText(const QString& text) {
    text_ = text;
    label_->setText(text);
    // The size hint depends on the text, so a surrounding layout has to be told to ask for it
    // again.
    updateGeometry();
    placeContent();
}

void Checkbox::setBorderWidth(qreal width) {
    borderWidth_ = width;
    if (layer()) {
        layer()->borderWidth = width;
        update();
    }
}

void Checkbox::setBorderColor(const QColor& color) {
    borderColor_ = color;
    if (layer()) {
        layer()->borderColor = color;
        update();
    }
}

QSize Checkbox::sizeHint() const {
    const qreal textWidth = Tessakit::sizeWithFont(text_, label_->font()).width();
    // The same side + 8 offset as in placeContent: at height 18 with a text 40 wide the label
    // starts at 26 and the hint is 66 wide.
    return QSize(int(height() + 8 + textWidth), height());
}

void Checkbox::resizeEvent(QResizeEvent* event) {
    BaseNSControl::resizeEvent(event);
    placeContent();
}

void Checkbox::placeContent() {
    const int side = height();
    imageViewContainerView_->setGeometry(0, 0, side, side);
    const QSize mark = imageView_->sizeHint();
    imageView_->setGeometry((side - mark.width()) / 2, (side - mark.height()) / 2, mark.width(), mark.height());
    // Read after the mark has been placed, since mapTo uses the current geometry. With a side of
    // 24 and a 12 by 12 mark, the mark starts at 6 and its centre is 6 + 5 = 11, so labelCentre is
    // 10 and the label starts at 10 - 8 = 2.
    const int labelCentre = imageView_->mapTo(this, imageView_->rect().center()).y() - 1; // 1 point above
    label_->setGeometry(side + 8, labelCentre - 17 / 2, std::max(0, width() - side - 8), 17);
}

} // namespace ov
