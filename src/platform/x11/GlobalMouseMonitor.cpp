#include "platform/x11/GlobalMouseMonitor.h"

#include <QGuiApplication>
#include <QScreen>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace ov::platform {

GlobalMouseMonitor::GlobalMouseMonitor(std::function<void(QPoint)> onLeftMouseDown, QObject* parent)
    : QObject(parent),
      handler_(std::move(onLeftMouseDown)),
      connection_({XI_RawButtonPress}, 0, 0, this, [this] { readEvents(); }) {}

GlobalMouseMonitor::~GlobalMouseMonitor() = default;

void GlobalMouseMonitor::readEvents() {
    int presses = 0;
    for (const auto& event : connection_.takeEvents()) {
        if (event.type == XI_RawButtonPress && event.detail == 1) {
            ++presses;
        }
    }
    if (presses == 0 || !handler_) {
        return;
    }
    auto* display = static_cast<Display*>(connection_.display());
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &buttons)) {
        return;
    }
    const qreal ratio = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
    // A copy: the handler may delete this monitor (it hides the window it watches for).
    const auto handler = handler_;
    handler(QPoint(qRound(rootX / ratio), qRound(rootY / ratio)));
}

} // namespace ov::platform
