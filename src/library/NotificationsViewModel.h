#pragma once

#include "backend/Notifications.h"
#include "backend/Response.h"
#include "foundation/Bindable.h"
#include "foundation/OVError.h"
#include "foundation/controls/CollectionViewControllers.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ov {

class NotificationsRequestManager;

// The in-app notifications loaded so far and the requests that change them. Every observable
// delivers on the main queue, and only when a value is present. Destroying the model cancels its
// requests. Main thread.
class NotificationsViewModel {
public:
    NotificationsViewModel();
    ~NotificationsViewModel();
    NotificationsViewModel(const NotificationsViewModel&) = delete;
    NotificationsViewModel& operator=(const NotificationsViewModel&) = delete;

    // Every notification loaded so far, in the order received.
    std::vector<Notifications> notifications;

    const std::shared_ptr<Bindable<std::vector<Notifications>>> notificationsBindable; // the page that arrived last
    const std::shared_ptr<Bindable<OVError>> errorBindable;                        // the last failure of any request
    const std::shared_ptr<Bindable<std::int64_t>> notificationUnreadCountBindable; // sent with the last page
    const std::shared_ptr<Bindable<bool>> markAllNotificationsReadBindable;
    const std::shared_ptr<Bindable<int>> markNotificationReadBindable; // the row just marked read

    NotificationsRequestManager& notificationsRequestManager() { return *notificationsRequestManager_; }

    // Asks for the notifications `from` up to `to`; the answer goes to handleNotificationsResponse.
    void fetchNotifications(std::int64_t from, std::int64_t to);
    // Marks the notification of `row` read at the back end (whether or not it already is).
    void markNotificationRead(int row);
    void markAllNotificationsRead();

    // A page: from 0 it replaces the list, else it is appended; the unread count goes out, then
    // the page.
    void handleNotificationsResponse(const Response<std::vector<Notifications>>& response, std::int64_t from);
    void handleMarkReadResponse(const Response<bool>& response, int row);
    void handleMarkAllReadResponse(const Response<bool>& response);
    void setAllNotificationsRead();

private:
    std::unique_ptr<NotificationsRequestManager> notificationsRequestManager_;
};

// The paging of the notifications list, without a window: requests ask for `from` up to `to`
// (0 and 10 at first); a page of 10 or more leaves more to load; the next page is asked for once
// the list is pulled more than 10 points past its end into the bottom inset, and not again until
// a page arrives.
class NotificationsPaging {
public:
    static constexpr std::int64_t pageSize = 10;
    static constexpr qreal loadMoreInset = 50; // room under the rows for the load-more spinner

    // What the list does with a page that arrived.
    enum class Change { insertRows, reloadRows, showList, showEmpty };
    struct Outcome {
        Change change;
        int firstRow = 0; // the rows inserted, for insertRows
        int endRow = 0;
        bool clearsBottomInset = false; // no more pages: the spinner's room goes
        bool operator==(const Outcome&) const = default;
    };

    std::int64_t from = 0;
    std::int64_t to = pageSize;
    bool hasMoreRows() const { return state_.hasMoreRows; }
    bool isLoadMoreInProgress() const { return state_.isLoadMoreInProgress; }

    // A page of `count` arrived; the list now holds `total` notifications.
    Outcome pageArrived(int count, int total);
    // The trigger, for the visible area's top `y`, height `h`, bottom inset `b` and the rows'
    // height: true when the next page is to be asked for (it is then in progress).
    bool shouldLoadMore(qreal y, qreal h, qreal b, qreal contentHeight) {
        return state_.shouldLoadMore(y, h, b, contentHeight);
    }

private:
    PagingState state_;
};

} // namespace ov
