#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ov::platform {

// Desktop notifications over D-Bus (the org.freedesktop.Notifications service of the session
// bus: the desktop's notification daemon). The service's name is the setting
// "notifications_service" (tests run their own daemon under another name). Main thread.
class DesktopNotifications final {
public:
    static DesktopNotifications& shared();

    // Whether a notification daemon runs (or the bus can start one): the desktop's way of
    // allowing notifications.
    bool isAvailable() const;

    // Shows a notification with the application's name, a title and a text (and the desktop's
    // message sound). Asynchronous: nothing waits for the daemon; a missing daemon is logged.
    void notify(const std::string& title, const std::string& body);

    std::string serviceName() const;
};

} // namespace ov::platform
