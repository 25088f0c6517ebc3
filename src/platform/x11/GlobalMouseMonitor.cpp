#include "platform/x11/GlobalMouseMonitor.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace ov::platform {

namespace {

Display* xdisplay(void* display) { return static_cast<Display*>(display); }

} // namespace

GlobalMouseMonitor::GlobalMouseMonitor(std::function<void(QPoint)> onLeftMouseDown,
                                       std::function<void(QPoint)> onPointerMoved, QObject* parent)
    : QObject(parent), handler_(std::move(onLeftMouseDown)), motionHandler_(std::move(onPointerMoved)) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return;
    }
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode_, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        XCloseDisplay(display);
        return;
    }
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawButtonPress);
    XIEventMask eventMask{XIAllMasterDevices, static_cast<int>(sizeof(mask)), mask};
    XISelectEvents(display, DefaultRootWindow(display), &eventMask, 1);
    XFlush(display);
    display_ = display;
    notifier_ = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &GlobalMouseMonitor::readEvents);
    if (motionHandler_) {
        // Where the pointer rests now is no move.
        lastPosition_ = pointerPosition();
        auto* timer = new QTimer(this);
        timer->setInterval(motionIntervalMs);
        connect(timer, &QTimer::timeout, this, &GlobalMouseMonitor::checkPointer);
        timer->start();
    }
}

std::optional<QPoint> GlobalMouseMonitor::pointerPosition() const {
    Display* display = xdisplay(display_);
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

GlobalMouseMonitor::~GlobalMouseMonitor() {
    if (display_) {
        delete notifier_;
        XCloseDisplay(xdisplay(display_));
    }
}

void GlobalMouseMonitor::readEvents() {
    Display* display = xdisplay(display_);
    int presses = 0;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != opcode_ || !XGetEventData(display, cookie)) {
            continue;
        }
        if (cookie->evtype == XI_RawButtonPress && static_cast<XIRawEvent*>(cookie->data)->detail == 1) {
            ++presses;
        }
        XFreeEventData(display, cookie);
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
