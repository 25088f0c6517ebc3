/*
 * Builds the preview page and connects its widgets to two window-free state objects, model_ for
 * the record and title and playback_ for the inline controls. User actions go to the player, and
 * the player's signals then update playback_ and the icons, so the page shows what the player
 * reports. The constructor lays out the page and requests the record; the bottom bar stays
 * disabled until handlePreview receives it. Request handlers hold a QPointer to the page, because
 * an answer can come after the page is gone. Teardown has a fixed order: requests, then player,
 * then the local recording.
 */
#include "library/PreviewViewController.h"

#include "Tessakit/FoundationHelpers.h"
#include "app/WindowManager.h"
#include "backend/SharableLinkBuilder.h"
#include "backend/UserManager.h"
#include "backend/VideoLibraryRequestManager.h"
#include "foundation/EventNames.h"
#include "foundation/EventTracker.h"
#include "foundation/OVFileManager.h"
#include "foundation/controls/ImageButton.h"
#include "foundation/controls/OVButton.h"
#include "library/ImageManager.h"
#include "library/MailViewController.h"
#include "library/PageStyle.h"
#include "library/PasteBoardController.h"
#include "library/VideoPlayerScrubber.h"
#include "platform/Log.h"
#include "platform/media/Player.h"
#include "platform/system/Desktop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ImageAssets.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/View.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace ov {

