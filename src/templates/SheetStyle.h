#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace ov::sheet {

// The desktop's orange (the titles of the music screens' buttons).
inline const QColor systemOrange{0xff, 0x95, 0x00};

// The system font at `size` points.
inline QFont systemFont(int size, bool bold = false) {
    QFont font;
    font.setPixelSize(size);
    font.setBold(bold);
    return font;
}

// Paints a sheet that rises from the bottom of its opener: white, the two top corners rounded by
// `radius`.
inline void paintTopRoundedSheet(QWidget& view, qreal radius = 20) {
    QPainter painter(&view);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = view.width();
    const qreal h = view.height();
    QPainterPath path;
    path.moveTo(0, h);
    path.lineTo(0, radius);
    path.quadTo(0, 0, radius, 0);
    path.lineTo(w - radius, 0);
    path.quadTo(w, 0, w, radius);
    path.lineTo(w, h);
    path.closeSubpath();
    painter.fillPath(path, Qt::white);
}

} // namespace ov::sheet
