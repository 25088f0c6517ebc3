/*
 * Shows the live camera picture either as a round bubble that can be dragged or as a camera window
 * with its own controls. Configuration passes from the window to the view, which updates its
 * placement and ends in place(); that sets the geometry and emits bubbleMoved, from which the
 * window renews its input region. The placement holds a copy of the window's size, so
 * setWindowSize() has to come before the apply calls that measure from it. The buttons post
 * notifications, and the pause state changes when the pause notification comes back, not on the
 * click itself.
 */
#include "recording_ui/WebcamWindow.h"

#include "Tessakit/ViewHelpers.h"
#include "foundation/EventNames.h"
#include "foundation/EventTracker.h"
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "foundation/controls/ImageTint.h"
#include "platform/Log.h"
#include "platform/ui/ImageAssets.h"
#include "recording_ui/TeleprompterPanel.h"
#include "recording_ui/TimerView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace ov {

namespace {

constexpr int barItemSide = 40; // one bar button, and the height of the bar
constexpr int timerWidth = 100; // the elapsed-time badge beside the bar

QColor translucentBlack(qreal alpha) { return NSColor::fromRGB(0, 0, 0, alpha); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Container

WebcamContainerView::WebcamContainerView(QWidget* parent) : QWidget(parent) { setObjectName("WebcamContainerView"); }

void WebcamContainerView::setBackdropColor(std::optional<QColor> color) {
    backdrop_ = color;
    update();
}

void WebcamContainerView::paintEvent(QPaintEvent*) {
    if (backdrop_) {
        QPainter(this).fillRect(rect(), *backdrop_);
    }
}

void WebcamContainerView::mousePressEvent(QMouseEvent*) { isMouseDown = true; }

void WebcamContainerView::mouseReleaseEvent(QMouseEvent*) {
    if (isMouseDown && viewClicked) {
        viewClicked();
    }
}

// ---------------------------------------------------------------------------------------------
// The camera view

WebcamView::WebcamView(QWidget* parent, CameraPreviewSession* session)
    : BaseView(parent), session_(session ? session : &CameraPreviewSession::shared()) {
    setObjectName("WebcamView");
    placement_.position = PreferenceManager::shared().advancedPreferences.webcamPosition;
}

// A token of 0 means no observer was registered, which is the case for a bubble that never was a
// camera window.
WebcamView::~WebcamView() {
    if (pauseObserver_) {
        platform::NotificationCenter::defaultCenter().removeObserver(pauseObserver_);
    }
}

bool WebcamView::isScreenRecordingEnabled() {
    return PreferenceManager::shared().recordingPreferences.isScreenRecordingEnabled;
}

// Has to run before any call that reaches place(), which uses previewLayer_ without a null check.
void WebcamView::setupView() {
    BaseView::setupView();
    setBackgroundColor(QColor(Qt::white));
    placement_.applySize();
    setCornerRadius(placement_.cornerRadius);
    previewLayer_ = new CameraPreviewView(this, session_);
    previewLayer_->setCornerRadius(placement_.cornerRadius);
    // The picture covers the whole view, so it lets the mouse through; otherwise presses would
    // land on it and the bubble could not be dragged.
    previewLayer_->setAttribute(Qt::WA_TransparentForMouseEvents);
    previewLayer_->setGeometry(rect());
    if (PreferenceManager::shared().advancedPreferences.showTimer) {
        timerView_ = platform::makeView<TimerView>(this);
        timerView_->setBackgroundColor(translucentBlack(0.65));
        timerView_->setCornerRadius(5);
        // Stays hidden until applyMode() finds the view in its camera window form.
        timerView_->hide();
    }
    // The record and close buttons belong to a camera-only recording.
    if (!isScreenRecordingEnabled()) {
        buildCameraWindowControls();
    }
}

// The fixed offset of 30 is a first layout. A later applyPosition() replaces it, using the margin
// given to setWindowSize().
void WebcamView::layoutBubble(QWidget* container) {
    setParent(container);
    placement_.leadingOffset = WebcamPlacement::cornerMargin;
    placement_.bottomOffset = -WebcamPlacement::cornerMargin;
    placement_.width = placement_.height = WebcamPlacement::side(placement_.size);
    placement_.window = container->size();
    place();
    // setParent() hides a widget, so it has to be shown again after moving into the container.
    show();
}

// Size and position are stored before applyMode(), which reads them for a bubble and replaces the
// resulting layout for a camera window. Centring comes last because applyMode() has just put the
// bubble in its corner.
void WebcamView::configure(WebcamPosition position, WebcamSize size, bool isPreview, bool isWebcamInCentre,
                           AspectRatio aspectRatio) {
    aspectRatio_ = aspectRatio;
    placement_.size = size;
    placement_.position = position;
    applyPosition();
    isPreview_ = isPreview;
    applyMode();
    previewLayer_->attachSession();
    // A camera-only recording shows a mirror image; a bubble over a screen recording does not.
    previewLayer_->setMirrored(!isScreenRecordingEnabled());
    if (isWebcamInCentre) {
        applyPreviewSize();
    }
}

// Records the numbers without moving the view; the next apply call uses them.
void WebcamView::setWindowSize(QSizeF size, qreal margin) {
    placement_.window = size;
    placement_.margin = margin;
}

void WebcamView::applySize() {
    placement_.applySize();
    place();
}

void WebcamView::applyPosition() {
    placement_.applyPosition();
    place();
}

// In a camera window the placement is left as it is and merely applied again.
void WebcamView::applyPreviewSize() {
    if (isPreview_) {
        placement_.applyPreviewSize();
    }
    place();
}

// A bubble loses the bar and timer and takes its size before its corner. A camera window ignores
// size and corner: at 16:9 it becomes 1280 x 720 with both offsets 0, and the placement's window
// is set to the same size so that the y flip puts the view at the top left.
void WebcamView::applyMode() {
    if (isPreview_) {
        removeButtonBar();
        if (timerView_) timerView_->hide();
        applySize();
        applyPosition();
        return;
    }
    if (timerView_) {
        timerView_->show();
        timerView_->raise();
    }
    // The camera window: the view fills the window.
    placement_.width = WebcamPlacement::cameraWindowWidth(aspectRatio_);
    placement_.height = WebcamPlacement::cameraWindowHeight;
    placement_.cornerRadius = 10;
    placement_.leadingOffset = 0;
    placement_.bottomOffset = 0;
    placement_.window = QSizeF(placement_.width, placement_.height);
    place();
    // The bar comes after place() because its layout reads the view's new width and height.
    buildButtonBar();
}

// Applies the placement to the widget, rounding to whole units. The signal goes out after the
// geometry is set, since the window reads that geometry to build its input region.
void WebcamView::place() {
    setCornerRadius(placement_.cornerRadius);
    previewLayer_->setCornerRadius(placement_.cornerRadius);
    setGeometry(placement_.viewFrame().toRect());
    emit bubbleMoved();
}

void WebcamView::resizeEvent(QResizeEvent* event) {
    BaseView::resizeEvent(event);
    layoutControls();
}

// Each control is optional, so each is tested first. In a 1280 x 720 view the timer spans x 520 to
// 620 and the bar 625 to 745, both at y 650. Without a timer the bar is centred and starts at 580.
// The record button, at x 650 and y 643, overlaps the bar, so startRecording() hides the one as it
// shows the other.
void WebcamView::layoutControls() {
    previewLayer_->setGeometry(rect());
    const int w = width();
    const int h = height();
    if (buttonView_) {
        buttonView_->setGeometry(w / 2 + 10, h - 23 - 54, 54, 54);
    }
    if (closeButton_) {
        closeButton_->setGeometry(w - 30, 0, 30, 30);
    }
    if (timerView_) {
        // Its right edge 20 left of the centre, 30 above the bottom; the bar follows it.
        timerView_->setGeometry(w / 2 - 20 - timerWidth, h - 30 - barItemSide, timerWidth, barItemSide);
    }
    if (stackView_) {
        const int left = timerView_ ? w / 2 - 20 + 5 : (w - 3 * barItemSide) / 2;
        stackView_->setGeometry(left, h - 30 - barItemSide, 3 * barItemSide, barItemSide);
    }
    if (teleprompter_) {
        teleprompter_->layoutIn(rect(), buttonView_ ? buttonView_->geometry() : QRect());
    }
}

// --- Dragging the bubble; the camera window moves by its background.

void WebcamView::mousePressEvent(QMouseEvent* event) {
    if (!isPreview_) {
        // Keeps the grab point relative to the window's corner, so the window does not jump to the
        // pointer on the first move.
        windowDragStart_ = event->globalPosition().toPoint() - window()->pos();
        return;
    }
    // The placement counts y upwards: a press 50 below the top of a bubble 200 high is stored as
    // 150.
    placement_.pressAt(QPointF(event->position().x(), height() - event->position().y()));
}

void WebcamView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        return;
    }
    if (!isPreview_) {
        const QPoint to = event->globalPosition().toPoint() - windowDragStart_;
        // An overlay window is moved through coverArea() with its size unchanged; another kind of
        // top-level window is moved directly.
        if (auto* overlay = qobject_cast<platform::OverlayWindow*>(window())) {
            overlay->coverArea(QRect(to, overlay->size()));
        } else {
            window()->move(to);
        }
        return;
    }
    // Measured in the parent because the view itself moves during the drag. In a window 900 high,
    // a pointer 700 from the top becomes 200 from the bottom.
    const QPointF inWindow = mapTo(parentWidget(), event->position());
    placement_.dragTo(QPointF(inWindow.x(), placement_.window.height() - inWindow.y()));
    place();
}

