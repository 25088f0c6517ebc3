/*
 * Routes push tokens, push messages and recording notices through the callbacks held in `env_`,
 * tolerating any that are unset. A token passes from the push client into `tokenDidChange`, which
 * announces, stores and reports it. The two recording notices differ only in their text and share
 * `copyLinkAndNotify`.
 */
#include "app/PushNotificationManager.h"

#include "foundation/FlagDefaults.h"
#include "foundation/NotificationNames.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"

#include <QTimer>

namespace ov {

PushNotificationManager& PushNotificationManager::shared() {
    // Allocated once and never deleted, so work queued with `this` stays valid. The environment is
    // empty until `setEnvironment` is called.
    static auto* manager = new PushNotificationManager(Environment{});
    return *manager;
}

// Starting from the stored token lets the first change after a restart report the token of the
// earlier run as the old one.
PushNotificationManager::PushNotificationManager(Environment environment)
    : env_(std::move(environment)),
      currentToken_(userDefaultsString(Defaults::fcmToken.key, Defaults::fcmToken.defaultValue)) {}

// Replaces everything, including an icon callback set earlier through `setShowNotificationIcon`,
// and destroys the former push client.
void PushNotificationManager::setEnvironment(Environment environment) { env_ = std::move(environment); }

void PushNotificationManager::registerForNotifications() {
    // An unset callback counts as nobody signed in.
    if (!env_.isLoggedIn || !env_.isLoggedIn()) {
        return;
    }
    if (!env_.notificationsAvailable || !env_.notificationsAvailable()) {
        platform::log(platform::LogLevel::info, "push",
                      "desktop notifications are not available, push messages stay off");
        return;
    }
    if (!env_.pushClient) {
        platform::log(platform::LogLevel::info, "push", "no push service on this system");
        return;
    }
    env_.pushClient->start(*this);
}

void PushNotificationManager::tokenDidChange(const std::optional<std::string>& token) {
    if (!token) {
        return;
    }
    post(NotificationName::fcmToken, platform::UserInfo{{"token", *token}});
    // Copied before the overwrite because the report needs both values: with "a" stored and "b"
    // arriving, it receives ("a", "b"). A repeated token is not filtered out and would be reported
    // as ("b", "b").
    const auto previous = currentToken_;
    currentToken_ = token;
    saveToken(*token);
    if (env_.reportToken) {
        env_.reportToken(previous, *token);
    }
}

void PushNotificationManager::saveToken(const std::string& token) {
    setFcmToken(token);
    platform::UserDefaults::standard().synchronize();
}

void PushNotificationManager::handleRemoteMessage(const std::map<std::string, std::string>& userInfo) {
    if (env_.pushClient) {
        env_.pushClient->appDidReceiveMessage(userInfo);
    }
    // The icon callback is looked up when the queued work runs, so one set in the meantime is
    // used. The icon is marked even without a push client.
    platform::MainQueue::async([this] {
        if (env_.showNotificationIcon) env_.showNotificationIcon();
    });
}

void PushNotificationManager::showRecordingCompletedNotification(const std::optional<std::string>& url,
                                                                 const std::optional<std::string>& shareURL) {
    copyLinkAndNotify(url, shareURL, completedTitle, completedBody);
}

std::string PushNotificationManager::recoveredBody(const std::string& recording) {
    return recording + " was recovered after Orbel Video ended unexpectedly. " + completedBody;
}

void PushNotificationManager::showRecoveredRecordingNotification(const std::optional<std::string>& url,
                                                                 const std::optional<std::string>& shareURL,
                                                                 const std::string& recording) {
    copyLinkAndNotify(url, shareURL, recoveredTitle, recoveredBody(recording));
}

void PushNotificationManager::copyLinkAndNotify(const std::optional<std::string>& url,
                                                const std::optional<std::string>& shareURL, std::string title,
                                                std::string body) {
    if (!url) {
        return;
    }
    if (env_.copyLink) {
        env_.copyLink(*url, shareURL);
    }
    // The timer's lambda holds its own copy of the function and texts, so it needs neither this
    // object nor the present environment when it fires. The link has already been copied, even if
    // `notify` is unset.
    auto notify = env_.notify;
    if (!notify) {
        return;
    }
    QTimer::singleShot(env_.deliveryDelay,
                       [notify, title = std::move(title), body = std::move(body)] { notify(title, body); });
}

void PushNotificationManager::checkAuthorizationStatus(std::function<void(bool authorised)> completion) {
    // The answer is settled before queueing, so a change before `completion` runs is not seen. An
    // unset callback gives false.
    const bool authorised = env_.notificationsAvailable && env_.notificationsAvailable();
    platform::MainQueue::async([completion = std::move(completion), authorised] {
        if (completion) completion(authorised);
    });
}

} // namespace ov