namespace {

using PageStyle::barBackground;
using PageStyle::orange;
using PageStyle::pageBackground;
using PageStyle::setOpacity;

const QColor lilac(159, 146, 241);
constexpr int controlSize = 30; // the height of the player's inline controls
// The slider counts in whole steps and the playback state in fractions, so one step is 0.01 of the
// volume.
constexpr int volumeSteps = 100;

// The size is in pixels, not points, so the text keeps its proportion to the fixed pixel heights
// used in layoutPage.
QFont previewFont(int pixelSize) {
    QFont font;
    font.setPixelSize(pixelSize);
    return font;
}

OVButton* makeBarButton(QWidget* parent, const QString& title, const QColor& color, const QColor& background,
                        bool bordered) {
    auto* button = new OVButton(parent);
    button->setText(title);
    button->setTitleColor(color);
    button->setTitleFont(previewFont(13));
    button->setCornerRadius(8);
    auto& layer = button->ensureLayer();
    layer.backgroundColor = background;
    // The border takes the title's colour, so a bordered button shows a single colour on the bar
    // behind it.
    if (bordered) {
        layer.borderColor = color;
        layer.borderWidth = 1;
    }
    button->updateAttributedTitle();
    return button;
}

ImageButton* makeIconButton(QWidget* parent, const char* image, const QColor& background, int size) {
    auto* button = platform::makeView<ImageButton>(parent);
    button->buttonType = ImageButton::ButtonType::imageOnly;
    button->setImage(platform::namedImage(image));
    button->setBackgroundColor(background);
    // Half the side makes a circle: a 20 pixel button gets a radius of 10. A caller wanting a
    // rounded square sets another radius afterwards, as the share button does.
    button->setCornerRadius(size / 2.0);
    button->setFixedSize(size, size);
    button->setPreferredCursor(QCursor(Qt::PointingHandCursor));
    return button;
}

// One image button of the player's inline controls.
OVButton* makeControlButton(QWidget* parent, const char* name, const char* image) {
    auto* button = new OVButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFocusPolicy(Qt::NoFocus); // the keys stay with the player
    button->setBordered(false);
    button->setImage(platform::namedImage(image));
    button->setImagePosition(platform::PushButton::ImagePosition::imageOnly);
    button->ensureLayer().backgroundColor = Qt::transparent;
    // layoutPlayer only moves these buttons, so the size given here is the one they keep.
    button->resize(controlSize, controlSize);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

PreviewViewController::Actions PreviewViewController::Actions::standard() {
    Actions actions;
    actions.openURL = [](const std::string& url) { platform::Desktop::openURL(url); };
    actions.closeWindow = [] { WindowManager::shared().closeWindow(WindowRole::preview); };
    actions.copyLink = [](const std::optional<std::string>& link) {
        // The link is already complete, so it is passed as `shareURL` too and is used unchanged;
        // passed as `url` alone it would get a trailing "?" or "&". Without a link the call writes
        // nothing and answers false.
        return PasteBoardController::copyLinkWithThumbnail(link, link);
    };
    return actions;
}

PreviewViewController::PreviewViewController(PreviewModel::Arguments arguments, Actions actions, QWidget* parent)
    : QWidget(parent),
      model_(std::move(arguments)),
      actions_(std::move(actions)),
      dataManager_(std::make_unique<VideoLibraryRequestManager>()) {
    setObjectName(QStringLiteral("PreviewViewController"));
    // The size is set before build, because layoutPage at the end of build places everything from
    // width() and height().
    resize(pageSize);
    build();
    // Comes after build, since the answer fills the title field and enables the bar, which must
    // exist by then.
    reloadPreview(true);
}

PreviewViewController::~PreviewViewController() {
    // The handlers' QPointer guards still see the page while this destructor's body runs, so they
    // would not stop an answer here; the requests are cancelled before anything is taken down.
    dataManager_->cancelAllRequests();
    // The player goes first, while the views its last reports reach are still whole.
    delete player_;
    // layoutPlayer and eventFilter test this pointer, so clearing it keeps them away from the
    // deleted player.
    player_ = nullptr;
    // The page's own local copy goes with it; nothing else is ever deleted here.
    if (const auto file = PreviewModel::localCopyToDelete(model_.arguments().videoURL,
                                                          OVFileManager::shared().moviesDirectoryPath())) {
        // The player is already gone, so it no longer uses the file. The path is worked out from
        // the address the page was opened with, not the current playback address, so a switch to
        // streaming does not change which file is meant.
        OVFileManager::removeItemIfExists(*file);
    }
}

void PreviewViewController::build() {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, pageBackground);
    setPalette(palette);

    // The player: its picture with the play button over it, and its inline controls under it.
    // Made first, so that it has the focus when the window opens (Space then toggles play).
    playerView_ = new QWidget(this);
    playerView_->setObjectName(QStringLiteral("playerView"));
    // The player view accepts focus by Tab and by click, while the controls inside it refuse
    // focus. A click on the volume slider therefore does not take Space and Escape away from
    // eventFilter.
    playerView_->setFocusPolicy(Qt::StrongFocus);
    playerView_->setAutoFillBackground(true);
    {
        QPalette black = playerView_->palette();
        black.setColor(QPalette::Window, Qt::black);
        playerView_->setPalette(black);
    }
    playerView_->installEventFilter(this);
    player_ = new platform::Player(playerView_);
    // The picture and the overlay are both watched because the overlay covers the picture while
    // shown; a click has to toggle playback in either state.
    player_->view()->installEventFilter(this);
    playerOverlayView_ = new QWidget(playerView_);
    playerOverlayView_->setObjectName(QStringLiteral("playerOverlayView"));
    playerOverlayView_->installEventFilter(this);
    playButton_ = new OVButton(playerOverlayView_);
    playButton_->setObjectName(QStringLiteral("playButton"));
    playButton_->setFocusPolicy(Qt::NoFocus);
    playButton_->setImage(platform::namedImage("play.fill"));
    playButton_->setImagePosition(platform::PushButton::ImagePosition::imageOnly);
    playButton_->setCornerRadius(25);
    playButton_->ensureLayer().backgroundColor = QColor(255, 255, 255, 230);
    playButton_->resize(50, 50);
    connect(playButton_, &QPushButton::clicked, this, &PreviewViewController::playButtonClicked);

    controlsView_ = new QWidget(playerView_);
    controlsView_->setObjectName(QStringLiteral("playerControls"));
    controlsView_->setAutoFillBackground(true);
    {
        QPalette bar = controlsView_->palette();
        bar.setColor(QPalette::Window, barBackground);
        controlsView_->setPalette(bar);
    }
    playPauseButton_ = makeControlButton(controlsView_, "playPauseButton", "play.fill.player");
    connect(playPauseButton_, &QPushButton::clicked, this, &PreviewViewController::togglePlayback);
    scrubber_ = new VideoPlayerScrubber(controlsView_);
    scrubber_->slider()->setFocusPolicy(Qt::NoFocus);
    muteButton_ = makeControlButton(controlsView_, "muteButton", "speaker.bold");
    connect(muteButton_, &QPushButton::clicked, this, &PreviewViewController::muteClicked);
    volumeSlider_ = new QSlider(Qt::Horizontal, controlsView_);
    volumeSlider_->setObjectName(QStringLiteral("volumeSlider"));
    volumeSlider_->setFocusPolicy(Qt::NoFocus);
    volumeSlider_->setRange(0, volumeSteps);
    // Set before valueChanged is connected, so this first value does not run volumeMoved. Full is
    // also the level playback_ starts with, so the slider and the state agree.
    volumeSlider_->setValue(volumeSteps);
    volumeSlider_->setStyleSheet(QStringLiteral("QSlider::sub-page:horizontal { background: rgb(255, 255, 255); }"));
    connect(volumeSlider_, &QSlider::valueChanged, this, &PreviewViewController::volumeMoved);
    fullScreenButton_ = makeControlButton(controlsView_, "fullScreenButton", "fullscreen.enter");
    connect(fullScreenButton_, &QPushButton::clicked, this, &PreviewViewController::fullScreenClicked);

    connect(player_, &platform::Player::timeChanged, this, &PreviewViewController::playerTimeChanged);
    connect(scrubber_->slider(), &QSlider::valueChanged, this, &PreviewViewController::scrubberMoved);
    connect(player_, &platform::Player::rateChanged, this, &PreviewViewController::playerRateChanged);
    connect(player_, &platform::Player::didPlayToEnd, this, &PreviewViewController::playerReachedEnd);
    openPlayback(); // once its reports have somewhere to go

    // The title row.
    titleView_ = platform::makeView<platform::View>(this);
    {
        auto& layer = static_cast<platform::View*>(titleView_)->ensureLayer();
        layer.borderColor = QColor(54, 62, 78);
        layer.borderWidth = 1;
        layer.cornerRadius = 8;
    }
    titleField_ = new QLineEdit(titleView_);
    titleField_->setObjectName(QStringLiteral("titleField"));
    titleField_->setFrame(false);
    titleField_->setFont(previewFont(16));
    titleField_->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: rgb(198, 202, 210); selection-background-color: "
                       "rgb(54, 62, 78); }"));
    titleField_->installEventFilter(this);
    // Editing begins with the user's first change (a window that opens with the focus in the
    // field is not an edit): then save and cancel appear.
    connect(titleField_, &QLineEdit::textEdited, this, &PreviewViewController::titleEdited);
    saveButton_ = makeIconButton(titleView_, "checkmark", QColor(128, 128, 128, 51), 20);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setTintColor(QColor(52, 199, 89));
    connect(saveButton_, &ImageButton::clicked, this, &PreviewViewController::saveTitleClicked);
    cancelButton_ = makeIconButton(titleView_, "close", QColor(128, 128, 128, 51), 20);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setTintColor(QColor(255, 59, 48));
    connect(cancelButton_, &ImageButton::clicked, this, &PreviewViewController::cancelClicked);
    // No edit is under way yet, so this hides both buttons until the first change to the title.
    updateTitleEditButtons();

    // The bottom bar.
    stackView_ = new QWidget(this);
    stackView_->setAutoFillBackground(true);
    QPalette barPalette = stackView_->palette();
    barPalette.setColor(QPalette::Window, barBackground);
    stackView_->setPalette(barPalette);
    openInBrowserButton_ =
        makeBarButton(stackView_, QStringLiteral(" Preview In Browser"), lilac, Qt::transparent, true);
    openInBrowserButton_->setObjectName(QStringLiteral("openInBrowserButton"));
    connect(openInBrowserButton_, &QPushButton::clicked, this, &PreviewViewController::openInBrowserClicked);
    sendMailButton_ = makeBarButton(stackView_, QStringLiteral(" Send Mail"), Qt::white, Qt::transparent, true);
    sendMailButton_->setObjectName(QStringLiteral("sendMailButton"));
    connect(sendMailButton_, &QPushButton::clicked, this, &PreviewViewController::sendMailClicked);
    copyLinkButton_ = makeBarButton(stackView_, QStringLiteral("Copy Link"), Qt::white, orange, false);
    copyLinkButton_->setObjectName(QStringLiteral("copyLinkButton"));
    connect(copyLinkButton_, &QPushButton::clicked, this, &PreviewViewController::copyLinkClicked);
    lineView_ = new QWidget(stackView_);
    lineView_->setAutoFillBackground(true);
    QPalette linePalette = lineView_->palette();
    linePalette.setColor(QPalette::Window, QColor(255, 255, 255, 178));
    lineView_->setPalette(linePalette);
    shareButton_ = makeIconButton(stackView_, "more_options", orange, 36);
    shareButton_->setObjectName(QStringLiteral("shareButton"));
    // Replaces the circle's radius of 18 that makeIconButton gave this 36 pixel button, to match
    // the other buttons of the bar.
    shareButton_->setCornerRadius(8);
    connect(shareButton_, &ImageButton::clicked, this, &PreviewViewController::shareButtonClicked);
    shareMenu_ = new QMenu(this);
    connect(shareMenu_->addAction(QStringLiteral("Copy Link")), &QAction::triggered, this,
            &PreviewViewController::copyLinkFromShareMenu);
    connect(shareMenu_->addAction(QStringLiteral("Copy Link with Thumbnail")), &QAction::triggered, this,
            &PreviewViewController::copyLinkWithThumbnail);
    // The bar's actions need the record, so it stays disabled until handlePreview has stored the
    // first one.
    setBarEnabled(false);
    layoutPage();
}

