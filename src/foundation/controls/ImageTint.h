#pragma once

#include <QColor>
#include <QImage>

namespace ov {

// A one-colour copy of `image`: `color` replaces its colours wherever it is not transparent,
// keeping its alpha. The image itself is left unchanged.
QImage tinted(const QImage& image, const QColor& color);

} // namespace ov
