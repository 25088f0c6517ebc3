#pragma once

#include "platform/x11/RawInputConnection.h"

#include <QObject>
#include <QPoint>

#include <functional>

namespace ov::platform {

// Sees every press of the left mouse button anywhere on the X display, whichever window it goes
// to (XInput 2 raw events on the root window, on a connection of its own), as a desktop's global
// event monitor does. The handler runs on the main thread with the pointer's position (global,
// in Qt's coordinates). Without an X display or XInput 2 it sees nothing.
class GlobalMouseMonitor final : public QObject {
    Q_OBJECT
public:
    explicit GlobalMouseMonitor(std::function<void(QPoint)> onLeftMouseDown, QObject* parent = nullptr);
    ~GlobalMouseMonitor() override;

    bool isActive() const { return connection_.isOpen(); }

private:
    void readEvents();

    std::function<void(QPoint)> handler_;
    RawInputConnection connection_;
};

} // namespace ov::platform
