/*
 * Places a label and a small image inside a push button by hand, first in the constructor and
 * again on each resize. The error label is made without a parent and handed to an overhang, which
 * works out its rectangle from the button's rectangle and the label's size, so a new error text is
 * followed by a relayout.
 */
#include "foundation/controls/DesignationButton.h"

#include "Tessakit/Palette.h"

namespace ov {

DesignationButton::DesignationButton(QWidget* parent)
    : OVButton(parent),
      label_(platform::makeView<NSLabel>(this)),
      imageView1_(platform::makeView<platform::ImageView>(this)),
      errorLabel_(platform::makeView<NSLabel>()) {
    QFont font = label_->font();
    font.setPixelSize(16);
    label_->setFont(font);
    label_->setAlignment(Qt::AlignCenter);
    setTextColor(*label_, NSColor::textBlack());
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    imageView1_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setText(QString());

    QFont small = errorLabel_->font();
    small.setPixelSize(9);
    errorLabel_->setFont(small);
    setTextColor(*errorLabel_, Qt::red);
    errorOverhang_ = new platform::Overhang(this, errorLabel_, [](const QRect& owner, const QSize& size) {
        // QRect::bottom() is the last row inside the rectangle, hence the 1 before the gap of 2.
        return QRect(owner.left(), owner.bottom() + 1 + 2, size.width(), size.height());
    });
    placeContent();
}

void DesignationButton::showError(const QString& text) {
    errorLabel_->setText(text);
    errorOverhang_->relayout();
}

void DesignationButton::resizeEvent(QResizeEvent* event) {
    OVButton::resizeEvent(event);
    placeContent();
}

void DesignationButton::placeContent() {
    const QRectF bounds(rect());
    // With the default sizes, a button 120 wide has its image at x 100 and a label 80 wide from x
    // 10.
    const QRectF image(bounds.right() - leadingSize_ - imageSize_.width(),
                       bounds.center().y() - imageSize_.height() / 2, imageSize_.width(), imageSize_.height());
    imageView1_->setGeometry(image.toRect());
    const qreal labelHeight = label_->sizeHint().height();
    label_->setGeometry(QRectF(leadingSize_, bounds.center().y() - labelHeight / 2,
                               std::max<qreal>(0, image.left() - 10 - leadingSize_), labelHeight)
                            .toRect());
}

} // namespace ov
