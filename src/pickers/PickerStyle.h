#pragma once

#include "foundation/controls/NSLabel.h"

#include <QColor>
#include <QFont>
#include <QString>

namespace ov::pickers {

// The system font at `size` points.
inline QFont systemFont(int size) {
    QFont font;
    font.setPixelSize(size);
    return font;
}

// A one-line label of the pickers' screens.
inline NSLabel* makeLabel(QWidget* parent, const QString& text, int size, const QColor& color) {
    auto* label = new NSLabel(parent);
    label->setText(text);
    label->setFont(systemFont(size));
    setTextColor(*label, color);
    return label;
}

} // namespace ov::pickers
