/*
 * Shows notifications as a scrolling column of fixed-height row widgets and loads them page by
 * page. setupView builds the widgets and ends in viewDidLoad, which attaches observers to the view
 * model and requests a page. Answers come back through those observers: pageArrived lets paging_
 * decide how rows_ changes and then lays the rows out again, while showError puts up a view with a
 * retry button. Scrolling past the end requests the next page along the same path. A row's index
 * in rows_ is also its index in the model's notifications, which clicks and reloadRow depend on.
 */
#include "library/NotificationsListViewController.h"

#include "Tessakit/ViewHelpers.h"
#include "app/NSMainWindow.h"
#include "app/WindowManager.h"
#include "backend/NotificationsRequestManager.h"
#include "backend/UserManager.h"
#include "foundation/EventNames.h"
#include "foundation/EventTracker.h"
#include "foundation/NotificationNames.h"
#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/ImageButton.h"
#include "foundation/controls/NSLabel.h"
#include "foundation/controls/NoDataView.h"
#include "platform/system/Desktop.h"
#include "platform/ui/ColorAssets.h"
#include "platform/ui/ImageAssets.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewRegistry.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>

namespace ov {

// The shared objects are looked up when an action runs, not when it is made, so currentUser gives
// the user at the time of the click.
NotificationsListActions NotificationsListActions::standard() {
    NotificationsListActions actions;
    actions.openURL = [](const std::string& url) { platform::Desktop::openURL(url); };
    actions.hideMainWindow = [] {
        if (WindowManager::shared().isMainWindowVisible()) WindowManager::shared().hideMainWindow();
    };
    actions.currentUser = [] { return UserManager::shared().currentUser(); };
    actions.close = [] { post(NotificationName::homeViewController); };
    return actions;
}

// --- Row

NotificationsListItemView::NotificationsListItemView(QWidget* parent) : platform::View(parent) {
    thumbnailImageView_ = platform::makeView<platform::ImageView>(this);
    thumbnailImageView_->setImageScaling(platform::ImageScaling::proportionallyDown);
    titleLabel_ = new QLabel(this);
    titleLabel_->setWordWrap(true);
    titleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    QFont title = titleLabel_->font();
    title.setPixelSize(13);
    titleLabel_->setFont(title);
    setTextColor(*titleLabel_, platform::namedColorAsset("primary_text_color").value_or(Qt::black));
    timeStampLabel_ = new QLabel(this);
    QFont time = timeStampLabel_->font();
    time.setPixelSize(11);
    timeStampLabel_->setFont(time);
    setTextColor(*timeStampLabel_, QColor(0x6C, 0x6E, 0x77));
    setCursor(Qt::PointingHandCursor);
}

// Can be called again on the same row, as reloadRow does once a notification is marked read. A
// missing message or time gives an empty label, and an empty type name a null image, so nothing
// from the earlier content stays.
void NotificationsListItemView::configure(const Notifications& notification) {
    titleLabel_->setText(QString::fromStdString(notification.message.value_or("")));
    timeStampLabel_->setText(QString::fromStdString(notification.createdAt.value_or("")));
    NSView::setLayerBackgroundColor(*this, notification.isViewed
                                               ? std::optional<QColor>(QColor(Qt::transparent))
                                               : platform::namedColorAsset("notifications_unread_background_color"));
    const std::string icon = notification.typeName();
    thumbnailImageView_->setImage(icon.empty() ? QImage() : platform::namedImage(icon));
    update();
}

// At the list's row height of 65 the icon's top is (65 - 28) / 2 = 18 and the labels end at 57.
// The text width is held at 0 or more for rows narrower than 82.
void NotificationsListItemView::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    thumbnailImageView_->setGeometry(20, (height() - 28) / 2, 28, 28);
    const int textLeft = 62;
    const int textWidth = std::max(0, width() - textLeft - 20);
    titleLabel_->setGeometry(textLeft, 8, textWidth, 32);
    timeStampLabel_->setGeometry(textLeft, 42, textWidth, 15);
}

