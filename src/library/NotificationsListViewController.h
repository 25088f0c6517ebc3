#pragma once

#include "backend/Notifications.h"
#include "backend/User.h"
#include "foundation/controls/ScrollView.h"
#include "library/NotificationsViewModel.h"
#include "platform/ui/View.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace ov {

class ActivityIndicator;
class ImageButton;
class NoDataView;
namespace platform {
class ImageView;
}

// What the list does outside itself; the defaults reach the browser, the main window and the
// signed-in user. Tests replace them.
struct NotificationsListActions {
    std::function<void(const std::string& url)> openURL;
    std::function<void()> hideMainWindow; // only when it shows
    std::function<std::optional<User>()> currentUser;
    std::function<void()> close; // back to the home screen

    static NotificationsListActions standard();
};

// One notification: its type's icon, its message and its time as the back end wrote it, on the
// unread colour until it is read.
class NotificationsListItemView final : public platform::View {
    Q_OBJECT
public:
    explicit NotificationsListItemView(QWidget* parent = nullptr);

    void configure(const Notifications& notification);

    platform::ImageView* thumbnailImageView() const { return thumbnailImageView_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* timeStampLabel() const { return timeStampLabel_; }

    std::function<void()> selected;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    platform::ImageView* thumbnailImageView_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* timeStampLabel_ = nullptr;
};

// The in-app notifications, in place of the home screen: ten at a time, the next ten when the
// user pulls past the end, a click marks one read and opens its link; the empty and error states
// (with "Retry"). The close button goes back home. Registered as "NotificationsListViewController".
class NotificationsListViewController final : public platform::View, public ScrollViewDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 65;
    static constexpr int topBarHeight = 50;

    explicit NotificationsListViewController(NotificationsListActions actions = NotificationsListActions::standard(),
                                             QWidget* parent = nullptr);
    ~NotificationsListViewController() override;

    // Builds the screen, then the loading steps (viewDidLoad).
    void setupView() override;
    // Binds the model, gives the list its room for the spinner, starts the spinner and asks for
    // the page at the current `from` and `to` ("Retry" runs it again).
    void viewDidLoad();

    NotificationsViewModel& viewModel() { return viewModel_; }
    const NotificationsPaging& paging() const { return paging_; }
    ScrollView* enclosingScrollView() const { return scrollView_; }
    ImageButton* backButton() const { return backButton_; }
    ActivityIndicator* activityIndicator() const { return activityIndicator_; }
    ActivityIndicator* loadMoreActivityIndicator() const { return loadMoreActivityIndicator_; }
    NoDataView* noDataView();
    bool showsNoData() const;
    const std::vector<NotificationsListItemView*>& rows() const { return rows_; }

    Q_INVOKABLE void closeButtonClicked();
    // A click on a row: marks it read and opens its link.
    void selectRow(int row);

    void scrollViewDidScroll(ScrollView& scrollView) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void pageArrived(const std::vector<Notifications>& page);
    void showError(const OVError& error);
    void reloadRow(int row);
    void reloadRows();
    void insertRows(int first, int end);
    NotificationsListItemView* makeRow(int row);
    void layoutContent();
    void layoutRows();
    void requestPage();

    NotificationsListActions actions_;
    NotificationsViewModel viewModel_;
    NotificationsPaging paging_;
    QLabel* titleLabel_ = nullptr;
    ImageButton* backButton_ = nullptr;
    ScrollView* scrollView_ = nullptr;
    QWidget* document_ = nullptr;
    QWidget* tableView_ = nullptr;
    std::vector<NotificationsListItemView*> rows_;
    ActivityIndicator* activityIndicator_ = nullptr;
    ActivityIndicator* loadMoreActivityIndicator_ = nullptr;
    NoDataView* noDataView_ = nullptr;
    qreal bottomInset_ = NotificationsPaging::loadMoreInset;
};

// Registers the list under its type name for the main window.
void registerNotificationsList();

} // namespace ov
