#include "foundation/controls/NSLabel.h"

namespace ov {

void NSLabel::setupView() {
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setWordWrap(false);
}

} // namespace ov