void NotificationsListItemView::mouseReleaseEvent(QMouseEvent* event) {
    platform::View::mouseReleaseEvent(event);
    // A release outside the row does not count, so a press can be cancelled by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && selected) selected();
}

// --- List

NotificationsListViewController::NotificationsListViewController(NotificationsListActions actions, QWidget* parent)
    : platform::View(parent), actions_(std::move(actions)) {
    // Only the size is set here. The child widgets stay null until setupView runs, which is why
    // the layout methods test scrollView_ first.
    resize(NSMainWindow::contentWidth, NSMainWindow::contentHeight);
}

// The bindables are shared pointers and can outlive this object, while their observers capture it
// plainly. An observer added in viewDidLoad must be cleared here too.
NotificationsListViewController::~NotificationsListViewController() {
    // A delivery already queued may run after the list is gone: it finds no observer.
    viewModel_.notificationsBindable->observer = nullptr;
    viewModel_.markNotificationReadBindable->observer = nullptr;
    viewModel_.errorBindable->observer = nullptr;
}

void NotificationsListViewController::setupView() {
    NSView::setLayerBackgroundColor(*this, QColor(Qt::white));
    titleLabel_ = new QLabel(QStringLiteral("Notifications"), this);
    QFont font = titleLabel_->font();
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    titleLabel_->setFont(font);
    setTextColor(*titleLabel_, platform::namedColorAsset("primary_text_color").value_or(Qt::black));

    backButton_ = platform::makeView<ImageButton>(this);
    backButton_->setObjectName(QStringLiteral("backButton"));
    backButton_->buttonType = ImageButton::ButtonType::imageOnly;
    backButton_->setImage(platform::namedImage("close"));
    backButton_->setBackgroundColor(Qt::transparent);
    backButton_->setPreferredCursor(QCursor(Qt::PointingHandCursor));
    // The target is given by name, so this string must match the Q_INVOKABLE method; the compiler
    // does not check it.
    backButton_->addTarget("closeButtonClicked", this);

    scrollView_ = new ScrollView(this);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document_ = new QWidget;
    // The document can be shorter than the viewport, so both get the white background.
    for (QWidget* page : {static_cast<QWidget*>(scrollView_->viewport()), document_}) {
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, Qt::white);
        page->setPalette(palette);
        page->setAutoFillBackground(true);
    }
    // The rows live in their own widget inside the document, which leaves room below them for the
    // load-more spinner.
    tableView_ = new QWidget(document_);
    scrollView_->setWidget(document_);
    scrollView_->setDelegate(this);

    activityIndicator_ = new ActivityIndicator(this);
    activityIndicator_->setSize(ActivityIndicator::LayoutType::medium);
    loadMoreActivityIndicator_ = new ActivityIndicator(document_);
    loadMoreActivityIndicator_->setSize(ActivityIndicator::LayoutType::small);
    loadMoreActivityIndicator_->hide();
    // Must follow the creation of both spinners and tableView_: once scrollView_ is set, the
    // layout methods use them without a null check.
    layoutContent();
    viewDidLoad();
}

// Runs again on a retry, so each step must stand repeating: observers are replaced rather than
// added, and paging_ is left alone. A failure at from 10 therefore asks again for 10 up to 20 and
// keeps the rows already shown.
void NotificationsListViewController::viewDidLoad() {
    viewModel_.notificationsBindable->observer = [this](const std::vector<Notifications>& page) { pageArrived(page); };
    viewModel_.markNotificationReadBindable->observer = [this](int row) { reloadRow(row); };
    viewModel_.errorBindable->observer = [this](const OVError& error) { showError(error); };
    bottomInset_ = NotificationsPaging::loadMoreInset;
    layoutRows();
    activityIndicator_->raise();
    activityIndicator_->startAnimating();
    requestPage();
}

