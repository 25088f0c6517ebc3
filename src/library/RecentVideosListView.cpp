/*
 * Shows videos as clickable rows and carries out what the user picks on them: open, mail or copy
 * the link. Data runs in a loop: reload() resets the model and asks for page 0, the answer comes
 * in through videosArrived() or loadFailed(), and showState() rebuilds what is on screen from the
 * model. Opening windows and pages, mail, copying and recording go through the replaceable
 * callbacks in RecentVideosActions, with standard() giving the usual set. Rows don't know the
 * list; they call back through handlers that showState() gives them. layoutOverlays() places and
 * stacks the parts after a state change or a resize.
 */
#include "library/RecentVideosListView.h"

#include "app/WindowManager.h"
#include "backend/APIPath.h"
#include "backend/UserManager.h"
#include "backend/VideoLibraryRequestManager.h"
#include "capture/RecordingManager.h"
#include "foundation/EventNames.h"
#include "foundation/EventTracker.h"
#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/Button.h"
#include "foundation/controls/ImageButton.h"
#include "foundation/controls/NoDataView.h"
#include "library/ImageManager.h"
#include "library/PasteBoardController.h"
#include "platform/Log.h"
#include "platform/system/Desktop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ColorAssets.h"
#include "platform/ui/ImageAssets.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ov {

namespace {

// The fallback is used when no colour asset has this name, so a missing asset changes the shade at
// most and never leaves a widget without a colour.
QColor asset(const char* name, QColor fallback) { return platform::namedColorAsset(name).value_or(fallback); }

// The size is in pixels, not points, so text keeps its proportion to the fixed pixel sizes of the
// rows and buttons.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The text with a line break allowed between the date and the time of an ISO 8601 date (a
// zero-width space after the 'T' that follows a digit): the date comes as one long word
// ("2026-12-17T09:41:07.000Z") that a narrow row could not otherwise show whole.
QString breakableDate(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text[i];
        // The i > 0 test comes first because text[i - 1] is read after it. In
        // "2026-12-17T09:41:07.000Z" the 'T' at index 10 follows '7', so the break goes in before
        // "09"; in "Today" the 'T' is at index 0 and nothing is added.
        if (text[i] == u'T' && i > 0 && text[i - 1].isDigit()) out += QChar(0x200B);
    }
    return out;
}

