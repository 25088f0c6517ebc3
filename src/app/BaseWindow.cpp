/*
 * Adds Qt::Window to the caller's flags, so that a window with a parent is top-level too.
 */
#include "app/BaseWindow.h"

#include "platform/ui/WindowStacking.h"

namespace ov {

BaseWindow::BaseWindow(Qt::WindowFlags flags, QWidget* parent) : QWidget(parent, flags | Qt::Window) {
    platform::setShownOnAllWorkspaces(this);
}

} // namespace ov
