#include "recording_ui/ClearWindow.h"

namespace ov {

ClearWindow::ClearWindow() : OverlayWindow(platform::WindowLevel::clearOverlay) {
    setObjectName("ClearWindow");
    // Never the window with the keyboard: a click on a layer leaves the tool bar active (and
    // the window manager has no reason to raise the layer over it).
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
}

void ClearWindow::setContentView(QWidget* view) {
    contentView_ = view;
    view->setParent(this);
    view->setGeometry(rect());
}

void ClearWindow::resizeEvent(QResizeEvent* event) {
    OverlayWindow::resizeEvent(event);
    if (contentView_) {
        contentView_->setGeometry(rect());
    }
}

void ClearWindow::finishMaking(const std::optional<platform::DisplayInfo>& display) {
    coverDisplay(display);
    // A subclass's own construction has run: the level and the click-through are set last.
    platform::setWindowLevel(this, platform::WindowLevel::clearOverlay);
    setInputMode(platform::InputMode::passAll);
}

} // namespace ov