// The colour is set on a copy of the label's own palette, so its other roles stay as they were.
// QLabel draws its text in WindowText.
QLabel* makeLabel(QWidget* parent, const QFont& font, const QColor& color) {
    auto* label = new QLabel(parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

ImageButton* makeRoundButton(QWidget* parent, const char* image, const char* name) {
    auto* button = platform::makeView<ImageButton>(parent);
    button->setObjectName(QLatin1String(name));
    button->buttonType = ImageButton::ButtonType::imageOnly;
    button->setImage(platform::namedImage(image));
    button->setBackgroundColor(asset("notifications_action_icon_background_color", QColor(0xF2, 0xF2, 0xF5)));
    // Half of the 28-pixel side, which turns the square button into a circle. Change the radius
    // and the fixed size together.
    button->setCornerRadius(14);
    button->setFixedSize(28, 28);
    button->setPreferredCursor(QCursor(Qt::PointingHandCursor));
    return button;
}

// Where e-mail is set up for the account: asked of the back end before the composer opens.
void askEmailSettings(std::function<void(Response<bool>)> completion) {
    // Nothing else owns the manager, so the callback holds a shared pointer to it; without that it
    // would be destroyed when this function returns, with the request still open.
    auto manager = std::make_shared<VideoLibraryRequestManager>();
    manager->fetchEmailSettings([manager, completion = std::move(completion)](Response<bool> response) mutable {
        // Runs while the manager is still held. The last reference is then moved into a queued
        // task, so the manager isn't destroyed from inside its own callback.
        completion(std::move(response));
        // The manager goes once its one request has answered.
        platform::MainQueue::async([manager = std::move(manager)] {});
    });
}

void criticalAlert(const QString& message, const QString& informative) {
    platform::Alert alert;
    alert.style = platform::Alert::Style::critical;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.runModal();
}

} // namespace

// The callbacks capture no list or row, so they may run after the view that called them has gone.
// The video is passed in on each call.
RecentVideosActions RecentVideosActions::standard() {
    RecentVideosActions actions;
    actions.openPreview = [](const Video& video) {
        PreviewWindowArguments arguments;
        // Absent fields become an empty address and the id 0. openVideo() calls this just for
        // videos with a non-empty preview address, so the empty fallback matters to other callers.
        arguments.videoURL = video.preview_video_url.value_or("");
        arguments.assetID = video.id.value_or(0);
        arguments.fromLibrary = true;
        arguments.fromVideoFlow = false;
        WindowManager::shared().showPreviewWindow(arguments);
    };
    actions.openURL = [](const std::string& url) { platform::Desktop::openURL(url); };
    actions.hideMainWindow = [] { WindowManager::shared().hideMainWindow(); };
    actions.sendMail = [](const Video& video) {
        // The video is captured by value because the answer can come after the row, and the
        // model's copy of the video, have been replaced.
        askEmailSettings([video](Response<bool> response) {
            // There are three outcomes: a value of true opens the mail window, a value of false
            // tells the user that mail isn't set up, and a null value means the request failed.
            // error() is read just in that last case.
            if (const auto* configured = response.result.value()) {
                if (*configured) {
                    WindowManager::shared().showMailWindow(video);
                } else {
                    criticalAlert(QStringLiteral("Configuration Error"),
                                  QStringLiteral("Email not configured. Please, use web version to configure"));
                }
            } else {
                criticalAlert(QString::fromStdString(response.result.error()->localizedDescription), QString());
            }
        });
    };
    actions.copyLink = [](const Video& video) {
        return PasteBoardController::copyLinkWithThumbnail(video.url, video.shareURL);
    };
    actions.startRecording = [] {
        auto manager = RecordingManager::shared();
        // Does nothing when there is no manager or when a recording is already running, so a
        // second press can't start another one.
        if (manager && !manager->isRecordingInProgress()) manager->startRecording();
    };
    return actions;
}

// --- Row

RecentVideosItemView::RecentVideosItemView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RecentVideosItemView"));
    setFixedHeight(RecentVideosListModel::rowHeight);
    setCursor(Qt::PointingHandCursor);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    thumbnailImageView_ = platform::makeView<platform::ImageView>(this);
    thumbnailImageView_->setObjectName(QStringLiteral("thumbnailImageView"));
    thumbnailImageView_->setFixedSize(120, 68);
    thumbnailImageView_->setImageScaling(platform::ImageScaling::proportionallyUpOrDown);
    auto& layer = thumbnailImageView_->ensureLayer();
    layer.backgroundColor = asset("thumbnail_background_color", QColor(0xED, 0xED, 0xF0));
    layer.cornerRadius = 6;
    row->addWidget(thumbnailImageView_);

    // The label is a child of the thumbnail and isn't in the row's layout, so it lies over the
    // picture and configure() has to place it by hand.
    durationLabel_ = makeLabel(thumbnailImageView_, systemFont(11, QFont::Medium), Qt::white);
    durationLabel_->setObjectName(QStringLiteral("durationLabel"));
    durationLabel_->setAutoFillBackground(true);
    QPalette durationPalette = durationLabel_->palette();
    durationPalette.setColor(QPalette::Window, QColor(0, 0, 0, 150));
    durationLabel_->setPalette(durationPalette);
    durationLabel_->setContentsMargins(4, 1, 4, 1);
    durationLabel_->hide();

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addStretch();
    titleLabel_ = makeLabel(this, systemFont(14, QFont::Medium), asset("primary_text_color", QColor(0x1C, 0x1C, 0x1C)));
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    // Stands until configure() finds a title; a video without one leaves this text in place.
    titleLabel_->setText(QStringLiteral("Untitled"));
    descriptionLabel_ = makeLabel(this, systemFont(12), asset("secondary_text_color", QColor(0x6C, 0x6E, 0x77)));
    descriptionLabel_->setObjectName(QStringLiteral("descriptionLabel"));
    descriptionLabel_->setWordWrap(true); // the date as received may not fit beside the prefix, or on one line
    for (auto* label : {titleLabel_, descriptionLabel_}) {
        label->setMinimumWidth(10);
        // Ignored makes the layout disregard the text's natural width, so a long title can't widen
        // the row or push the round buttons out. The texts get whatever width is left over.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(label);
    }
    texts->addStretch();
    row->addLayout(texts, 1);

    mailButton_ = makeRoundButton(this, "mail", "mailButton");
    copyLinkButton_ = makeRoundButton(this, "copy_link", "copyLinkButton");
    row->addWidget(mailButton_);
    row->addWidget(copyLinkButton_);
    connect(mailButton_, &BaseNSControl::clicked, this, [this] {
        // The handlers are set after construction, so an unset one is tested for here; calling an
        // empty std::function would throw.
        if (mailButtonClicked) mailButtonClicked();
    });
    connect(copyLinkButton_, &BaseNSControl::clicked, this, [this] {
        if (copyLinkButtonClicked) copyLinkButtonClicked();
    });
}

