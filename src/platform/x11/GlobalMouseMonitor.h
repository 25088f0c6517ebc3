#pragma once

#include "platform/x11/RawInputConnection.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <optional>

namespace ov::platform {

// Sees every press of the left mouse button anywhere on the X display, whichever window it goes
// to (XInput 2 raw events on the root window, on a connection of its own), as a desktop's global
// event monitor does, and, given a second handler, every move of the pointer (buttons held or
// not). Nothing is grabbed. The handlers run on the main thread with the pointer's position
// (global, in Qt's coordinates). Without an X display or XInput 2 it sees nothing.
//
// Moves are read from the pointer's position sixty times a second and reported when it changed:
// moves made through the XTEST extension (remote-desktop servers, input tools, the tests'
// xdotool) reach no raw-event listener on some servers, so raw motion events would miss them.
class GlobalMouseMonitor final : public QObject {
    Q_OBJECT
public:
    static constexpr int motionIntervalMs = 16;

    explicit GlobalMouseMonitor(std::function<void(QPoint)> onLeftMouseDown,
                                std::function<void(QPoint)> onPointerMoved = {}, QObject* parent = nullptr);
    ~GlobalMouseMonitor() override;

    bool isActive() const { return connection_.isOpen(); }

private:
    void readEvents();
    void checkPointer();
    std::optional<QPoint> pointerPosition() const;

    std::function<void(QPoint)> handler_;
    std::function<void(QPoint)> motionHandler_;
    std::optional<QPoint> lastPosition_;
    RawInputConnection connection_;
};

} // namespace ov::platform