// --- The camera window's controls

void WebcamView::buildCameraWindowControls() {
    buttonView_ = platform::makeView<BaseView>(this);
    buttonView_->setObjectName("buttonView");
    auto& ring = buttonView_->ensureLayer();
    ring.borderColor = QColor(Qt::red);
    ring.borderWidth = 2;
    // Half of the 54-unit side that layoutControls() gives the ring, which makes it a circle. The
    // red button inside is 46 wide with radius 23, set in by 4 on each side.
    buttonView_->setCornerRadius(27);
    startRecordingButton_ = new platform::PushButton(buttonView_);
    startRecordingButton_->setObjectName("startRecordingButton");
    startRecordingButton_->setBordered(false);
    startRecordingButton_->ensureLayer().backgroundColor = QColor(Qt::red);
    startRecordingButton_->ensureLayer().cornerRadius = 23;
    startRecordingButton_->setGeometry(4, 4, 46, 46);
    startRecordingButton_->setCursor(Qt::PointingHandCursor);
    connect(startRecordingButton_, &QPushButton::clicked, this, &WebcamView::startRecording);

    closeButton_ = new platform::PushButton(this);
    closeButton_->setObjectName("closeButton");
    closeButton_->setBordered(false);
    closeButton_->ensureLayer().backgroundColor = translucentBlack(0.65);
    closeButton_->ensureLayer().cornerRadius = 10;
    closeButton_->setImage(tinted(platform::namedImage("close"), Qt::white));
    closeButton_->setImagePosition(platform::PushButton::ImagePosition::imageOnly);
    connect(closeButton_, &QPushButton::clicked, this, &WebcamView::closeButtonClicked);

    if (PreferenceManager::shared().recordingPreferences.micEnabled) {
        teleprompter_ = platform::makeView<TeleprompterPanel>(this);
    }
}

