/*
 * Sends notices to the desktop over the session bus and tells whether anything there can show
 * them. Both paths look up the service name afresh through the settings, so a changed setting
 * counts from the next call. The availability check makes blocking bus calls, while sending
 * returns at once and handles the answer later in a callback, which needs a running event loop. A
 * failed notice reaches the log, never the caller.
 */
#include "platform/system/DesktopNotifications.h"

#include "platform/AppSettings.h"
#include "platform/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QVariantMap>

#include <atomic>

namespace ov::platform {

namespace {

const char* const objectPath = "/org/freedesktop/Notifications";
const char* const interfaceName = "org.freedesktop.Notifications";

} // namespace

DesktopNotifications& DesktopNotifications::shared() {
    static DesktopNotifications notifications;
    return notifications;
}

std::string DesktopNotifications::serviceName() const {
    return AppSettings::value("notifications_service", "org.freedesktop.Notifications");
}

bool DesktopNotifications::isAvailable() const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        return false;
    }
    const QString name = QString::fromStdString(serviceName());
    // A daemon that is not running still counts when the bus can start it on demand, so the
    // activatable names are asked next.
    if (bus.interface()->isServiceRegistered(name)) {
        return true;
    }
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

void DesktopNotifications::notify(const std::string& title, const std::string& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        log(LogLevel::warning, "notifications", "no session bus, nothing shown");
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromStdString(serviceName()), objectPath, interfaceName, "Notify");
    QVariantMap hints;
    hints.insert("desktop-entry", QStringLiteral("orbel-video"));
    hints.insert("sound-name", QStringLiteral("message-new-instant"));
    // The order and types must match the Notify signature: 0u, unsigned, replaces no earlier
    // notice, the empty list offers no actions, and -1 leaves the display time to the daemon.
    call << QStringLiteral("Orbel Video") << 0u << QStringLiteral("orbel-video") << QString::fromStdString(title)
         << QString::fromStdString(body) << QStringList() << hints << -1;
    // The watcher has no parent, so the callback has to delete it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<uint> reply = *finished;
        // Said once a run: without a notification daemon every notice fails the same way.
        static std::atomic<bool> told{false};
        // The error is tested first, so a successful notice does not use up the single warning.
        if (reply.isError() && !told.exchange(true)) {
            log(LogLevel::warning, "notifications",
                "the desktop did not take the notification (" + reply.error().name().toStdString() +
                    "); later ones that fail are not reported");
        }
        finished->deleteLater();
    });
}

} // namespace ov::platform
