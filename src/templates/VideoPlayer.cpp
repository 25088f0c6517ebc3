/*
 * Plays one clip with controls laid over the picture, and extends that player for template cards
 * with delete, music and retake buttons. setupView builds the player, the overlay and the failure
 * label and has to run before load, which opens assetURL paused. The player's time signals move
 * the scrubber, while the user's scrubbing reaches the player through chase_; blocked slider
 * signals keep one direction from triggering the other. Two chained timers hide the overlay after
 * playback starts or a scrub. The card player leaves its button actions to handlers set from
 * outside.
 */
#include "templates/VideoPlayer.h"

#include "library/VideoPlayerScrubber.h"
#include "platform/Log.h"
#include "platform/media/Player.h"
#include "platform/ui/ImageAssets.h"

#include <QSlider>

#include <cmath>

namespace ov {

namespace {
QColor darkGrey() { return QColor(0x5E, 0x5E, 0x5E); }
} // namespace

// A corner radius of half the side turns the square into a circle: side 60 gives radius 30.
platform::View* makeRoundContainer(QWidget* parent, int side) {
    auto* view = platform::makeView<platform::View>(parent);
    view->ensureLayer().backgroundColor = darkGrey();
    view->ensureLayer().cornerRadius = side / 2.0;
    view->resize(side, side);
    return view;
}

OVButton* makeRoundImageButton(platform::View* container, const char* imageName, int side) {
    auto* button = new OVButton(container);
    // The image name serves as the object name until a caller sets another, as setupView does for
    // the play button, whose image changes.
    button->setObjectName(QString::fromLatin1(imageName));
    button->setBordered(false);
    button->ensureLayer().backgroundColor = darkGrey();
    button->setCornerRadius(side / 2.0);
    button->setImage(platform::namedImage(imageName));
    button->setImagePosition(platform::PushButton::ImagePosition::imageOnly);
    button->setGeometry(0, 0, side, side);
    return button;
}

// The seek function given to chase_ reads player_ only when it is called, so it can be set up here
// although the player is not created until setupView.
VideoPlayer::VideoPlayer(QWidget* parent)
    : platform::View(parent),
      chase_([this](double seconds, std::function<void()> done) { player_->seek(seconds, std::move(done)); }) {
    chase_.isReady = [this] { return player_ && player_->isReadyToPlay(); };
    overlayTimer_.setSingleShot(true);
    overlayTimer_.setInterval(hideDelayMs);
    fadeTimer_.setSingleShot(true);
    fadeTimer_.setInterval(fadeDelayMs);
    // Hiding takes two steps: this timer's end starts the fade timer, and only that one's end
    // hides the controls. The total wait is hideDelayMs plus fadeDelayMs.
    connect(&overlayTimer_, &QTimer::timeout, this, [this] { fadeTimer_.start(); });
    connect(&fadeTimer_, &QTimer::timeout, this, [this] { setControlsShown(false); });
}

VideoPlayer::~VideoPlayer() { unload(); }

void VideoPlayer::setupView() {
    ensureLayer().backgroundColor = QColor(Qt::black);
    player_ = new platform::Player(this);
    controlsOverLayView_ = new QWidget(this);
    controlsOverLayView_->setObjectName(QStringLiteral("controlsOverLayView"));
    playButtonContainer_ = makeRoundContainer(controlsOverLayView_, 60);
    playButton_ = makeRoundImageButton(playButtonContainer_, "play.fill.player", 60);
    playButton_->setObjectName(QStringLiteral("playButton"));
    connect(playButton_, &QAbstractButton::clicked, this, [this] { playButtonClicked(); });
    scrubber_ = new VideoPlayerScrubber(controlsOverLayView_);
    // Only the user moves the slider with its signals on: showing the time blocks them.
    connect(scrubber_->slider(), &QSlider::valueChanged, this, [this] { scrubTo(scrubber_->value()); });
    connect(player_, &platform::Player::timeChanged, this,
            [this](double current, double duration) { updateScrubber(current, duration); });
    connect(player_, &platform::Player::didPlayToEnd, this, [this] { resetToStart(); });
    connect(player_, &platform::Player::failed, this, &VideoPlayer::clipFailed);
    failureLabel_ = new NSLabel(this);
    failureLabel_->setupView();
    failureLabel_->setObjectName(QStringLiteral("failureLabel"));
    failureLabel_->setText(QString::fromLatin1(failureText));
    failureLabel_->setAlignment(Qt::AlignCenter);
    failureLabel_->setWordWrap(true);
    setTextColor(*failureLabel_, Qt::white);
    failureLabel_->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 160); border-radius: 6px; padding: 6px;"));
    failureLabel_->hide();
    setMouseTracking(true);
}

