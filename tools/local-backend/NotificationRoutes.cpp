// The in-app notifications and the push token: each request is a GET with the default
// parameters ("email", "authentication_token", "device") in the query.
#include "Backend.h"

#include <algorithm>

namespace ov::localbackend {

namespace {

long long integerParam(const Call& call, const std::string& key, long long fallback) {
    try {
        return std::stoll(call.param(key));
    } catch (...) {
        return fallback;
    }
}

} // namespace

void addNotificationRoutes(Backend& backend) {
    // Entries "from" up to "to" (not included) of the user's list, with the count of unread ones.
    backend.addRoute("GET", "/notifications/show", [](Backend& b, const Call& call) {
        Account* account = b.authenticated(call);
        if (!account) return Answer::failure("Invalid authentication token.", 401);
        const auto size = static_cast<long long>(account->notifications.size());
        const long long from = std::clamp(integerParam(call, "from", 0), 0LL, size);
        const long long to = std::clamp(integerParam(call, "to", size), from, size);
        nlohmann::json page = nlohmann::json::array();
        for (long long i = from; i < to; ++i) page.push_back(account->notifications[static_cast<std::size_t>(i)]);
        const auto unread = std::count_if(account->notifications.begin(), account->notifications.end(),
                                          [](const nlohmann::json& entry) { return !entry.value("viewed", true); });
        return Answer::json(
            {{"status", true}, {"notifications", {{"data", page}, {"total", size}, {"unread_messages", unread}}}});
    });

    // "all" = "true" marks every entry read; else the one with "notification_id".
    backend.addRoute("GET", "/notifications/mark_read", [](Backend& b, const Call& call) {
        Account* account = b.authenticated(call);
        if (!account) return Answer::failure("Invalid authentication token.", 401);
        const bool all = call.param("all") == "true";
        const long long id = integerParam(call, "notification_id", -1);
        if (!all && id < 0) return Answer::failure("Notification not found.", 404);
        bool found = all;
        for (auto& entry : account->notifications) {
            if (all || entry.value("notification_id", -2LL) == id) {
                entry["viewed"] = true;
                found = true;
            }
        }
        if (!found) return Answer::failure("Notification not found.", 404);
        account->notificationUnreadCount =
            static_cast<int>(std::count_if(account->notifications.begin(), account->notifications.end(),
                                           [](const nlohmann::json& entry) { return !entry.value("viewed", true); }));
        return Answer::json({{"status", "success"}});
    });

    // The installation's push token: "old_token" is the one it had ("new_token" again on the
    // first report), "new_token" the current one ("" at sign-out).
    backend.addRoute("GET", "/notifications/update_token_info", [](Backend& b, const Call& call) {
        Account* account = b.authenticated(call);
        if (!account) return Answer::failure("Invalid authentication token.", 401);
        if (!call.params.contains("old_token") || !call.params.contains("new_token")) {
            return Answer::failure("old_token and new_token are required.", 422);
        }
        account->pushToken = call.param("new_token");
        return Answer::json({{"status", true}});
    });
}

} // namespace ov::localbackend