void PreviewViewController::layoutPage() {
    const int w = width();
    const QRect playerFrame(20, 20, w - 40, 389);
    // In full screen the player view is a window of its own, and the page's geometry must not be
    // applied to it; fullScreenClicked calls layoutPage again on the way back.
    if (!playback_.isFullScreen()) playerView_->setGeometry(playerFrame);
    layoutPlayer();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: the player covers rows
    // 20 to 408, and the title row starts at 409 + 20 = 429.
    titleView_->setGeometry(20, playerFrame.bottom() + 1 + 20, w - 40, 33);
    // The title row is laid out from right to left, each item placed from the one before. With a
    // row 600 wide, cancel is at 575 and save at 550, and the field is 525 wide from 20, ending 5
    // before save.
    cancelButton_->move(titleView_->width() - 5 - 20, (33 - 20) / 2);
    saveButton_->move(cancelButton_->x() - 5 - 20, (33 - 20) / 2);
    titleField_->setGeometry(20, 2, saveButton_->x() - 5 - 20, 30);
    stackView_->setGeometry(0, height() - 68, w, 68);
    const int y36 = (68 - 36) / 2;
    // The right-hand group is also chained from the page's edge, so changing one width moves the
    // items to its left. At a width of 800, share is at 744, the line at 743, Copy Link at 645 and
    // Send Mail at 507.
    shareButton_->move(w - 20 - 36, y36);
    lineView_->setGeometry(shareButton_->x() - 1, y36, 1, 36);
    copyLinkButton_->setGeometry(lineView_->x() - 98, y36, 98, 36);
    sendMailButton_->setGeometry(copyLinkButton_->x() - 20 - 118, y36, 118, 36);
    openInBrowserButton_->setGeometry(20, (68 - 30) / 2, 175, 30);
    // The banner lies over the page's other children, so it is brought back to the front if it has
    // been made.
    if (popUpInfoMessageView_) popUpInfoMessageView_->raise();
}