// Meant to be called once on a new row, as showState() does. With no title the label keeps its
// earlier text, which on a new row is "Untitled" but on a reused row would be the last video's
// title.
void RecentVideosItemView::configure(const Video& video) {
    video_ = video;
    if (const auto title = RecentVideosListModel::rowTitle(video)) {
        titleLabel_->setText(QString::fromStdString(*title));
    }
    // The label may be too narrow for the whole title, so the tooltip carries the full text.
    titleLabel_->setToolTip(titleLabel_->text());
    descriptionLabel_->setText(breakableDate(QString::fromStdString(RecentVideosListModel::rowDescription(video))));
    if (video.duration && !video.duration->empty()) {
        durationLabel_->setText(QString::fromStdString(*video.duration));
        // The size must be settled before the move, which uses it. A 34 × 16 label in the 120 × 68
        // thumbnail lands at x = 120 - 34 - 4 = 82, y = 68 - 16 - 4 = 48, four pixels from the
        // right and bottom edges.
        durationLabel_->adjustSize();
        durationLabel_->move(thumbnailImageView_->width() - durationLabel_->width() - 4,
                             thumbnailImageView_->height() - durationLabel_->height() - 4);
        durationLabel_->show();
    } else {
        durationLabel_->hide();
    }
    ImageManager::shared().loadImage(video.thumbnailURL, thumbnailImageView_);
}

void RecentVideosItemView::mouseReleaseEvent(QMouseEvent* event) {
    // Acts on release and only while the pointer is still inside the row, so a press can be called
    // off by dragging away before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && selected) selected();
}

void RecentVideosItemView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // The separator is the row's bottom pixel line, inset by 16 on both sides to match the layout
    // margins: in a row 400 wide it runs from x = 16 for 368 pixels.
    painter.fillRect(QRect(16, height() - 1, width() - 32, 1),
                     asset("tertiary_separator_color_light", QColor(0xF2, 0xF2, 0xF5)));
}

// --- List

RecentVideosListView::RecentVideosListView(RecentVideosActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("RecentVideosListView"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    scrollView_ = new QScrollArea(this);
    scrollView_->setFrameShape(QFrame::NoFrame);
    // Makes the content follow the width of the viewport, so descriptions wrap to fit. Sideways
    // scrolling is turned off, and wider content would be cut.
    scrollView_->setWidgetResizable(true);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_ = new QWidget;
    tableView_->setObjectName(QStringLiteral("tableView"));
    tableView_->setAutoFillBackground(true);
    tableView_->setPalette(palette);
    rowsLayout_ = new QVBoxLayout(tableView_);
    rowsLayout_->setContentsMargins(0, 0, 0, goToLibraryHeight); // room under the rows for "Go to library"
    rowsLayout_->setSpacing(0);
    // This stretch stays the last item in the layout and pushes a short list to the top.
    // showState() inserts rows in front of it.
    rowsLayout_->addStretch();
    // The scroll area takes ownership of tableView_, which was made without a parent. The layout
    // has to be in place before this call for the content to be sized properly.
    scrollView_->setWidget(tableView_);

    activityIndicator_ = platform::makeView<ActivityIndicator>(this);
    activityIndicator_->setSize(ActivityIndicator::LayoutType::medium);
    activityIndicator_->ensureLayer().backgroundColor = Qt::white;

    // The list makes its own view model only when the caller gave no fetchVideos. A caller that
    // supplies one must also see that its answers reach videosArrived() or loadFailed().
    if (!actions_.fetchVideos) {
        viewModel_ = std::make_unique<HomeViewControllerViewModel>();
        QPointer<RecentVideosListView> guard(this);
        viewModel_->videosBindable->observer = [guard](const std::vector<Video>& videos) {
            if (guard) guard->videosArrived(videos);
        };
        viewModel_->errorBindable->observer = [guard](const OVError& error) {
            if (guard) guard->loadFailed(error);
        };
        // The raw pointer is enough because the list owns both the view model and this callback.
        // Don't hand a copy of the callback to something that outlives the list.
        actions_.fetchVideos = [model = viewModel_.get()](int page) { model->fetchVideos(page); };
    }
    // Comes last: it draws at once, which needs the scroll view and the indicator, and it may be
    // answered at once, which needs the observers.
    reload();
}

// The QPointer guards aren't cleared until the QWidget base is destroyed, which is after this
// class's members have gone. Dropping the observers here keeps a late answer from reaching a
// half-destroyed list.
RecentVideosListView::~RecentVideosListView() {
    if (viewModel_) {
        viewModel_->videosBindable->observer = nullptr;
        viewModel_->errorBindable->observer = nullptr;
    }
}

// Reads the rows from the layout, which is the one record of them, in display order. The trailing
// stretch has no widget, so the cast gives null and it is passed over.
std::vector<RecentVideosItemView*> RecentVideosListView::rows() const {
    std::vector<RecentVideosItemView*> rows;
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        if (auto* row = qobject_cast<RecentVideosItemView*>(rowsLayout_->itemAt(i)->widget())) rows.push_back(row);
    }
    return rows;
}

