#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>

#include <string>

namespace ov::Tessakit {

// True when the whole text is an e-mail address of the form local@domain.tld (a final part of
// two to six letters).
bool isValidEmail(const QString& text);

// The size of the text drawn on one line per line break with the font, each side rounded up
// to a whole point; zero by zero for the empty text.
QSizeF sizeWithFont(const QString& text, const QFont& font);

// The bounding size of the text wrapped at `bounds.width()`, not rounded; zero by zero for the
// empty text.
QSizeF heightWithConstrainedWidth(const QString& text, const QFont& font, const QSizeF& bounds);

// The text as HTML text or attribute value: "&", "<", ">", "\"" and "'" written as entities.
std::string htmlEscaped(const std::string& text);

} // namespace ov::Tessakit
