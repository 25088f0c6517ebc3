/*
 * Centres one line of text by font metrics and paints it there; the secret variant changes only
 * the characters drawn.
 */
#include "foundation/controls/CenteredTextFieldCell.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace ov {

QRectF CenteredTextFieldCell::centeredTextRect(const QRectF& frame) const {
    const QFontMetricsF metrics(font);
    // QFontMetricsF gives the descent as a positive number, while the static overload expects it
    // negative.
    return centeredTextRect(frame, metrics.ascent(), -metrics.descent());
}

QRectF CenteredTextFieldCell::centeredTextRect(const QRectF& frame, qreal ascender, qreal descender) {
    // Height 30, ascender 12 and descender -3 give floor(7.5) = 7, so the result is 16 high.
    const qreal dy = std::floor((frame.height() - (ascender - descender)) * 0.5);
    return frame.adjusted(0, dy, 0, -dy);
}

void CenteredTextFieldCell::drawInterior(QPainter& painter, const QRectF& frame, const QString& text) const {
    painter.save();
    painter.setFont(font);
    painter.drawText(centeredTextRect(frame), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, displayText(text));
    painter.restore();
}

QString CenteredSecureTextFieldCell::displayText(const QString& text) const {
    return QString(text.size(), QChar(0x2022));
}

} // namespace ov