void RecentVideosListView::reload() {
    // The model is reset before the request goes out, because answers are dropped unless the state
    // is loading. The other way round, an answer that came during the call could be lost.
    model_.reload();
    showState();
    if (actions_.fetchVideos) actions_.fetchVideos(0);
}

void RecentVideosListView::videosArrived(const std::vector<Video>& videos) {
    if (model_.state() != RecentVideosListModel::State::loading) return; // an answer to an earlier load
    model_.videosArrived(videos);
    showState();
}

void RecentVideosListView::loadFailed(const OVError& error) {
    // An error that arrives when no load is waiting is dropped, so it can't replace a list already
    // on screen.
    if (model_.state() != RecentVideosListModel::State::loading) return;
    model_.loadFailed(error);
    showState();
}

// Rebuilds the view from the model and can be called at any time after the child views exist. Rows
// are made afresh each time, while the button and the empty view are made on first need and then
// kept.
void RecentVideosListView::showState() {
    using State = RecentVideosListModel::State;
    // The rows.
    for (auto* row : rows()) {
        // rows() returned its own vector, so taking items out of the layout doesn't disturb the
        // loop. The row leaves the layout now but is deleted later, which lets a handler of that
        // row that is still running finish first.
        rowsLayout_->removeWidget(row);
        row->deleteLater();
    }
    QPointer<RecentVideosListView> guard(this);
    int index = 0;
    for (const auto& video : model_.videos()) {
        auto* row = new RecentVideosItemView(tableView_);
        row->configure(video);
        // Each handler holds its own copy of the video, since the model's list may be replaced
        // while the row is still there. The guard covers a click handled after the list has gone.
        row->selected = [guard, video] {
            if (guard) guard->openVideo(video);
        };
        row->mailButtonClicked = [guard, video] {
            if (guard) guard->sendMail(video);
        };
        row->copyLinkButtonClicked = [guard, video] {
            if (guard) guard->copyLink(video);
        };
        // Counting up from 0 keeps the model's order and leaves the stretch last: three videos
        // take places 0, 1 and 2, and the stretch moves to 3.
        rowsLayout_->insertWidget(index++, row);
    }

    // "Go to library".
    if (model_.showsGoToLibrary()) {
        if (!seeAllVideosButton_) {
            seeAllVideosButton_ = platform::makeView<Button>(this);
            seeAllVideosButton_->setObjectName(QStringLiteral("seeAllVideosButton"));
            seeAllVideosButton_->setIsUpperCased(false);
            seeAllVideosButton_->setText(QStringLiteral("Go to library"));
            seeAllVideosButton_->setBackgroundColor(Qt::white);
            seeAllVideosButton_->setTextColor(QColor(94, 174, 192));
            seeAllVideosButton_->setTitleFont(systemFont(13));
            seeAllVideosButton_->setPreferredCursor(QCursor(Qt::PointingHandCursor));
            seeAllVideosButton_->setCanAllowAlphaAnimation(true);
            auto* shadow = new QGraphicsDropShadowEffect(seeAllVideosButton_);
            // The negative offset throws the shadow upwards, onto the rows that scroll beneath the
            // button.
            shadow->setOffset(0, -3);
            shadow->setBlurRadius(5);
            shadow->setColor(QColor(0, 0, 0, 26));
            seeAllVideosButton_->setGraphicsEffect(shadow);
            // The target is given as text, so this string must be changed along with the method's
            // name; the compiler won't catch a mismatch.
            seeAllVideosButton_->addTarget("goToLibraryButtonClicked", this);
        }
        seeAllVideosButton_->show();
    } else if (seeAllVideosButton_) {
        seeAllVideosButton_->hide();
    }

    // The empty and error states.
    if (const auto noData = model_.noData()) {
        if (!noDataView_) noDataView_ = platform::makeView<NoDataView>(this);
        // Fixed when the view is set up, so the button does what its text said: load again after
        // an error, or start a recording when the list is merely empty.
        const bool isError = model_.state() == State::error;
        noDataView_->actionButtonHandler = [guard, isError](NoDataView*) {
            if (!guard) return;
            if (isError) {
                guard->reload();
            } else if (guard->actions_.startRecording) {
                guard->actions_.startRecording();
            }
        };
        noDataView_->configure(
            this, NoDataView::Type2{platform::namedImage(noData->imageName), QString::fromStdString(noData->text),
                                    QString::fromStdString(noData->actionTitle)});
    } else if (noDataView_) {
        // The view object is kept for the next empty or error state. Its handler is cleared so
        // that nothing from the old state can run in the meantime.
        noDataView_->actionButtonHandler = nullptr;
        noDataView_->removeFromSuperview();
    }

    // The indicator: over the list while loading. (After a failure the error lies over it.)
    if (model_.state() == State::loading) {
        activityIndicator_->show();
        activityIndicator_->raise();
        activityIndicator_->startAnimating();
    } else {
        activityIndicator_->stopAnimating();
        activityIndicator_->hide();
    }
    // Has to follow the changes above, since a button or empty view made just now has no place in
    // the stacking order yet.
    layoutOverlays();
}

