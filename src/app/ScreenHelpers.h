#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace ov {

// Small helpers the application's screens share.

// The system font at a pixel size and weight.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
// A plain text label in `color`.
QLabel* makeLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& color,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// A named colour of the assets, or `fallback` when there is none by that name.
QColor namedColor(const char* name, QColor fallback);
// Fills the view's background white.
void paintWhite(QWidget& view);

} // namespace ov