// Runs each time the view takes its camera window form. The bar itself is kept if it exists, while
// its three buttons are deleted and made anew.
void WebcamView::buildButtonBar() {
    if (!stackView_) {
        stackView_ = platform::makeView<BaseView>(this);
        stackView_->setObjectName("stackView");
        stackView_->setBackgroundColor(translucentBlack(0.65));
        stackView_->setCornerRadius(5);
        stackLayout_ = new QHBoxLayout(stackView_);
        stackLayout_->setContentsMargins(0, 0, 0, 0);
        stackLayout_->setSpacing(0);
        isStackViewAccessed_ = true;
    }
    // Over a screen recording the bar shows at once; in a camera-only recording it waits for
    // startRecording().
    stackView_->setVisible(isScreenRecordingEnabled());
    for (auto* button : barButtons_) {
        delete button;
    }
    barButtons_.clear();
    int tag = 0;
    for (const char* name : {"stop", "pause", "delete"}) {
        auto* button = new platform::PushButton(stackView_);
        button->setObjectName(name);
        button->setBordered(false);
        button->setImage(tinted(platform::namedImage(name), Qt::white));
        button->setImagePosition(platform::PushButton::ImagePosition::imageOnly);
        button->setFixedHeight(barItemSide);
        button->setCursor(Qt::PointingHandCursor);
        // The tag is captured by value, so each button keeps its own number while the loop goes on
        // counting.
        connect(button, &QPushButton::clicked, this, [this, tag] { imageButtonsClicked(tag); });
        stackLayout_->addWidget(button);
        barButtons_.push_back(button);
        ++tag;
    }
    // Registered once, however often the bar is rebuilt. A second observer would flip isPaused_
    // twice for one notification and leave it unchanged.
    if (!pauseObserver_) {
        const QPointer<WebcamView> self(this);
        pauseObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            NotificationName::pauseOrResumeRecording, ObserverQueue::posting, [self] {
                if (!self) {
                    return;
                }
                // The event is chosen before the flip: if isPaused_ is still true here, this
                // notification means the recording resumes.
                EventTracker::track(self->isPaused_ ? Events::videoResumedRecording : Events::videoPausedRecording);
                self->isPaused_ = !self->isPaused_;
                self->updatePauseButton();
            });
    }
    layoutControls();
}