// The picture above the inline controls, in the player's own frame (the page's, or the screen's
// in full screen).
void PreviewViewController::layoutPlayer() {
    // A resize of the player view can reach this through eventFilter before the controls are made
    // or after the player is deleted.
    if (!player_ || !controlsView_) return;
    const QRect area = playerView_->rect();
    // The controls get a strip under the picture instead of covering it: at the page's height of
    // 389 the picture has rows 0 to 358 and the strip starts at 359.
    const QRect picture = area.adjusted(0, 0, 0, -controlSize);
    player_->view()->setGeometry(picture);
    playerOverlayView_->setGeometry(picture);
    playButton_->move((picture.width() - 50) / 2, (picture.height() - 50) / 2);
    controlsView_->setGeometry(0, picture.bottom() + 1, area.width(), controlSize);
    const int volumeWidth = 70;
    playPauseButton_->move(4, 0);
    fullScreenButton_->move(area.width() - 4 - controlSize, 0);
    volumeSlider_->setGeometry(fullScreenButton_->x() - 6 - volumeWidth, 0, volumeWidth, controlSize);
    muteButton_->move(volumeSlider_->x() - 2 - controlSize, 0);
    const int scrubberLeft = playPauseButton_->x() + controlSize + 2;
    // The scrubber takes what the fixed controls leave. In an area 700 wide, it starts at 4 + 30 +
    // 2 = 36, the mute button is at 558, and the width is 558 - 6 - 36 = 516.
    scrubber_->setGeometry(scrubberLeft, 0, muteButton_->x() - 6 - scrubberLeft, controlSize);
}

void PreviewViewController::resizeEvent(QResizeEvent*) {
    layoutPage();
    // The composer is a child laid over the whole page and is in no layout, so it has to be
    // resized by hand.
    if (mailComposer_) mailComposer_->setGeometry(rect());
}

void PreviewViewController::setBarEnabled(bool enabled) {
    // The buttons have different classes, and the casts give the braced list the single element
    // type that it needs.
    for (QWidget* button : {static_cast<QWidget*>(shareButton_), static_cast<QWidget*>(copyLinkButton_),
                            static_cast<QWidget*>(openInBrowserButton_), static_cast<QWidget*>(lineView_)}) {
        button->setEnabled(enabled);
        setOpacity(button, enabled ? 1.0 : 0.7);
    }
    sendMailButton_->setEnabled(enabled);
}

void PreviewViewController::reloadPreview(bool first) {
    // The page can be closed while the request runs; the QPointer then turns null and the answer
    // is dropped.
    QPointer<PreviewViewController> guard(this);
    dataManager_->fetchVideoPreview(
        std::to_string(model_.arguments().assetID), [guard, first](Response<VideoPreview> response) {
            if (!guard) return;
            if (const auto* preview = response.result.value()) {
                guard->handlePreview(*preview, first);
            } else {
                // A failure leaves the model as it was, so a failed reload keeps the earlier
                // record and its links.
                guard->showPopUp(QString::fromStdString(response.result.error()->localizedDescription), false);
            }
        });
}

// The recording opens paused at its start, so its first picture shows before play.
void PreviewViewController::openPlayback() { player_->openAtStart(model_.playbackURL()); }

