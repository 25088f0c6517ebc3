#include "platform/x11/GlobalMouseMonitor.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace ov::platform {

GlobalMouseMonitor::GlobalMouseMonitor(std::function<void(QPoint)> onLeftMouseDown,
                                       std::function<void(QPoint)> onPointerMoved, QObject* parent)
    : QObject(parent),
      handler_(std::move(onLeftMouseDown)),
      motionHandler_(std::move(onPointerMoved)),
      connection_({XI_RawButtonPress}, 0, 0, this, [this] { readEvents(); }) {
    if (!connection_.isOpen() || !motionHandler_) {
        return;
    }
    // Where the pointer rests now is no move.
    lastPosition_ = pointerPosition();
    auto* timer = new QTimer(this);
    timer->setInterval(motionIntervalMs);
    connect(timer, &QTimer::timeout, this, &GlobalMouseMonitor::checkPointer);
    timer->start();
}

std::optional<QPoint> GlobalMouseMonitor::pointerPosition() const {
    auto* display = static_cast<Display*>(connection_.display());
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &buttons)) {
        return std::nullopt; // on another X screen
    }
    const qreal ratio = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
    return QPoint(qRound(rootX / ratio), qRound(rootY / ratio));
}

void GlobalMouseMonitor::checkPointer() {
    const auto position = pointerPosition();
    if (!position || position == lastPosition_) {
        return;
    }
    lastPosition_ = position;
    // A copy: the handler may delete this monitor.
    const auto handler = motionHandler_;
    handler(*position);
}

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
    const auto position = pointerPosition();
    if (!position) {
        return;
    }
    // A copy: the handler may delete this monitor (it hides the window it watches for). One call
    // per press: quick clicks read together still count one by one.
    const auto handler = handler_;
    for (int i = 0; i < presses; ++i) {
        handler(*position);
    }
}

} // namespace ov::platform