void WebcamView::updatePauseButton() {
    // The observer outlives the bar, so a notification can arrive when there are no buttons; the
    // state has then changed but there is no icon to update.
    if (barButtons_.size() < 2) {
        return;
    }
    const QColor tint = isPaused_ ? NSColor::fromRGB(244, 122, 88) : QColor(Qt::white);
    // Index 1 is the pause button, by the order of names in buildButtonBar().
    barButtons_[1]->setImage(tinted(platform::namedImage(isPaused_ ? "play" : "pause"), tint));
}

// The buttons are children of the bar, so they are deleted and the list cleared before the bar
// goes, leaving no dangling pointers. The layout belongs to the bar and is destroyed with it, so
// its pointer is just reset.
void WebcamView::removeButtonBar() {
    if (!isStackViewAccessed_) {
        return;
    }
    for (auto* button : barButtons_) {
        delete button;
    }
    barButtons_.clear();
    delete stackView_;
    stackView_ = nullptr;
    stackLayout_ = nullptr;
    isStackViewAccessed_ = false;
}

void WebcamView::imageButtonsClicked(int tag) {
    switch (tag) {
    case 0:
        if (teleprompter_ && teleprompter_->isTeleprompterOn()) {
            EventTracker::track(Events::stopRecordingWithTeleprompter);
        }
        EventTracker::track(Events::stopRecording);
        // The flag tells stop from start: true here, false in startRecording().
        post(NotificationName::startStopRecording, true);
        break;
    case 1:
        // The icon is not touched here. The observer from buildButtonBar() changes it, so a pause
        // posted from elsewhere has the same effect.
        post(NotificationName::pauseOrResumeRecording);
        break;
    case 2:
        post(NotificationName::cancelRecording);
        break;
    default:
        break;
    }
}

// The controls are switched before the notification is posted. The teleprompter's own
// startRecording() result picks the tracked event; without a teleprompter it counts as false.
void WebcamView::startRecording() {
    if (closeButton_) closeButton_->hide();
    if (buttonView_) buttonView_->hide();
    if (stackView_) stackView_->show();
    const bool withTeleprompter = teleprompter_ && teleprompter_->startRecording();
    EventTracker::track(withTeleprompter ? Events::startRecordingWithTeleprompter
                                         : Events::startRecordingWithoutTeleprompter);
    post(NotificationName::startStopRecording, false);
}

void WebcamView::closeButtonClicked() {
    if (teleprompter_) {
        teleprompter_->close();
    }
    if (onClose) {
        onClose();
    }
}

// ---------------------------------------------------------------------------------------------
// The window

WebcamWindow* WebcamWindow::make(const std::optional<platform::DisplayInfo>& screen, CameraPreviewSession* session) {
    auto* window = new WebcamWindow(screen, session);
    const auto& advanced = PreferenceManager::shared().advancedPreferences;
    // The view is made without a parent, so it joins the container before it is configured.
    window->webcamView_->layoutBubble(window->container_);
    window->webcamView_->configure(advanced.webcamPosition, advanced.webcamSize, true, advanced.isWebcamInCentre,
                                   advanced.aspectRatio);
    return window;
}

