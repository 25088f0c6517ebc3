/*
 * Fetches the user's notifications, marks them as read, reports a changed token and prepares the
 * address a notification opens. The request methods follow one path: take the default parameters,
 * add their own, send a GET through the inherited request and, except for the token update, turn
 * the raw answer into a typed one before calling the completion. The parsing functions and the
 * address builder send nothing themselves.
 */
#include "backend/NotificationsRequestManager.h"

#include "backend/APIPath.h"
#include "backend/RecordReading.h"
#include "backend/RequestEncoding.h"

#include <QUrl>

namespace ov {

using namespace RecordReading;

void NotificationsRequestManager::fetchNotifications(std::int64_t from, std::int64_t to,
                                                     NotificationsCompletion completion) {
    Dictionary query = defaultParameters();
    query["from"] = from;
    query["to"] = to;
    request(rawValue(APIPath::notifications), RequestMethod::GET, query, {}, RequestEncoding::form(), false,
            [completion = std::move(completion)](Response<Dictionary> response) {
                completion(parseNotifications(response));
            });
}

void NotificationsRequestManager::markAllAsRead(FlagCompletion completion) {
    Dictionary query = defaultParameters();
    query["all"] = true;
    request(rawValue(APIPath::markNotificationsRead), RequestMethod::GET, query, {}, RequestEncoding::form(), false,
            [completion = std::move(completion)](Response<Dictionary> response) {
                completion(handleMarkReadResponse(response));
            });
}

void NotificationsRequestManager::markAsRead(const Notifications& notification, FlagCompletion completion) {
    // Without an id there is nothing to name in the query, so the completion gets a failure at
    // once, before this method returns, and no request is started.
    if (!notification.id) {
        completion(Response<bool>{Result<bool>::failure(OVError::somethingWentWrong()), std::nullopt,
                                  Dictionary::object(), std::nullopt});
        return;
    }
    Dictionary query = defaultParameters();
    query["notification_id"] = *notification.id;
    request(rawValue(APIPath::markNotificationsRead), RequestMethod::GET, query, {}, RequestEncoding::form(), false,
            [completion = std::move(completion)](Response<Dictionary> response) {
                completion(handleMarkReadResponse(response));
            });
}

void NotificationsRequestManager::updateTokenInfo(const std::optional<std::string>& oldToken,
                                                  const std::string& newToken) {
    Dictionary query = defaultParameters();
    // With no earlier token the new one is sent as both values.
    query["old_token"] = oldToken.value_or(newToken);
    query["new_token"] = newToken;
    request(rawValue(APIPath::updateTokenInfo), RequestMethod::GET, query, {}, RequestEncoding::form(), false,
            [](Response<Dictionary>) {});
}

Response<std::vector<Notifications>> NotificationsRequestManager::parseNotifications(
    const Response<Dictionary>& response) {
    return response.mapSuccess<std::vector<Notifications>>([](const Dictionary& answer) {
        // "notifications" → "data" must be an array of objects.
        const auto list = answer.is_object() ? answer.find("notifications") : answer.end();
        // The tests run from the outside in, since each lookup relies on the one before. A missing
        // or misshapen list is a data error, while an empty array is a success with no records.
        if (list == answer.end() || !list->is_object() || !list->contains("data") || !list->at("data").is_array()) {
            return Result<std::vector<Notifications>>::failure(OVError::dataError());
        }
        std::vector<Notifications> records;
        for (const auto& entry : list->at("data")) {
            // One entry that is not an object rejects the whole list; a wrong field inside an
            // object only leaves that field's default.
            if (!entry.is_object()) return Result<std::vector<Notifications>>::failure(OVError::dataError());
            records.push_back(Notifications::fromJSON(entry));
        }
        return Result<std::vector<Notifications>>::success(std::move(records));
    });
}

Response<bool> NotificationsRequestManager::handleMarkReadResponse(const Response<Dictionary>& response) {
    return response.mapSuccess<bool>([](const Dictionary& answer) {
        // A missing or different status is a success holding false, not a failure.
        return Result<bool>::success(read<std::string>(answer, "status") == "success");
    });
}

ProductURLResult NotificationsRequestManager::productReportURL(const Notifications& notification,
                                                               const std::optional<User>& user) {
    if (!notification.link) {
        return ProductURLError::invalidReportURL;
    }
    const QUrl link(QString::fromStdString(*notification.link), QUrl::StrictMode);
    const QString scheme = link.scheme().toLower();
    if (!link.isValid() || link.host().isEmpty() || (scheme != "https" && scheme != "http")) {
        return ProductURLError::invalidReportURL;
    }
    const QUrl web(QString::fromStdString(ProductURLBuilder::webAppBase()));
    // Only an https link to the web application's own host and port, without user info, gets the
    // e-mail query. port(443) fills in the default, so a link without a port matches a base that
    // spells out 443. An empty base host matches nothing.
    const bool onWebApplication = scheme == "https" && web.scheme().toLower() == "https" && !web.host().isEmpty() &&
                                  link.host().compare(web.host(), Qt::CaseInsensitive) == 0 &&
                                  link.port(443) == web.port(443) && link.userInfo().isEmpty();
    if (!onWebApplication) {
        return *notification.link;
    }
    const auto email = ProductURLBuilder::emailQuery(user);
    if (!email) {
        return ProductURLError::invalidCredentials;
    }
    std::string address = *notification.link;
    std::string fragment;
    // The query has to precede the fragment: "r?a=1#top" is split at "#", gets "&" and the e-mail
    // query, then "#top" again.
    if (const auto hash = address.find('#'); hash != std::string::npos) {
        fragment = address.substr(hash);
        address.erase(hash);
    }
    const auto question = address.find('?');
    // A bare "?" at the end, as in "r?", needs no separator; "r" gets "?" and "r?a=1" gets "&".
    const bool ownQuery = question != std::string::npos && question + 1 < address.size();
    if (question == std::string::npos) {
        address += "?";
    } else if (ownQuery) {
        address += "&";
    }
    return address + *email + fragment;
}

} // namespace ov