void VideoPlayer::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    // A resize can arrive before setupView has built the children; without this return the lines
    // below would use null pointers.
    if (!controlsOverLayView_) return;
    if (player_->view()) player_->view()->setGeometry(rect());
    controlsOverLayView_->setGeometry(rect());
    // The stacking from bottom to top is picture, controls, failure label, and it is restored at
    // each resize.
    controlsOverLayView_->raise();
    failureLabel_->setGeometry(20, height() / 2 - 60, std::max(0, width() - 40), 40);
    failureLabel_->raise();
    layoutControls();
}

void VideoPlayer::layoutControls() {
    // In a player of 300 by 200 the button lands at (120, 70), and the time bar at (8, 165) with a
    // width of 284.
    playButtonContainer_->move((width() - 60) / 2, (height() - 60) / 2);
    // The time bar spans the player less its margins, 5 points above the bottom.
    scrubber_->setGeometry(8, height() - 5 - 30, std::max(0, width() - 16), 30);
}

void VideoPlayer::setControlsShown(bool shown) {
    // A fade timer still running would hide the controls again just after they were shown. The
    // overlay timer is not touched here, so callers that want the controls to stay also stop that
    // one.
    if (shown) fadeTimer_.stop();
    controlsOverLayView_->setVisible(shown);
}

void VideoPlayer::enterEvent(QEnterEvent* event) {
    platform::View::enterEvent(event);
    setControlsShown(true);
}

void VideoPlayer::leaveEvent(QEvent* event) {
    platform::View::leaveEvent(event);
    setControlsShown(false);
}

void VideoPlayer::load() {
    // The previous clip is let go first, with loaded_ false meanwhile, so a failure reported while
    // its source is cleared does not bring up the label for the new clip.
    unload();
    overlayTimer_.stop();
    setControlsShown(true);
    chase_.reset();
    failureLabel_->hide();
    loaded_ = true;                 // (an address that cannot be opened may fail within the call)
    player_->openAtStart(assetURL); // paused, showing the first picture
    currentState_ = State::pause;
    playButton_->setImage(platform::namedImage("play.fill.player"));
    // Setting the slider to 0 with its signals on would count as a scrub, starting the hide timer
    // and possibly a seek.
    const QSignalBlocker quiet(scrubber_->slider());
    scrubber_->update(0, 0);
}

void VideoPlayer::unload() {
    // The destructor calls this too, so it has to cope with a player that was never set up or has
    // nothing loaded.
    if (!player_ || !loaded_) return;
    // Cleared before the source is emptied, because clipFailed uses this flag to tell an unload
    // from a real failure.
    loaded_ = false;
    chase_.reset();
    player_->pause();
    player_->setSource("");
}

void VideoPlayer::clipFailed(const QString& message) {
    if (!loaded_) return; // an unload is no failure
    // (Not the address: a play address carries its key.)
    platform::log(platform::LogLevel::warning, "card player", "a clip could not be loaded: " + message.toStdString());
    failureLabel_->show();
    failureLabel_->raise();
}

void VideoPlayer::playButtonClicked() { togglePlayPause(); }

// currentState_ records what the user asked for and is switched before the player is called; the
// button image follows it, not the player's own signals.
void VideoPlayer::togglePlayPause() {
    if (currentState_ == State::pause) {
        currentState_ = State::play;
        playButton_->setImage(platform::namedImage("pause.fill.player"));
        player_->play();
        startControlsHideTimer();
    } else {
        currentState_ = State::pause;
        playButton_->setImage(platform::namedImage("play.fill.player"));
        // Both timers have to be stopped for the controls to stay up during a pause: this one
        // here, the fade timer inside setControlsShown.
        overlayTimer_.stop();
        player_->pause();
        setControlsShown(true);
    }
}

void VideoPlayer::startControlsHideTimer() {
    // Stopping the fade timer and restarting the overlay timer begins the full wait anew, so
    // repeated scrubbing keeps pushing the hiding back.
    fadeTimer_.stop();
    overlayTimer_.start();
}

void VideoPlayer::scrubTo(double fraction) {
    startControlsHideTimer();
    const double duration = player_->duration();
    // Until the clip's length is known there is no time to seek to, and a fraction of a non-finite
    // length would give a meaningless target.
    if (!std::isfinite(duration) || duration <= 0) return;
    // The fraction becomes seconds: 0.25 of a 40-second clip seeks to 10.
    chase_.seekSmoothly(fraction * duration, player_->isReadyToPlay());
}