// The order of the raise() calls sets the stacking: each goes above the one before, so the "Link
// copied" message ends on top of the empty view, and that on top of the button.
void RecentVideosListView::layoutOverlays() {
    scrollView_->setGeometry(rect());
    activityIndicator_->setGeometry(rect());
    if (seeAllVideosButton_) {
        // Fills the strip at the bottom that the rows' layout leaves free with its margin of the
        // same height, so the last row can be scrolled clear of the button.
        seeAllVideosButton_->setGeometry(0, height() - goToLibraryHeight, width(), goToLibraryHeight);
        seeAllVideosButton_->raise();
    }
    if (noDataView_ && noDataView_->isVisible()) noDataView_->raise();
    if (linkCopiedMessage_) {
        linkCopiedMessage_->setGeometry(15, 10, width() - 30, 35);
        linkCopiedMessage_->raise();
    }
}

void RecentVideosListView::resizeEvent(QResizeEvent*) { layoutOverlays(); }

void RecentVideosListView::openVideo(const Video& video) {
    // A video with a preview address opens in the app and the main window is hidden. Without one,
    // its page opens in the browser, the main window stays, and nothing opens if no page address
    // can be made.
    if (video.preview_video_url && !video.preview_video_url->empty()) {
        EventTracker::track(Events::previewWindowOpenedRecentVideos);
        if (actions_.openPreview) actions_.openPreview(video);
        if (actions_.hideMainWindow) actions_.hideMainWindow();
        return;
    }
    EventTracker::track(Events::previewPageOpened);
    if (const auto page = BrowserPages::videoPage(video.id, UserManager::shared().currentUser())) {
        if (actions_.openURL) actions_.openURL(*page);
    }
}

void RecentVideosListView::goToLibraryButtonClicked() {
    if (const auto page = BrowserPages::libraryPage(UserManager::shared().currentUser())) {
        if (actions_.openURL) actions_.openURL(*page);
    }
}

void RecentVideosListView::sendMail(const Video& video) {
    EventTracker::track(Events::sendMailClickedRecentVideos);
    // The standard callback returns before the back end has answered, so the main window is
    // normally hidden before the mail window or an alert appears.
    if (actions_.sendMail) actions_.sendMail(video);
    if (actions_.hideMainWindow) actions_.hideMainWindow();
}

