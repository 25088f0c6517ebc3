/*
 * Gives a line edit a coloured border and rounded corners by means of a layer: each setter keeps
 * the value, writes it to the layer and asks for a repaint.
 */
#include "foundation/controls/FormTextField.h"

#include <QPainter>

namespace ov {

FormTextField::FormTextField(QWidget* parent) : QLineEdit(parent), LayerHost(this) {}

void FormTextField::setBorderColor(const QColor& color) {
    borderColor_ = color;
    ensureLayer().borderColor = color;
    update();
}

void FormTextField::setBorderWidth(qreal width) {
    borderWidth_ = width;
    ensureLayer().borderWidth = width;
    setFrame(width <= 0); // the layer's border replaces the field's own frame
    update();
}

void FormTextField::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    ensureLayer().cornerRadius = radius;
    update();
}

void FormTextField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    // Painted after the field itself, so the layer's border lies on top.
    QPainter painter(this);
    paintLayerIfAny(painter);
}

} // namespace ov
