/*
 * Plays a notification daemon on the session bus and keeps what it is told. The constructor opens
 * a connection, registers this object at the daemon's usual path and then claims a name containing
 * the process id. Qt passes calls for that path to handleMessage(), which adds Notify calls to
 * `notifications` and sends the reply itself. use() puts the name into OV_NOTIFICATIONS_SERVICE,
 * and the destructor restores what was there before.
 */
#include "support/FakeNotificationServer.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QVariantMap>

#include <unistd.h>
#include <cstdlib>

namespace ov::test {

namespace {
// Qt keeps the connection under this name, apart from its shared session bus connection; the
// destructor needs the same name to close it.
const char* const connectionName = "ov-fake-notifications";
}

FakeNotificationServer::FakeNotificationServer()
    : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)),
      serviceName_("org.orbelvideo.test.Notifications.p" + std::to_string(::getpid())) {
    // The object comes before the service name, so whoever finds the name also finds the object.
    // The chain stops at the first failure and running_ stays false.
    running_ = connection_.isConnected() && connection_.registerVirtualObject("/org/freedesktop/Notifications", this) &&
               connection_.registerService(QString::fromStdString(serviceName_));
}

FakeNotificationServer::~FakeNotificationServer() {
    if (using_) {
        // An empty `previous_` means the variable was unset before, which differs from set to an
        // empty text.
        if (previous_) {
            ::setenv("OV_NOTIFICATIONS_SERVICE", previous_->c_str(), 1);
        } else {
            ::unsetenv("OV_NOTIFICATIONS_SERVICE");
        }
    }
    connection_.unregisterService(QString::fromStdString(serviceName_));
    connection_.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus(connectionName);
}

std::string FakeNotificationServer::environment() const { return "OV_NOTIFICATIONS_SERVICE=" + serviceName_; }

void FakeNotificationServer::use() {
    // Only the first call saves the old value; a second one would save this server's own name as
    // the value to restore.
    if (!using_) {
        if (const char* old = std::getenv("OV_NOTIFICATIONS_SERVICE")) previous_ = old;
        using_ = true;
    }
    ::setenv("OV_NOTIFICATIONS_SERVICE", serviceName_.c_str(), 1);
}

bool FakeNotificationServer::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    // False tells Qt that the message was not handled here.
    if (message.interface() != "org.freedesktop.Notifications") {
        return false;
    }
    QDBusMessage reply;
    // Of the eight arguments, 0 is the application's name, 3 the title, 4 the body and 6 the
    // hints. A Notify with another count ends in the error reply below.
    if (message.member() == "Notify" && message.arguments().size() == 8) {
        const auto arguments = message.arguments();
        Notification notification;
        notification.appName = arguments[0].toString().toStdString();
        notification.title = arguments[3].toString().toStdString();
        notification.body = arguments[4].toString().toStdString();
        const QVariantMap hints = qdbus_cast<QVariantMap>(arguments[6]);
        for (auto it = hints.begin(); it != hints.end(); ++it) {
            // A value that has no text form is kept as an empty string under its key.
            notification.hints[it.key().toStdString()] = it.value().toString().toStdString();
        }
        notifications.push_back(std::move(notification));
        // The id is the count after adding, so the first notification gets 1; a test that empties
        // the list starts the numbering again.
        reply = message.createReply(QVariant::fromValue(static_cast<uint>(notifications.size())));
    } else if (message.member() == "GetCapabilities") {
        reply = message.createReply(QStringList{"body", "sound"});
    } else if (message.member() == "GetServerInformation") {
        reply = message.createReply(QVariantList{"ov-test", "orbel-video", "1", "1.2"});
    } else {
        // An error reply lets the caller go on at once instead of waiting for its timeout.
        reply = message.createErrorReply(QDBusError::UnknownMethod, message.member());
    }
    connection.send(reply);
    return true;
}

QString FakeNotificationServer::introspect(const QString&) const {
    return R"(<interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
</interface>)";
}

} // namespace ov::test
