#pragma once

#include "backend/NetworkRequestManager.h"
#include "backend/Notifications.h"
#include "backend/SharableLinkBuilder.h"
#include "backend/User.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// The in-app notifications of the signed-in user and the push token of this installation. Every
// request is a GET with the default parameters in the query (Booleans as "true"/"false");
// completions run on the main thread; a failure is passed on as it came.
class NotificationsRequestManager : public NetworkRequestManager {
public:
    using NotificationsCompletion = std::function<void(Response<std::vector<Notifications>>)>;
    using FlagCompletion = std::function<void(Response<bool>)>;

    // "notifications/show" with "from" and "to": the records under "notifications" → "data".
    void fetchNotifications(std::int64_t from, std::int64_t to, NotificationsCompletion completion);
    // "notifications/mark_read" with "all" = true; true when the answer's "status" is "success".
    void markAllAsRead(FlagCompletion completion);
    // "notifications/mark_read" with "notification_id"; a record without an id fails at once
    // (nothing is sent).
    void markAsRead(const Notifications& notification, FlagCompletion completion);
    // "notifications/update_token_info" with "old_token" (the new token when there is no old
    // one) and "new_token". The answer is not read.
    void updateTokenInfo(const std::optional<std::string>& oldToken, const std::string& newToken);

    static Response<std::vector<Notifications>> parseNotifications(const Response<Dictionary>& response);
    static Response<bool> handleMarkReadResponse(const Response<Dictionary>& response);

    // The address to open for a notification. Only an https link on the web application's host
    // (setting "web_app_host": same host and port) gets the user's e-mail ("email", encoded
    // once) appended after its own query items (`invalidCredentials` without an e-mail), and
    // never a token; another http or https link is opened as the back end sent it; a link that
    // is not http(s) (javascript:, file:, ...), or no link, is `invalidReportURL`.
    static ProductURLResult productReportURL(const Notifications& notification, const std::optional<User>& user);
};

} // namespace ov
