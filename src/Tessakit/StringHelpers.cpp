/*
 * Checks, measures and escapes text in independent functions that keep nothing between calls but
 * one compiled pattern.
 */
#include "Tessakit/StringHelpers.h"

#include <QFontMetricsF>
#include <QRegularExpression>

#include <cmath>

namespace ov::Tessakit {

bool isValidEmail(const QString& text) {
    // Compiled on the first call and reused. The anchoring makes extra text before or after an
    // address fail the match.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,6}")));
    return pattern.match(text).hasMatch();
}

QSizeF sizeWithFont(const QString& text, const QFont& font) {
    if (text.isEmpty()) {
        return {0, 0};
    }
    const QSizeF size = QFontMetricsF(font).size(0, text);
    return {std::ceil(size.width()), std::ceil(size.height())};
}

QSizeF heightWithConstrainedWidth(const QString& text, const QFont& font, const QSizeF& bounds) {
    if (text.isEmpty()) {
        return {0, 0};
    }
    // Only the width makes lines break; text needing more lines than fit gives a height above that
    // of `bounds`.
    return QFontMetricsF(font).boundingRect(QRectF(QPointF(0, 0), bounds), Qt::TextWordWrap, text).size();
}

std::string htmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Each source character is read once, so the "&" of an entity just added is not escaped again.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace ov::Tessakit