// Does not advance paging_; that happens when the page arrives, so a failed request can be
// repeated with the same range.
void NotificationsListViewController::requestPage() { viewModel_.fetchNotifications(paging_.from, paging_.to); }

NoDataView* NotificationsListViewController::noDataView() {
    if (!noDataView_) noDataView_ = platform::makeView<NoDataView>(this);
    return noDataView_;
}

bool NotificationsListViewController::showsNoData() const { return noDataView_ && noDataView_->isVisible(); }

void NotificationsListViewController::closeButtonClicked() {
    EventTracker::track(Events::notificationsCloseButtonClicked);
    if (actions_.close) actions_.close();
}

// Expects the model to hold the new page already, since the total passed to paging_ is the size of
// the whole list. With 10 rows shown and a page of 4, the total is 14 and rows 10 up to 14 are
// inserted.
void NotificationsListViewController::pageArrived(const std::vector<Notifications>& page) {
    const auto outcome = paging_.pageArrived(int(page.size()), int(viewModel_.notifications.size()));
    using Change = NotificationsPaging::Change;
    // An earlier empty or error view goes as soon as there is something to list. The pointer is
    // kept, and the next noDataView() call returns the same view.
    if (outcome.change != Change::showEmpty && noDataView_) {
        noDataView_->actionButtonHandler = nullptr;
        noDataView_->removeFromSuperview();
    }
    switch (outcome.change) {
    case Change::insertRows:
        insertRows(outcome.firstRow, outcome.endRow);
        break;
    case Change::reloadRows:
    case Change::showList:
        reloadRows();
        break;
    case Change::showEmpty:
        reloadRows();
        noDataView()->configure(scrollView_, NoDataView::Type1{platform::namedImage("notification-empty-bell"),
                                                               QStringLiteral("No notifications yet!"),
                                                               QStringLiteral("We'll let you know when someone "
                                                                              "comments on your shared videos")});
        break;
    }
    // The inset has to change before layoutRows, which adds it to the document's height. New rows
    // also have no place until that call.
    if (outcome.clearsBottomInset) bottomInset_ = 0;
    layoutRows();
    activityIndicator_->stopAnimating();
    loadMoreActivityIndicator_->stopAnimating();
}

// Observes errorBindable, which carries failures of marking as read as well as of loading. Both
// spinners stop because either may have been running.
void NotificationsListViewController::showError(const OVError& error) {
    activityIndicator_->stopAnimating();
    loadMoreActivityIndicator_->stopAnimating();
    noDataView()->configure(
        scrollView_, NoDataView::Type2{
                         platform::namedImage(error.type == ErrorType::noNetwork ? "internet" : "Something-went-wrong"),
                         QString::fromStdString(error.localizedDescription), QStringLiteral("Retry")});
    // The handler belongs to another widget, so it holds this one weakly and does nothing once it
    // is gone.
    QPointer<NotificationsListViewController> self(this);
    noDataView()->actionButtonHandler = [self](NoDataView*) {
        if (self) self->viewDidLoad();
    };
}

// Reads the notification at this index, so the model must be filled before rows are made.
NotificationsListItemView* NotificationsListViewController::makeRow(int row) {
    auto* view = platform::makeView<NotificationsListItemView>(tableView_);
    view->configure(viewModel_.notifications[std::size_t(row)]);
    QPointer<NotificationsListItemView> guard(view);
    view->selected = [this, guard] {
        if (!guard) return;
        // The index is looked up at the click instead of captured, so it follows the row's present
        // position in rows_.
        const auto it = std::find(rows_.begin(), rows_.end(), guard.data());
        if (it != rows_.end()) selectRow(int(it - rows_.begin()));
    };
    // A child added to a parent that is already visible stays hidden until it is shown.
    view->show();
    return view;
}

void NotificationsListViewController::reloadRows() {
    for (auto* row : rows_) delete row;
    rows_.clear();
    for (int i = 0; i < int(viewModel_.notifications.size()); ++i) rows_.push_back(makeRow(i));
}

