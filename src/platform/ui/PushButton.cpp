/*
 * Paints a push button from back to front (layer, bezel, subclass underlay, image and title,
 * subclass overlay) while QPushButton keeps the click handling. The setters store a value and ask
 * for a repaint; a new image or attributed title also tells the layout that the size hint changed.
 * The hint and the painting both prefer the attributed title over the plain one and use the same
 * gap of 4 between image and title, so change them together.
 */
#include "platform/ui/PushButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace ov::platform {

PushButton::PushButton(QWidget* parent) : QPushButton(parent), LayerHost(this) {}

void PushButton::setImage(const QImage& image) {
    image_ = image;
    updateGeometry();
    update();
}

void PushButton::setImagePosition(ImagePosition position) {
    imagePosition_ = position;
    update();
}

void PushButton::setBordered(bool bordered) {
    isBordered_ = bordered;
    update();
}

void PushButton::setAttributedTitle(std::optional<AttributedTitle> title) {
    attributedTitle_ = std::move(title);
    updateGeometry();
    update();
}

QSize PushButton::sizeHint() const {
    const QFont f = attributedTitle_ ? attributedTitle_->font : font();
    const QString t = attributedTitle_ ? attributedTitle_->text : text();
    // With a title measuring 60 by 16 this gives 84 by 26. A 16 by 16 image on the left makes it
    // 104 by 26, and the same image alone asks for 24 by 24.
    QSizeF size = QFontMetricsF(f).size(Qt::TextSingleLine, t) + QSizeF(24, 10);
    if (!image_.isNull()) {
        const QSizeF own = QSizeF(image_.size()) / image_.devicePixelRatio();
        size = imagePosition_ == ImagePosition::imageOnly
                   ? own + QSizeF(8, 8)
                   : QSizeF(size.width() + own.width() + 4, std::max(size.height(), own.height() + 8));
    }
    return size.toSize();
}

void PushButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    paintLayerIfAny(painter);
    // The layer is already painted, so a bezel drawn now would cover its background colour; a
    // layer that has one replaces the bezel.
    if (isBordered_ && !(layer() && layer()->backgroundColor)) {
        QStyleOptionButton option;
        initStyleOption(&option);
        painter.drawControl(QStyle::CE_PushButtonBevel, option);
    }
    paintUnderContent(painter);

    const QRectF content = contentRect();
    const QString title = attributedTitle_ ? attributedTitle_->text : text();
    const QFont titleFont = attributedTitle_ ? attributedTitle_->font : font();
    const bool showsTitle = imagePosition_ != ImagePosition::imageOnly && !title.isEmpty();
    QRectF titleRect = content;
    if (!image_.isNull() && imagePosition_ != ImagePosition::noImage) {
        QSizeF own = QSizeF(image_.size()) / image_.devicePixelRatio();
        QRectF slot = content;
        if (showsTitle) {
            const qreal titleWidth = QFontMetricsF(titleFont).horizontalAdvance(title);
            const qreal total = own.width() + 4 + titleWidth;
            // Image and title are centred as one group. In a content 100 wide, a 16 wide image and
            // a 40 wide title total 60, so the image starts at 20 and the title at 40.
            slot = QRectF(content.center().x() - total / 2, content.top(), own.width(), content.height());
            titleRect = QRectF(slot.right() + 4, content.top(), titleWidth, content.height());
        }
        // Beside a title the slot is exactly as wide as the image, so only a low button changes
        // its size: 32 by 32 in a slot 20 high becomes 20 by 20.
        if (imageScaling != ImageScaling::none && (own.width() > slot.width() || own.height() > slot.height() ||
                                                   imageScaling == ImageScaling::proportionallyUpOrDown)) {
            own = own.scaled(slot.size(), Qt::KeepAspectRatio);
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(slot.center() - QPointF(own.width() / 2, own.height() / 2), own), image_);
    }
    if (showsTitle) {
        painter.setFont(titleFont);
        painter.setPen(attributedTitle_ ? attributedTitle_->color : palette().color(QPalette::ButtonText));
        painter.drawText(titleRect, Qt::AlignCenter | Qt::TextSingleLine, title);
    }
    paintOverContent(painter);
}

} // namespace ov::platform
