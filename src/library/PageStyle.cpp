/*
 * Sets a widget's opacity through a graphics effect that is created when first needed and then
 * reused. Full opacity removes the effect, which deletes it, so don't keep the pointer from
 * opacityEffect.
 */
#include "library/PageStyle.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace ov::PageStyle {

QGraphicsOpacityEffect* opacityEffect(QWidget* widget) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        // An effect of another kind is replaced here, and Qt deletes it.
        widget->setGraphicsEffect(effect);
    }
    return effect;
}

void setOpacity(QWidget* widget, qreal opacity) {
    if (opacity >= 1.0) {
        widget->setGraphicsEffect(nullptr);
    } else {
        opacityEffect(widget)->setOpacity(opacity);
    }
}

} // namespace ov::PageStyle