// Takes the half-open range from first up to end. Going upwards matters: each row is inserted at
// its own index, so rows_ must already reach that far.
void NotificationsListViewController::insertRows(int first, int end) {
    for (int i = first; i < end; ++i) rows_.insert(rows_.begin() + i, makeRow(i));
}

void NotificationsListViewController::reloadRow(int row) {
    // Both sizes are checked because they can differ for a while: the model grows before the page
    // is delivered to the list.
    if (row < 0 || row >= int(rows_.size()) || row >= int(viewModel_.notifications.size())) return;
    rows_[std::size_t(row)]->configure(viewModel_.notifications[std::size_t(row)]);
}

// The request to mark it read goes out first, even if no link opens because nobody is signed in or
// no URL can be made. The row's colour changes later, when the answer reaches reloadRow.
void NotificationsListViewController::selectRow(int row) {
    if (row < 0 || row >= int(viewModel_.notifications.size())) return;
    // A copy, so the link is built from the clicked notification whatever happens to the list.
    const Notifications notification = viewModel_.notifications[std::size_t(row)];
    viewModel_.markNotificationRead(row);
    const auto user = actions_.currentUser ? actions_.currentUser() : std::nullopt;
    if (!user) return;
    const auto link = NotificationsRequestManager::productReportURL(notification, user);
    const auto* url = link.value();
    if (!url) return;
    if (actions_.openURL) actions_.openURL(*url);
    if (actions_.hideMainWindow) actions_.hideMainWindow();
}

void NotificationsListViewController::scrollViewDidScroll(ScrollView& scrollView) {
    const qreal rowsHeight = qreal(rows_.size()) * rowHeight;
    // A true answer also marks a load as in progress, so it must be followed by a request. The
    // height passed is that of the rows alone: 10 rows give 650, although the document is 700 high
    // with its inset of 50.
    if (!paging_.shouldLoadMore(scrollView.documentVisibleRect().y(), scrollView.viewport()->height(), bottomInset_,
                                rowsHeight)) {
        return;
    }
    loadMoreActivityIndicator_->startAnimating();
    requestPage();
}

// Places everything by hand from the row count, so it must run after any change to rows_,
// bottomInset_ or the viewport's width. With 10 rows the load-more spinner's top is at 665.
void NotificationsListViewController::layoutRows() {
    if (!scrollView_) return;
    const int width = scrollView_->viewport()->width();
    const int rowsHeight = int(rows_.size()) * rowHeight;
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->setGeometry(0, int(i) * rowHeight, width, rowHeight);
    tableView_->setGeometry(0, 0, width, rowsHeight);
    // The rows, then the room for the load-more spinner (while more pages may come).
    document_->resize(width, rowsHeight + int(bottomInset_));
    const QSize spinner = loadMoreActivityIndicator_->sizeHint();
    loadMoreActivityIndicator_->setGeometry((width - spinner.width()) / 2, rowsHeight + 15, spinner.width(),
                                            spinner.height());
}

void NotificationsListViewController::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    layoutContent();
}

void NotificationsListViewController::layoutContent() {
    if (!scrollView_) return;
    // The title ends 60 short of the right edge, 20 before the close button, which begins at width
    // - 40.
    titleLabel_->setGeometry(20, 0, width() - 80, topBarHeight);
    backButton_->setGeometry(width() - 20 - 20, (topBarHeight - 20) / 2, 20, 20);
    scrollView_->setGeometry(0, topBarHeight, width(), std::max(0, height() - topBarHeight));
    activityIndicator_->setGeometry(scrollView_->geometry());
    layoutRows();
}

void registerNotificationsList() {
    platform::ViewRegistry::shared().registerFactory(NSMainWindow::notificationsListViewControllerType, [] {
        // The controller is made with its default arguments, so it gets the standard actions.
        return platform::makeView<NotificationsListViewController>();
    });
}

} // namespace ov
