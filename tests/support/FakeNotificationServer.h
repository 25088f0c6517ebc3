#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ov::test {

// A desktop notification daemon of the test's own on the session bus, under a name of this
// process (so parallel tests do not meet); it records each Notify call. `use()` points the
// application's setting "notifications_service" at it for the test's life (a child process
// gets the same through `environment()`).
class FakeNotificationServer final : public QDBusVirtualObject {
public:
    struct Notification {
        std::string appName;
        std::string title;
        std::string body;
        std::map<std::string, std::string> hints; // the text hints
    };

    FakeNotificationServer();
    ~FakeNotificationServer() override;

    bool isRunning() const { return running_; }
    const std::string& serviceName() const { return serviceName_; }
    // "OV_NOTIFICATIONS_SERVICE=<name>"
    std::string environment() const;
    void use();

    std::vector<Notification> notifications;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    QDBusConnection connection_;
    std::string serviceName_;
    bool running_ = false;
    bool using_ = false;
    std::optional<std::string> previous_;
};

} // namespace ov::test