void PreviewViewController::handlePreview(const VideoPreview& preview, bool first) {
    // Copied before previewLoaded, which may replace the address. The comparison below needs the
    // old value to tell whether the player must open something else.
    const std::string before = model_.playbackURL();
    model_.previewLoaded(preview);
    if (!first) return; // a reload after the landing page only refreshes the record
    // setText does not emit textEdited, so filling in the loaded title does not count as an edit
    // and save and cancel stay hidden.
    titleField_->setText(QString::fromStdString(model_.title()));
    // Reopening puts the player back at the start, paused. With an unchanged address, as for a
    // fresh local recording, playback the user has already begun goes on undisturbed.
    if (model_.playbackURL() != before) openPlayback();
    setBarEnabled(true);
    if (const auto page = model_.pageToAssign()) {
        QPointer<PreviewViewController> guard(this);
        dataManager_->setPageForAsset(*page, model_.recordAssetID(), [guard](Response<std::string>) {
            // The record is fetched again whatever the assignment answered, so that pageLink can
            // pick up the new page's address. Passing false matters: with true, the reload would
            // assign the page again and the two requests would repeat without end.
            if (guard) guard->reloadPreview(false);
        });
    }
}

void PreviewViewController::playerTimeChanged(double current, double duration) { scrubber_->update(current, duration); }

void PreviewViewController::scrubberMoved() {
    const double duration = player_->duration();
    // The scrubber's value is a fraction of the whole, so 0.25 of a duration of 80 seeks to 20. A
    // duration that is 0 or not a number fails the test, and no seek is made.
    if (duration > 0) player_->seek(scrubber_->value() * duration);
}

void PreviewViewController::playerRateChanged(double rate) {
    playback_.rateChanged(rate);
    showPlaybackState();
    // This also covers a play that was asked for before the player was ready: the click handlers
    // leave the overlay up then, and it goes once the rate reaches 1. Until the record has loaded,
    // this path leaves the overlay in place.
    if (model_.isLoaded() && rate == 1.0) playerOverlayView_->hide();
}

void PreviewViewController::playerReachedEnd() {
    // A report of rate 0 that follows does not undo the end mark, as rateChanged clears it only
    // for a nonzero rate. The next toggle therefore restarts instead of playing on from the end.
    playback_.reachedEnd();
    showPlaybackState();
    QPointer<PreviewViewController> self(this);
    Tessakit::performAfterDelay(
        [self] {
            // The overlay returns a tenth of a second later, by which time the page may have been
            // closed, hence the check.
            if (self) self->playerOverlayView_->show();
        },
        0.1);
}

void PreviewViewController::playButtonClicked() {
    // Clears the end mark at once, without waiting for the player's rate report. The seek then
    // makes this button start from the beginning wherever the video stands, unlike a toggle, which
    // resumes from a pause.
    playback_.restarted();
    player_->seek(0);
    player_->play();
    if (player_->isReadyToPlay()) playerOverlayView_->hide();
}

void PreviewViewController::togglePlayback() {
    // Nothing is recorded as playing or paused here. The player's rateChanged signal does that, so
    // the icon changes when the player really starts or stops and not merely because it was asked
    // to.
    switch (playback_.toggle()) {
    case PreviewPlayback::Toggle::pause:
        player_->pause();
        return;
    case PreviewPlayback::Toggle::restart:
        playButtonClicked();
        return;
    case PreviewPlayback::Toggle::play:
        player_->play();
        if (player_->isReadyToPlay()) playerOverlayView_->hide();
        return;
    }
}

