#pragma once

#include <QColor>

class QGraphicsOpacityEffect;
class QWidget;

namespace ov::PageStyle {

// The dark pages over a video (the preview and the mail composer).
inline const QColor pageBackground(24, 29, 39);
inline const QColor barBackground(20, 22, 27);
inline const QColor orange(236, 95, 64);

// The widget's opacity effect, made on first use.
QGraphicsOpacityEffect* opacityEffect(QWidget* widget);
// Draws the widget at `opacity`; at 1 it has no effect (effects slow drawing and stay out of
// rendered pictures).
void setOpacity(QWidget* widget, qreal opacity);

} // namespace ov::PageStyle
