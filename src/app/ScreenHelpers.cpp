/*
 * Gives screens shared ways to build fonts and labels, look up colours and paint a white
 * background.
 */
#include "app/ScreenHelpers.h"

#include "platform/ui/ColorAssets.h"

#include <QLabel>

namespace ov {

QFont systemFont(int pixelSize, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel* makeLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& color,
                  Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(alignment);
    QPalette palette = label->palette();
    // QLabel draws its text in the WindowText role; the rest of the label's palette is kept.
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QColor namedColor(const char* name, QColor fallback) { return platform::namedColorAsset(name).value_or(fallback); }

void paintWhite(QWidget& view) {
    // The Window colour is painted for a child widget only with this switched on.
    view.setAutoFillBackground(true);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, Qt::white);
    view.setPalette(palette);
}

} // namespace ov