// The play/pause control shows what a click on it does.
void PreviewViewController::showPlaybackState() {
    playPauseButton_->setImage(platform::namedImage(playback_.isPlaying() ? "pause.fill.player" : "play.fill.player"));
    playPauseButton_->setToolTip(playback_.isPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

void PreviewViewController::volumeMoved(int value) {
    // The division is made in floating point: position 40 gives 0.4, where whole numbers would
    // give 0. Position 0 also mutes, so the speaker icon is set again after each move.
    playback_.setVolume(static_cast<double>(value) / volumeSteps);
    player_->setVolume(playback_.effectiveVolume());
    muteButton_->setImage(platform::namedImage(playback_.isMuted() ? "speaker.slash" : "speaker.bold"));
}

void PreviewViewController::muteClicked() {
    playback_.toggleMute();
    player_->setVolume(playback_.effectiveVolume());
    muteButton_->setImage(platform::namedImage(playback_.isMuted() ? "speaker.slash" : "speaker.bold"));
    const QSignalBlocker quiet(volumeSlider_); // the slider shows the level, it does not set it here
    // A mute at level 0.4 shows 0 while playback_ keeps 0.4, and unmuting puts the slider back to
    // 40. Without the blocker, showing 0 would run volumeMoved, which would store 0 as the level
    // and lose the 0.4.
    volumeSlider_->setValue(playback_.isMuted() ? 0 : qRound(playback_.volume() * volumeSteps));
}

// Full screen takes the player with its controls out of the page onto the whole screen, and
// brings it back; Escape also leaves it.
void PreviewViewController::fullScreenClicked() {
    // The state changes first because layoutPage and the icon below both read the new one.
    playback_.toggleFullScreen();
    if (playback_.isFullScreen()) {
        // Qt::Window turns the child into a top-level window, which can then cover the screen. Its
        // resize comes back through eventFilter, and layoutPlayer spreads the controls over the
        // new area.
        playerView_->setWindowFlags(Qt::Window);
        playerView_->showFullScreen();
    } else {
        playerView_->setWindowFlags(Qt::Widget);
        playerView_->showNormal();
        // setWindowFlags hides a widget, so the view must be shown again once it is a child of the
        // page.
        playerView_->show();
        layoutPage();
    }
    fullScreenButton_->setImage(
        platform::namedImage(playback_.isFullScreen() ? "fullscreen.exit" : "fullscreen.enter"));
    // The focus can be lost while the view changes between child and window; without it Space and
    // Escape would not reach the player's key handling.
    playerView_->setFocus();
}

bool PreviewViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == playerView_) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
                // A held Space repeats its key press. The repeats are swallowed without toggling,
                // so playback does not flip on and off for as long as the key is down.
                if (!key->isAutoRepeat()) togglePlayback();
                return true;
            }
            // Escape is taken only in full screen; otherwise it goes on to the usual handling.
            if (key->key() == Qt::Key_Escape && playback_.isFullScreen()) {
                fullScreenClicked();
                return true;
            }
        } else if (event->type() == QEvent::Resize) {
            // The event is not consumed, so the view still handles its own resize after its
            // children have been placed.
            layoutPlayer();
        }
    } else if (((player_ && watched == player_->view()) || watched == playerOverlayView_) &&
               event->type() == QEvent::MouseButtonPress &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // A click on the picture (not on the play button over it) plays or pauses.
        playerView_->setFocus(Qt::MouseFocusReason);
        togglePlayback();
        // Consuming the press keeps it from travelling up to the parent widgets, so one click
        // gives one toggle.
        return true;
    }
    if (watched == titleField_) {
        if (event->type() == QEvent::FocusIn) {
            // The model keeps this text only while no edit is under way. With "Demo" changed to
            // "Demo 2", leaving the field and coming back does not overwrite "Demo", and a cancel
            // still restores it.
            model_.titleFocused(titleField_->text().toStdString());
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Key_Return is the main key and Key_Enter the one on the keypad. Both save, and the
            // press is consumed so that the line edit does not handle it as well.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                saveTitleClicked();
                return true;
            }
        }
    }
    // Whatever was not consumed above continues to the watched widget.
    return QWidget::eventFilter(watched, event);
}

void PreviewViewController::titleEdited() {
    model_.titleEdited();
    updateTitleEditButtons();
}

void PreviewViewController::updateTitleEditButtons() {
    // The model sends no signal when an edit begins or ends, so each handler that changes that
    // state has to call this afterwards.
    saveButton_->setVisible(model_.isEditingTitle());
    cancelButton_->setVisible(model_.isEditingTitle());
}

void PreviewViewController::saveTitleClicked() {
    // The edit ends before the request is answered. If saving fails, the typed text stays in the
    // field and the error appears in the banner.
    model_.endTitleEdit();
    updateTitleEditButtons();
    titleField_->clearFocus();
    updateTitle(titleField_->text().toStdString());
}

void PreviewViewController::cancelClicked() {
    // cancelTitleEdit both ends the edit and returns the text from before it, so it must run
    // before the buttons are updated.
    titleField_->setText(QString::fromStdString(model_.cancelTitleEdit()));
    updateTitleEditButtons();
    titleField_->clearFocus();
}

void PreviewViewController::updateTitle(const std::string& title) {
    EventTracker::track(Events::saveTitleTriggered);
    QPointer<PreviewViewController> guard(this);
    // The title is saved under the id in the loaded record, not the one the page was opened with.
    dataManager_->updateTitle(title, std::to_string(model_.recordAssetID()), [guard](Response<bool> response) {
        if (!guard) return;
        if (response.result.isSuccess()) {
            EventTracker::track(Events::saveTitleSuccess);
            guard->showPopUp(QStringLiteral("Video title edited successfully"));
        } else {
            guard->showPopUp(QString::fromStdString(response.result.error()->localizedDescription), false);
        }
    });
}

void PreviewViewController::copyLinkClicked() {
    EventTracker::track(Events::copyLinkInPreviewClicked);
    // The answer of copyLink decides the banner, so success is announced only when something was
    // written.
    if (actions_.copyLink && actions_.copyLink(model_.pageLink())) {
        showPopUp(QStringLiteral("Link copied to clipboard"));
    } else {
        platform::log(platform::LogLevel::info, "preview", "copy link: the video's record has no link");
        showPopUp(QStringLiteral("This video has no link to copy yet"), false);
    }
}

