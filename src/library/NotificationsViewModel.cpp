/*
 * Keeps the loaded notifications in step with the back end and works out how the list pages
 * through them. Requests go to the request manager, and each completion lands in a handle method
 * that updates notifications first and then publishes through a bindable, so observers find the
 * list already changed. Failures of all three requests go to errorBindable. NotificationsPaging is
 * separate and sees only counts: its pageArrived moves the range for the next request and names
 * the change to make.
 */
#include "library/NotificationsViewModel.h"

#include "Tessakit/JsonDictionary.h"
#include "backend/NotificationsRequestManager.h"

namespace ov {

NotificationsViewModel::NotificationsViewModel()
    : notificationsBindable(Bindable<std::vector<Notifications>>::create(std::vector<Notifications>{})),
      errorBindable(Bindable<OVError>::create()),
      notificationUnreadCountBindable(Bindable<std::int64_t>::create(0)),
      markAllNotificationsReadBindable(Bindable<bool>::create()),
      markNotificationReadBindable(Bindable<int>::create()),
      notificationsRequestManager_(std::make_unique<NotificationsRequestManager>()) {}

// Defined here because the header only declares NotificationsRequestManager, and unique_ptr needs
// the full type to delete it.
NotificationsViewModel::~NotificationsViewModel() = default;

// The request manager is owned here: its completions never run once this model is gone, so
// they may hold the model plainly.
void NotificationsViewModel::fetchNotifications(std::int64_t from, std::int64_t to) {
    // The start is captured with the request, so the answer is judged by what was asked for.
    notificationsRequestManager_->fetchNotifications(
        from, to, [this, from](Response<std::vector<Notifications>> r) { handleNotificationsResponse(r, from); });
}

void NotificationsViewModel::markNotificationRead(int row) {
    if (row < 0 || row >= int(notifications.size())) return;
    notificationsRequestManager_->markAsRead(notifications[std::size_t(row)],
                                             [this, row](Response<bool> r) { handleMarkReadResponse(r, row); });
}

void NotificationsViewModel::markAllNotificationsRead() {
    notificationsRequestManager_->markAllAsRead([this](Response<bool> r) { handleMarkAllReadResponse(r); });
}

void NotificationsViewModel::handleNotificationsResponse(const Response<std::vector<Notifications>>& response,
                                                         std::int64_t from) {
    const auto* page = response.result.value();
    if (!page) {
        errorBindable->setValue(*response.result.error());
        return;
    }
    if (from == 0) {
        notifications = *page;
    } else {
        notifications.insert(notifications.end(), page->begin(), page->end());
    }
    // The count is read from the extra data sent with the page, and goes out before the page
    // itself.
    notificationUnreadCountBindable->setValue(
        Tessakit::valueAtKeyPath<std::int64_t>(response.additionalInfo, "notifications.unread_messages"));
    notificationsBindable->setValue(*page);
}

void NotificationsViewModel::handleMarkReadResponse(const Response<bool>& response, int row) {
    const auto* marked = response.result.value();
    if (!marked) {
        errorBindable->setValue(*response.result.error());
        return;
    }
    // The row is checked again because the list may have changed while the request ran. An answer
    // of false changes nothing and is not published, unlike in handleMarkAllReadResponse.
    if (!*marked || row < 0 || row >= int(notifications.size())) return;
    notifications[std::size_t(row)].isViewed = true;
    markNotificationReadBindable->setValue(row);
}

void NotificationsViewModel::handleMarkAllReadResponse(const Response<bool>& response) {
    const auto* marked = response.result.value();
    if (!marked) {
        errorBindable->setValue(*response.result.error());
        return;
    }
    if (*marked) setAllNotificationsRead();
    markAllNotificationsReadBindable->setValue(*marked);
}

// Changes the model only; the caller tells the observers.
void NotificationsViewModel::setAllNotificationsRead() {
    for (auto& notification : notifications) notification.isViewed = true;
}

// A first page of 10 moves the range from 0–10 to 10–20 and shows the list. A second page of 4
// makes the total 14: rows 10 up to 14 are inserted and the range becomes 14–24.
NotificationsPaging::Outcome NotificationsPaging::pageArrived(int count, int total) {
    // A full page counts as a sign of more. If exactly 10 exist, the next page is empty, leads to
    // reloadRows and ends the paging.
    state_.hasMoreRows = count >= pageSize;
    state_.isLoadMoreInProgress = false;
    // This stands only when the first page leaves the list empty; the range then stays at the
    // start.
    Outcome outcome{Change::showEmpty};
    if (from != 0) {
        if (from < total) {
            outcome = {Change::insertRows, int(from), total};
            from += count;
            to += count;
        } else {
            outcome = {Change::reloadRows};
        }
    } else if (total > 0) {
        from = count;
        to += count;
        outcome = {Change::showList};
    }
    outcome.clearsBottomInset = !state_.hasMoreRows;
    return outcome;
}

} // namespace ov
