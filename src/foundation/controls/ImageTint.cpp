/*
 * Tints an ARGB copy of an image with a source-atop fill, which keeps the alpha; a null image
 * comes back null.
 */
#include "foundation/controls/ImageTint.h"

#include <QPainter>

namespace ov {

QImage tinted(const QImage& image, const QColor& color) {
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (copy.isNull()) {
        return copy;
    }
    QPainter painter(&copy);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(copy.rect(), color);
    return copy;
}

} // namespace ov
