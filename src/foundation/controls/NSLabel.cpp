/*
 * Sets a label up as plain, unselectable, single-line text, and recolours text through a modified
 * palette copy so its other colours stay.
 */
#include "foundation/controls/NSLabel.h"

namespace ov {

void NSLabel::setupView() {
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setWordWrap(false);
}

void setTextColor(QLabel& label, const QColor& color) {
    QPalette p = label.palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Disabled, QPalette::WindowText, color);
    label.setPalette(p);
}

} // namespace ov
