#include "platform/x11/GlobalMouseMonitor.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace ov::platform {

namespace {

Display* xdisplay(void* display) { return static_cast<Display*>(display); }

} // namespace

GlobalMouseMonitor::GlobalMouseMonitor(std::function<void(QPoint)> onLeftMouseDown, QObject* parent)
    : QObject(parent), handler_(std::move(onLeftMouseDown)) {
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