void PreviewViewController::shareButtonClicked() {
    EventTracker::track(Events::shareButtonClicked);
    // Both menu entries need a link, so the menu is not opened without one.
    if (!model_.pageLink()) {
        platform::log(platform::LogLevel::info, "preview", "share menu: the video's record has no link");
        return;
    }
    // The menu opens upwards because the button is at the bottom of the page: with the button's
    // top at 700 and a menu 60 high, it starts at 640. sizeHint is used because a menu that has
    // not yet been shown has no laid-out height.
    shareMenu_->popup(shareButton_->mapToGlobal(QPoint(0, 0)) - QPoint(0, shareMenu_->sizeHint().height()));
}

void PreviewViewController::copyLinkFromShareMenu() {
    EventTracker::track(Events::copyLinkInPreviewClicked);
    // The result is not used: a copy from the menu shows no banner, unlike the Copy Link button.
    if (actions_.copyLink) actions_.copyLink(model_.pageLink());
}

void PreviewViewController::copyLinkWithThumbnail() {
    EventTracker::track(Events::copyLinkWithThumbnailInPreviewClicked);
    const auto thumbnail = model_.video() ? model_.video()->thumbnailAndPlayURLs() : std::nullopt;
    const auto snippet = SharableLinkBuilder::copyLinkHTML(thumbnail, model_.pageLink());
    // The clipboard keeps its content when no snippet can be made from the thumbnail and the link.
    if (!snippet) return;
    platform::Pasteboard::setHTMLAndText(snippet->html, snippet->text);
}

void PreviewViewController::openInBrowserClicked() {
    player_->pause();
    EventTracker::track(Events::openInBrowserClicked);
    EventTracker::track(Events::previewPageOpened);
    const auto page = model_.browserPage(UserManager::shared().currentUser());
    if (!page) {
        platform::log(platform::LogLevel::warning, "preview",
                      "no browser page for this video (no signed-in e-mail or no web application address)");
        // The window stays open with the video paused, so the page can still be used.
        return;
    }
    if (actions_.openURL) actions_.openURL(*page);
    // Closing comes last because PreviewWindow deletes itself on close and takes this page with
    // it, and the destructor may then remove the local recording.
    if (actions_.closeWindow) actions_.closeWindow();
}

void PreviewViewController::sendMailClicked() {
    player_->pause();
    EventTracker::track(Events::sendMailInPreviewClicked);
    // Disabled until the settings arrive, so a second click cannot start another request and open
    // a second composer.
    sendMailButton_->setEnabled(false);
    setOpacity(sendMailButton_, 0.7);
    QPointer<PreviewViewController> guard(this);
    dataManager_->fetchEmailSettings([guard](Response<bool> response) {
        if (guard) guard->handleEmailSettings(response);
    });
}

void PreviewViewController::handleEmailSettings(const Response<bool>& response) {
    // Enabled again before the outcomes are told apart, so the button comes back after a failure
    // too.
    sendMailButton_->setEnabled(true);
    setOpacity(sendMailButton_, 1.0);
    const auto* configured = response.result.value();
    // There are two ways to fail here: a null pointer means the request failed and its error is
    // shown, while a pointer to false means the back end answered that mail is not set up.
    if (!configured || !*configured) {
        platform::Alert alert;
        alert.style = platform::Alert::Style::critical;
        if (configured) {
            alert.messageText = QStringLiteral("Configuration Error");
            alert.informativeText = QStringLiteral("Email not configured. Please, use web version to configure");
        } else {
            alert.messageText = QString::fromStdString(response.result.error()->localizedDescription);
        }
        alert.runModal();
        return;
    }
    if (!model_.video()) return;
    // The bar is hidden before the thumbnail is downloaded, so its buttons cannot be used in the
    // meantime. returnFromMail shows it again, which is why each path from here on opens the
    // composer.
    setBarButtonsVisible(false);
    const auto& address = model_.video()->thumbnail;
    if (!address) {
        openMailComposer(QImage());
        return;
    }
    QPointer<PreviewViewController> guard(this);
    ImageManager::download(*address, [guard](std::optional<std::string> bytes) {
        if (!guard) return;
        // Without a picture the composer still opens, on the placeholder, so the bar never stays hidden.
        guard->openMailComposer(bytes ? QImage::fromData(QByteArray::fromStdString(*bytes)) : QImage());
    });
}

void PreviewViewController::openMailComposer(const QImage& thumbnail) {
    // The composer is built from the record, so there must be one; the check is repeated because
    // this can run later, from the download's handler.
    if (!model_.video()) return;
    mailComposer_ =
        new MailViewController(*model_.video(), thumbnail, std::nullopt, MailViewController::Actions{}, this);
    mailComposer_->setGeometry(rect());
    QPointer<PreviewViewController> guard(this);
    mailComposer_->goBackFromMailHandler = [guard](bool sent) {
        if (guard) guard->returnFromMail(sent);
    };
    // A child added to a page that is already visible stays hidden until it is shown itself.
    mailComposer_->show();
    mailComposer_->raise();
}