WebcamWindow::WebcamWindow(const std::optional<platform::DisplayInfo>& screen, CameraPreviewSession* session)
    : OverlayWindow(platform::WindowLevel::clearOverlay),
      container_(new WebcamContainerView(this)),
      webcamView_(platform::makeView<WebcamView>(nullptr, session)) {
    setObjectName("WebcamWindow");
    // container_ and webcamView_ are already set at this point, which matters because
    // resizeEvent() uses both.
    coverDisplay(screen);
    container_->setGeometry(rect());
    const QPointer<WebcamWindow> self(this);
    container_->viewClicked = [self] {
        if (self) {
            self->dismissBackdrop();
        }
    };
    connect(webcamView_, &WebcamView::bubbleMoved, this, &WebcamWindow::updateInputRegion);
    const auto& recording = PreferenceManager::shared().recordingPreferences;
    webcamView_->setWindowSize(
        size(), WebcamPlacement::marginFor(recording.isScreenRecordingEnabled, recording.screenRecordingMode));
}

// For a 16:9 camera window on a 1920 x 1080 screen at the origin, the 1280 x 720 frame lands at
// (320, 180).
void WebcamWindow::configure(WebcamPosition position, WebcamSize size, bool isBubble, bool isWebcamInCentre,
                             AspectRatio aspectRatio) {
    webcamView_->configure(position, size, isBubble, isWebcamInCentre, aspectRatio);
    if (!isBubble) {
        const QRect screenFrame = overlayScreen() ? overlayScreen()->geometry() : QRect();
        QRect frame(0, 0, qRound(WebcamPlacement::cameraWindowWidth(aspectRatio)),
                    qRound(WebcamPlacement::cameraWindowHeight));
        frame.moveCenter(screenFrame.center());
        coverArea(frame);
        container_->setBackdropColor(std::nullopt);
    } else {
        container_->setBackdropColor(isWebcamInCentre ? std::optional<QColor>(translucentBlack(0.7)) : std::nullopt);
    }
    // Needed although the view has already emitted bubbleMoved: the backdrop changed after that,
    // and the input mode depends on it.
    updateInputRegion();
}

// Device pixels are divided by the scale: at scale 2, an area at (400, 200) of 1600 x 1000 becomes
// (200, 100) of 800 x 500. A scale of 0 or less counts as 1.
void WebcamWindow::placeOnArea(const QRect& areaPixels, bool centred) {
    const qreal s = scale() > 0 ? scale() : 1;
    const QRect area(qRound(areaPixels.x() / s), qRound(areaPixels.y() / s), qRound(areaPixels.width() / s),
                     qRound(areaPixels.height() / s));
    coverArea(area);
    const auto& recording = PreferenceManager::shared().recordingPreferences;
    // Sets the margin anew from the current recording mode, whereas resizeEvent() keeps the old
    // one.
    webcamView_->setWindowSize(
        area.size(), WebcamPlacement::marginFor(recording.isScreenRecordingEnabled, recording.screenRecordingMode));
    webcamView_->applyPosition();
    if (centred) {
        webcamView_->applyPreviewSize();
    }
}

void WebcamWindow::resizeEvent(QResizeEvent* event) {
    OverlayWindow::resizeEvent(event);
    container_->setGeometry(rect());
    // A camera window keeps the size that applyMode() gave its placement. For a bubble the new
    // size is recorded here, but the bubble is not moved.
    if (webcamView_->isPreview()) {
        webcamView_->setWindowSize(size(), webcamView_->placement().margin);
    }
    updateInputRegion();
}

// The backdrop is cleared first so that the input region renewed by the following calls shrinks to
// the bubble. Size comes before position because applyPosition() does not undo the 350-point
// centred size.
void WebcamWindow::dismissBackdrop() {
    container_->setBackdropColor(std::nullopt);
    webcamView_->applySize();
    webcamView_->applyPosition();
}

QRegion WebcamWindow::shapeRegion() {
    if (!webcamView_->isPreview()) {
        return QRegion(rect());
    }
    return QRegion(webcamView_->geometry(), QRegion::Ellipse);
}

// While the backdrop shows, the whole window takes the pointer, since a click beside the bubble is
// what dismisses it.
void WebcamWindow::updateInputRegion() {
    if (!webcamView_->isPreview() || container_->backdropColor()) {
        setInputMode(platform::InputMode::takeAll);
        return;
    }
    // Only the round bubble takes the pointer.
    setInputMode(platform::InputMode::passAllBut, QRegion(webcamView_->geometry(), QRegion::Ellipse));
}

} // namespace ov
