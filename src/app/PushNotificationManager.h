#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ov {

// The application's notifications: push messages (this device's push token, reported to the
// back end when it changes; a received message marks the tray icon) and the desktop
// notification that a recording is done and its link is on the clipboard. There is no push
// service on Linux: `PushMessagingClient` is the interface one would fill, and without one no
// token ever arrives. Main thread.
class PushNotificationManager final {
public:
    // A push-messaging client: started for a signed-in user; it reports its registration token
    // through `tokenDidChange` and is told of each received message.
    class PushMessagingClient {
    public:
        virtual ~PushMessagingClient() = default;
        virtual void start(PushNotificationManager& delegate) = 0;
        virtual void appDidReceiveMessage(const std::map<std::string, std::string>& userInfo) = 0;
    };

    struct Environment {
        std::function<bool()> isLoggedIn;
        // The back end's token report (old token: none on the first report).
        std::function<void(const std::optional<std::string>& oldToken, const std::string& newToken)> reportToken;
        // The tray icon shows "menubar_icon_notification".
        std::function<void()> showNotificationIcon;
        // The desktop notification service: present, and showing one.
        std::function<bool()> notificationsAvailable;
        std::function<void(const std::string& title, const std::string& body)> notify;
        // The link on the clipboard (address and share address).
        std::function<void(const std::string& url, const std::optional<std::string>& shareURL)> copyLink;
        std::unique_ptr<PushMessagingClient> pushClient; // none on Linux
        // The completed recording's notification comes this long after the stop.
        std::chrono::milliseconds deliveryDelay{1000};
    };

    // The application's one manager (its environment is filled at start-up).
    static PushNotificationManager& shared();
    explicit PushNotificationManager(Environment environment);
    void setEnvironment(Environment environment);
    void setShowNotificationIcon(std::function<void()> show) { env_.showNotificationIcon = std::move(show); }

    // The last push token known to this device: the user default "FCM_TOKKEN_KEY".
    std::optional<std::string> currentToken() const { return currentToken_; }

    // Push set-up at launch: nothing while nobody is signed in; else the push client starts
    // when desktop notifications are allowed.
    void registerForNotifications();
    // A token from the push client: "FCMToken" is posted with {"token": t}, the token is
    // stored, and the back end gets the previous token (none the first time) and t. Without a
    // token nothing happens.
    void tokenDidChange(const std::optional<std::string>& token);
    void saveToken(const std::string& token);
    // A push message arrived: the client is told; the tray icon shows the notification image.
    void handleRemoteMessage(const std::map<std::string, std::string>& userInfo);

    // At a recording's stop: without an address nothing; else the link goes on the clipboard
    // and, `deliveryDelay` later, the desktop shows "Video recorded successfully" / "URL has
    // been copied to clipboard".
    void showRecordingCompletedNotification(const std::optional<std::string>& url,
                                            const std::optional<std::string>& shareURL);
    // A recording recovered at this start has been uploaded: without an address nothing; else
    // the link goes on the clipboard and, `deliveryDelay` later, the desktop shows "Recording
    // recovered" / "<recording> was recovered after Orbel Video ended unexpectedly. URL has been
    // copied to clipboard".
    void showRecoveredRecordingNotification(const std::optional<std::string>& url,
                                            const std::optional<std::string>& shareURL, const std::string& recording);
    // Whether desktop notifications are allowed (the service is there), answered on the main
    // queue.
    void checkAuthorizationStatus(std::function<void(bool authorised)> completion);

    static constexpr const char* completedTitle = "Video recorded successfully";
    static constexpr const char* completedBody = "URL has been copied to clipboard";
    static constexpr const char* recoveredTitle = "Recording recovered";
    static std::string recoveredBody(const std::string& recording);

private:
    // Without an address nothing; else the link goes on the clipboard and, `deliveryDelay` later,
    // the desktop shows `title` / `body`.
    void copyLinkAndNotify(const std::optional<std::string>& url, const std::optional<std::string>& shareURL,
                           std::string title, std::string body);

    Environment env_;
    std::optional<std::string> currentToken_;
};

} // namespace ov