void RecentVideosListView::copyLink(const Video& video) {
    EventTracker::track(Events::copyLinkClickedRecentVideos);
    // Counts as copied only if there is a callback and it reports success. The message is shown in
    // that case alone, so the user isn't told of a link that never reached the clipboard.
    const bool copied = actions_.copyLink && actions_.copyLink(video);
    if (!copied) {
        platform::log(platform::LogLevel::warning, "recent videos", "the video has no link to copy");
        return;
    }
    copyLinkClicked();
}

// Gives 0 before the first copy and while the message or a parent is hidden; otherwise it gives
// the current point of the fade.
qreal RecentVideosListView::linkCopiedMessageOpacity() const {
    if (!linkCopiedMessage_ || !linkCopiedMessage_->isVisible()) return 0;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(linkCopiedMessage_->graphicsEffect());
    return effect ? effect->opacity() : 1;
}

// Shows the message without copying anything; copyLink() calls it once the copy has succeeded. The
// message is built on first use, then kept.
void RecentVideosListView::copyLinkClicked() {
    if (!linkCopiedMessage_) {
        linkCopiedMessage_ = new QWidget(this);
        linkCopiedMessage_->setObjectName(QStringLiteral("linkCopiedToClipboardInfoMessageView"));
        // Lets a plain QWidget draw the background from its style sheet. The sheet selects by
        // object name, so the tick and the text inside aren't styled by it, and the name set above
        // must match.
        linkCopiedMessage_->setAttribute(Qt::WA_StyledBackground, true);
        linkCopiedMessage_->setStyleSheet(QStringLiteral(
            "#linkCopiedToClipboardInfoMessageView { background: rgb(238, 252, 255); border-radius: 5px; }"));
        auto* row = new QHBoxLayout(linkCopiedMessage_);
        row->setContentsMargins(0, 5, 0, 5);
        row->setSpacing(10);
        row->addStretch();
        auto* tick = platform::makeView<platform::ImageView>(linkCopiedMessage_);
        tick->setImage(platform::namedImage("circle_tick"));
        tick->setImageScaling(platform::ImageScaling::proportionallyUpOrDown);
        tick->setFixedSize(20, 20);
        row->addWidget(tick);
        auto* text =
            makeLabel(linkCopiedMessage_, systemFont(14), asset("primary_text_color", QColor(0x1C, 0x1C, 0x1C)));
        text->setText(QStringLiteral("Link copied to clipboard"));
        row->addWidget(text);
        row->addStretch();
        auto* opacity = new QGraphicsOpacityEffect(linkCopiedMessage_);
        // Starts fully transparent so the first fade has something to rise from. Later the widget
        // stays shown and is made to vanish by its opacity alone.
        opacity->setOpacity(0);
        linkCopiedMessage_->setGraphicsEffect(opacity);
        copyLinkViewTimer_ = new QTimer(this);
        copyLinkViewTimer_->setSingleShot(true);
        copyLinkViewTimer_->setInterval(linkCopiedMessageMs);
        connect(copyLinkViewTimer_, &QTimer::timeout, this, [this] { fadeLinkCopiedMessage(0); });
        linkCopiedMessage_->show();
    }
    layoutOverlays();
    fadeLinkCopiedMessage(1);
    copyLinkViewTimer_->start(); // a copy within the 2 s starts the time again
}

// The message must have been built already, since its opacity effect is used without a test. Both
// fading in and fading out go through here.
void RecentVideosListView::fadeLinkCopiedMessage(qreal to) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(linkCopiedMessage_->graphicsEffect());
    // The running fade is stopped first; otherwise two animations would write the same opacity in
    // turn and the message would flicker.
    if (messageFade_) messageFade_->stop();
    messageFade_ = new QVariantAnimation(this);
    messageFade_->setDuration(250);
    // Starts from the present opacity, not from 0 or 1. If a new copy comes when a fade-out has
    // reached 0.4, the message rises from 0.4 to 1 without a jump.
    messageFade_->setStartValue(effect->opacity());
    messageFade_->setEndValue(to);
    // The effect is the connection's context object, so the connection ends with it and the
    // captured pointer isn't used after its deletion.
    connect(messageFade_, &QVariantAnimation::valueChanged, effect,
            [effect](const QVariant& value) { effect->setOpacity(value.toReal()); });
    messageFade_->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace ov