void VideoPlayer::updateScrubber(double current, double duration) {
    // While a seek is under way or the handle is held, the reported time may still be the old one,
    // and showing it would pull the handle away from the user's position.
    if (chase_.isSeekInProgress() || scrubber_->slider()->isSliderDown()) return;
    if (!std::isfinite(duration) || duration <= 0) return;
    const QSignalBlocker quiet(scrubber_->slider()); // showing the time is not a scrub
    scrubber_->update(current, duration);
}

// Runs when the clip ends. The state goes back to pause, so the next click on the button takes the
// play branch of togglePlayPause and starts from the beginning.
void VideoPlayer::resetToStart() {
    currentState_ = State::pause;
    playButton_->setImage(platform::namedImage("play.fill.player"));
    const QSignalBlocker quiet(scrubber_->slider());
    scrubber_->update(0, 0);
    player_->rewind(); // the picture goes back to the first one with the time
}

// --- The card's player

VTVideoPlayer::VTVideoPlayer(QWidget* parent) : VideoPlayer(parent) {}

void VTVideoPlayer::setupView() {
    VideoPlayer::setupView();
    auto* overlay = controlsOverLayView();
    deleteBlurView_ = makeRoundContainer(overlay, deleteButtonSize);
    deleteBlurView_->setObjectName(QStringLiteral("deleteBlurView"));
    deleteButton_ = makeRoundImageButton(deleteBlurView_, "video_delete", deleteButtonSize);
    connect(deleteButton_, &QAbstractButton::clicked, this, [this] { deleteButtonClicked(); });
    bgmBlurView_ = makeRoundContainer(overlay, deleteButtonSize);
    bgmBlurView_->setObjectName(QStringLiteral("bgmBlurView"));
    bgmButton_ = makeRoundImageButton(bgmBlurView_, "bgm_sound_icon", deleteButtonSize);
    connect(bgmButton_, &QAbstractButton::clicked, this, [this] { bgmButtonClicked(); });
    retakeBlurView_ = makeRoundContainer(overlay, deleteButtonSize);
    retakeBlurView_->setObjectName(QStringLiteral("retakeBlurView"));
    retakeButton_ = makeRoundImageButton(retakeBlurView_, "retake_icon", deleteButtonSize);
    connect(retakeButton_, &QAbstractButton::clicked, this, [this] { retakeButtonClicked(); });
    retakeLabel_ = new NSLabel(overlay);
    retakeLabel_->setupView();
    retakeLabel_->setText(QStringLiteral("Retake"));
    QFont font = retakeLabel_->font();
    font.setPixelSize(16);
    retakeLabel_->setFont(font);
    setTextColor(*retakeLabel_, Qt::white);
    retakeLabel_->setAlignment(Qt::AlignCenter);
    retakeLabel_->adjustSize();
}

void VTVideoPlayer::layoutControls() {
    VideoPlayer::layoutControls();
    // The base class creates the overlay before this class adds its buttons, so a layout in
    // between finds none of them yet.
    if (!deleteBlurView_) return;
    // Delete in the top-left corner with the music button 15 points below it; retake in the
    // top-right corner with its caption 10 points to its left.
    deleteBlurView_->move(10, 10);
    bgmBlurView_->move(10, 10 + deleteButtonSize + 15);
    retakeBlurView_->move(width() - 10 - deleteButtonSize, 10);
    // The caption is placed by its right edge, so its width has to be up to date before the
    // position is worked out from it.
    retakeLabel_->adjustSize();
    retakeLabel_->move(retakeBlurView_->x() - 10 - retakeLabel_->width(),
                       10 + (deleteButtonSize - retakeLabel_->height()) / 2);
    if (activityIndicator_) activityIndicator_->setGeometry(controlsOverLayView()->rect());
}

// The indicator is made on first use and kept for later calls. As a child of the controls overlay
// it is visible only while the overlay is.
void VTVideoPlayer::showActivityIndicator() {
    if (!activityIndicator_) {
        activityIndicator_ = platform::makeView<ActivityIndicator>(controlsOverLayView());
        activityIndicator_->setGeometry(controlsOverLayView()->rect());
    }
    // The round buttons share the same parent, so the indicator is raised to lie above them.
    activityIndicator_->raise();
    activityIndicator_->startAnimating();
}

// With no handler set a click does nothing; the music and retake buttons below follow the same
// rule.
void VTVideoPlayer::deleteButtonClicked() {
    if (deleteButtonHandler) deleteButtonHandler();
}

void VTVideoPlayer::bgmButtonClicked() {
    if (bgmButtonHandler) bgmButtonHandler();
}

void VTVideoPlayer::retakeButtonClicked() {
    if (retakeButtonHandler) retakeButtonHandler();
}

} // namespace ov