MailViewController* PreviewViewController::mailComposer() const { return mailComposer_; }

void PreviewViewController::returnFromMail(bool sent) {
    mailComposer_ = nullptr; // it removes itself
    // Undoes the hiding done in handleEmailSettings, whether or not a mail was sent.
    setBarButtonsVisible(true);
    if (sent) showPopUp(QStringLiteral("Mail sent successfully"));
}

void PreviewViewController::setBarButtonsVisible(bool visible) {
    for (QWidget* button : {static_cast<QWidget*>(sendMailButton_), static_cast<QWidget*>(shareButton_),
                            static_cast<QWidget*>(openInBrowserButton_), static_cast<QWidget*>(copyLinkButton_)}) {
        button->setVisible(visible);
    }
}

bool PreviewViewController::isBannerShown() const {
    // The order of the tests matters: the banner and its timer are made together on first use, so
    // a banner that exists guarantees a timer to ask.
    return popUpInfoMessageView_ && popUpInfoMessageView_->isVisible() && popUpViewTimer_->isActive();
}

void PreviewViewController::showPopUp(const QString& message, bool success) {
    // The banner, its labels and its timer are built once, on the first message; later calls
    // change only the text, the tick and the geometry.
    if (!popUpInfoMessageView_) {
        popUpInfoMessageView_ = new QWidget(this);
        popUpInfoMessageView_->setObjectName(QStringLiteral("popUpInfoMessageView"));
        popUpInfoMessageView_->setAttribute(Qt::WA_StyledBackground, true);
        popUpInfoMessageView_->setStyleSheet(
            QStringLiteral("#popUpInfoMessageView { background: rgb(238, 252, 255); border-radius: 5px; }"));
        auto* row = new QHBoxLayout(popUpInfoMessageView_);
        row->setContentsMargins(0, 5, 0, 5);
        row->setSpacing(10);
        row->addStretch();
        auto* tick = popUpTick_ = new QLabel(popUpInfoMessageView_);
        tick->setPixmap(QPixmap::fromImage(
            platform::namedImage("circle_tick").scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        row->addWidget(tick);
        messagelabel_ = new QLabel(QStringLiteral("Link copied to clipboard"), popUpInfoMessageView_);
        messagelabel_->setFont(previewFont(14));
        messagelabel_->setStyleSheet(QStringLiteral("color: rgb(28, 28, 28);"));
        row->addWidget(messagelabel_);
        row->addStretch();
        popUpViewTimer_ = new QTimer(this);
        popUpViewTimer_->setSingleShot(true);
        popUpViewTimer_->setInterval(bannerMs);
        connect(popUpViewTimer_, &QTimer::timeout, popUpInfoMessageView_, &QWidget::hide);
    }
    messagelabel_->setText(message);
    popUpTick_->setVisible(success); // no tick beside a message that nothing was done
    const int textWidth = messagelabel_->fontMetrics().horizontalAdvance(message);
    // The banner is 60 wider than its text but at least 30 narrower than the page. On a page 800
    // wide, a text of 200 gives a banner of 260 at x = 270.
    const int bannerWidth = std::min(width() - 30, textWidth + 30 + 30);
    popUpInfoMessageView_->setGeometry((width() - bannerWidth) / 2, 10, bannerWidth, 35);
    popUpInfoMessageView_->show();
    popUpInfoMessageView_->raise();
    popUpViewTimer_->start(); // a new message restarts the two seconds
}

// --- The window

PreviewWindow::PreviewWindow(PreviewModel::Arguments arguments, PreviewViewController::Actions actions)
    : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QStringLiteral("Video Preview"));
    // The same size as the page; together with the layout's zero margins, the page fills the
    // window exactly.
    setFixedSize(PreviewViewController::pageSize);
    // Closing destroys the window and the page inside it, and that is what starts the page's
    // teardown: requests cancelled, player deleted, local copy removed.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new PreviewViewController(std::move(arguments), std::move(actions), this);
    layout->addWidget(page_);
}

void registerPreviewWindow() {
    WindowManager::shared().registerWindow(WindowRole::preview, [](const std::any& arguments) -> QWidget* {
        // The pointer form of any_cast gives null on another type instead of throwing, so both
        // kinds of arguments can be tried in turn. The preview and the mail window share one role,
        // and arguments of any other type open nothing.
        const auto* preview = std::any_cast<PreviewWindowArguments>(&arguments);
        if (const auto* mail = std::any_cast<MailWindowArguments>(&arguments)) return new MailWindow(mail->video);
        if (!preview) return nullptr;
        // The values are matched to PreviewModel::Arguments by position. The two flags are
        // neighbours of the same type, so swapping them would still compile but would change the
        // playback address and the browser page.
        return new PreviewWindow(
            {preview->videoURL, preview->assetID, preview->fromLibrary, preview->fromVideoFlow, preview->pageID});
    });
}

} // namespace ov
