/*
 * Creates, shows and closes the application's windows, with one slot per role. Windows come from
 * factories registered beforehand; a role without one logs a warning and shows nothing. Slots hold
 * guarded pointers, so a window that deletes itself on closing frees its role. The main window is
 * separate: it is made once, owned here, placed by the status item and hidden by a click outside.
 * The markup overlays are toggled by notifications subscribed to in the constructor, and the
 * recording manager reaches the windows through the hooks filled at the end.
 */
#include "app/WindowManager.h"

#include "Tessakit/Localized.h"
#include "app/NSMainWindow.h"
#include "app/ShellServices.h"
#include "capture/RecordingUiHooks.h"
#include "foundation/NotificationNames.h"
#include "platform/Log.h"
#include "platform/ui/Alert.h"
#include "platform/ui/OverlayWindow.h"
#include "platform/ui/WindowStacking.h"
#include "platform/x11/GlobalMouseMonitor.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace ov {

namespace {

// How often, and how many times, a main window just shown under the status item looks whether
// the tray has placed the icon since (two seconds in all).
constexpr std::chrono::milliseconds followLookInterval{250};
constexpr int followLooks = 8;

WindowManager*& sharedInstance() {
    static WindowManager* instance = nullptr;
    return instance;
}

// The drawing layer of a sketch window: the window itself or one of its children.
Sketchable* sketchableIn(QWidget* window) {
    if (!window) {
        return nullptr;
    }
    // The window itself is tried before its descendants. `Sketchable` is a plain interface, not a
    // `QObject`, so `findChildren` cannot look for it and each widget has to be cast.
    if (auto* sketch = dynamic_cast<Sketchable*>(window)) {
        return sketch;
    }
    for (auto* child : window->findChildren<QWidget*>()) {
        if (auto* sketch = dynamic_cast<Sketchable*>(child)) {
            return sketch;
        }
    }
    return nullptr;
}

// Whether a point (global) is in one of the application's shown windows.
bool isInApplicationWindow(QPoint position) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The frame geometry includes the title bar and borders, so a click on a window's
        // decoration counts as inside it.
        if (widget->isVisible() && widget->frameGeometry().contains(position)) {
            return true;
        }
    }
    return false;
}

} // namespace

const char* windowRoleName(WindowRole role) {
    switch (role) {
    case WindowRole::about:
        return "about";
    case WindowRole::preference:
        return "preference";
    case WindowRole::onboarding:
        return "onboarding";
    case WindowRole::videoFlows:
        return "videoFlows";
    case WindowRole::preview:
        return "preview";
    case WindowRole::webcam:
        return "webcam";
    case WindowRole::markupTool:
        return "markupTool";
    case WindowRole::screenCropper:
        return "screenCropper";
    case WindowRole::countDown:
        return "countDown";
    case WindowRole::mouseEmphasis:
        return "mouseEmphasis";
    case WindowRole::torch:
        return "torch";
    case WindowRole::sketch:
        return "sketch";
    }
    return "window";
}

// The first call also subscribes to the markup notifications, so those keys have an effect only
// once something has asked for the manager.
WindowManager& WindowManager::shared() {
    auto& instance = sharedInstance();
    if (!instance) {
        instance = new WindowManager();
    }
    return *instance;
}

// Deletes the manager with its windows; the next `shared` call makes an empty one, without
// factories or status item. References from earlier `shared` calls are dangling after this.
void WindowManager::resetShared() {
    auto& instance = sharedInstance();
    delete instance;
    instance = nullptr;
}

WindowManager::WindowManager() {
    followTimer_.setInterval(followLookInterval);
    connect(&followTimer_, &QTimer::timeout, this, [this] {
        // The look comes before the count: starting from 8, the eighth tick still looks, brings
        // the count to 0 and stops the timer.
        followStatusItemFrame();
        if (--followLooksLeft_ <= 0) {
            followTimer_.stop();
        }
    });
    auto handle = [this](const NotificationName::Name<>& name, void (WindowManager::*handler)()) {
        // The block runs in the posting call and captures a bare `this`, so each token is kept for
        // the destructor to remove.
        observers_.push_back(observe(name, ObserverQueue::posting, [this, handler] { (this->*handler)(); }));
    };
    handle(NotificationName::mouseEmphasisWindow, &WindowManager::toggleMouseEmphasisWindow);
    handle(NotificationName::resetDraw, &WindowManager::resetDrawing);
    handle(NotificationName::torchWindow, &WindowManager::toggleMouseTorchWindow);
    handle(NotificationName::sketchWindow, &WindowManager::toggleSketchWindow);
    handle(NotificationName::eraser, &WindowManager::toggleEraserWindow);
}

WindowManager::~WindowManager() {
    // Observers go first, so that no markup notification reaches a manager whose windows are being
    // deleted.
    for (auto token : observers_) {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    for (auto& [role, window] : slots_) {
        // Deleted at once rather than through the event loop. A window that has already gone reads
        // as null here, and deleting null does nothing.
        delete window.data();
    }
}

// ---------------------------------------------------------------------------------------------
// Factories and slots

void WindowManager::registerWindow(WindowRole role, Factory factory) { factories_[role] = std::move(factory); }

bool WindowManager::hasFactory(WindowRole role) const { return factories_.count(role) > 0; }

// Null means either that the role was never filled or that its window has been destroyed since;
// callers treat both as not open.
QWidget* WindowManager::window(WindowRole role) const {
    const auto it = slots_.find(role);
    return it == slots_.end() ? nullptr : it->second.data();
}

// Overwrites the slot without closing what it held, so callers check or close the role first.
void WindowManager::setWindow(WindowRole role, QWidget* window) { slots_[role] = window; }

void WindowManager::closeWindow(WindowRole role) {
    const auto it = slots_.find(role);
    if (it == slots_.end()) {
        return;
    }
    // The slot is emptied before the window is hidden, so code that runs during the hide already
    // finds the role free, and a replacement can be made while the old window waits for deletion.
    // `deleteLater` lets a window's own event handler lead here without the window being destroyed
    // under it.
    QPointer<QWidget> window = it->second;
    slots_.erase(it);
    if (window) {
        window->hide();
        window->deleteLater();
    }
}

// Calls the role's factory. A missing factory and one that returns null end the same way, with a
// warning and null, so callers must test the result. The new window is neither shown nor in a slot
// yet: the caller does both.
QWidget* WindowManager::make(WindowRole role, const std::any& arguments) {
    const auto it = factories_.find(role);
    QWidget* window = it == factories_.end() ? nullptr : it->second(arguments);
    if (!window) {
        platform::log(platform::LogLevel::warning, "windows",
                      std::string("no ") + windowRoleName(role) + " window can be made");
        return nullptr;
    }
    // Closing by the user destroys the window, which turns the slot's pointer null and lets the
    // next request make a new one.
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}

// Shows a window with focus and remembers it for `activateApplication`. Windows ordered to the
// front without focus bypass this method, so they do not become the one activated later.
void WindowManager::bringToFront(QWidget* window) {
    platform::orderFront(window, true);
    lastFront_ = window;
}

void WindowManager::activateApplication() {
    if (lastFront_ && lastFront_->isVisible()) {
        lastFront_->activateWindow();
    }
}

// ---------------------------------------------------------------------------------------------
// The main window

NSMainWindow& WindowManager::mainWindow() {
    // Made on first use and then kept, since hiding does not destroy it. `isMainWindowVisible`
    // reads the pointer directly so that merely asking does not create the window.
    if (!mainWindow_) {
        mainWindow_ = std::make_unique<NSMainWindow>();
    }
    return *mainWindow_;
}

bool WindowManager::isMainWindowVisible() const { return mainWindow_ && mainWindow_->isVisible(); }

void WindowManager::toggleMainWindow(bool underStatusItem) {
    NSMainWindow& window = mainWindow();
    // (Shown on every workspace, the main window is always on the active one.) A window shown but
    // not on the screen yet (its map not done: one shown at start, a click on the icon coming
    // first) is nothing the user can mean to close: the click shows it.
    const QWindow* handle = window.windowHandle();
    if (window.isVisible() && handle && handle->isExposed()) {
        hideMainWindow();
        return;
    }
    bringToFront(&window);
    // The monitor exists only from showing to hiding; `hideMainWindow` deletes it. Showing a
    // window again that was not yet exposed replaces the former monitor.
    outsideClickMonitor_ = std::make_unique<platform::GlobalMouseMonitor>(
        [this](QPoint position) { hideMainWindowOnOutsideClick(position); });
    // Positioning comes first because it records the icon's frame that the later looks compare
    // against. When the window is not placed under the icon, following left from an earlier
    // showing is ended.
    if (underStatusItem && statusItem_) {
        positionMainWindow();
        followStatusItem();
    } else {
        stopFollowingStatusItem();
    }
}

void WindowManager::hideMainWindow() {
    // The monitor and the following are stopped even if the window is already hidden, so neither
    // outlives a window hidden some other way.
    outsideClickMonitor_.reset();
    stopFollowingStatusItem();
    if (mainWindow_ && mainWindow_->isVisible()) {
        mainWindow_->hide();
    }
}

// The icon's window says when a tray embeds or exposes it; a tray that places the icon a
// moment after the window was shown (at launch) is caught by a few looks in the first seconds.
// Nothing polls while the window stays shown after that.
void WindowManager::followStatusItem() {
    // The status item must be set: `toggleMainWindow` tests it before calling.
    statusItem_->setFollowed(true);
    followConnection_ = connect(statusItem_, &platform::StatusItem::geometryMayHaveChanged, this,
                                &WindowManager::followStatusItemFrame, Qt::UniqueConnection);
    followLooksLeft_ = followLooks;
    followTimer_.start();
}

void WindowManager::followStatusItemFrame() {
    if (!isMainWindowVisible()) {
        return;
    }
    const auto frame = statusItem_ ? statusItem_->geometry() : std::nullopt;
    // An icon that gains or loses its frame counts as a change too. If the tray places it 600 ms
    // after the window was shown, the look at 750 ms finds a frame where none was recorded and
    // moves the window; later looks find the same frame and leave it alone.
    if (frame != followedFrame_) {
        positionMainWindow();
    }
}

void WindowManager::stopFollowingStatusItem() {
    followTimer_.stop();
    disconnect(followConnection_);
    if (statusItem_) {
        statusItem_->setFollowed(false);
    }
    followedFrame_.reset();
}

void WindowManager::hideMainWindowOnOutsideClick(QPoint position) {
    // A click in one of the application's own windows (the status item's icon is one where the
    // tray embeds it) is not outside.
    if (!isMainWindowVisible() || isInApplicationWindow(position)) {
        return;
    }
    // The icon's own click handler answers this click. Hiding here as well would make its toggle
    // find the window hidden and open it again.
    if (const auto frame = statusItem_ ? statusItem_->geometry() : std::nullopt; frame && frame->contains(position)) {
        return;
    }
    // Taken at the click, not in the deferred hide, because the status item's handler measures
    // from it how recent the hide was.
    lastOutsideHide_ = std::chrono::steady_clock::now();
    // Not from inside the monitor's own report: hiding deletes the monitor.
    QTimer::singleShot(0, this, [this] { hideMainWindow(); });
}

// Places the main window by the icon, or failing that by the last click on it. The calculation is
// done with y up from the primary screen, and the same `space` goes to `applyPlacement` along with
// the result. Without a primary screen the window stays where it is.
void WindowManager::positionMainWindow() {
    NSMainWindow& window = mainWindow();
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) {
        return;
    }
    const auto space = platform::FlippedSpace::forScreen(QRectF(primary->geometry()));
    MainWindowPlacement::Input input;
    followedFrame_ = statusItem_ ? statusItem_->geometry() : std::nullopt;
    const auto pointer = statusItem_ ? statusItem_->lastClickPosition() : std::nullopt;
    const QScreen* screen = primary;
    // The icon's frame is preferred to the click position. With neither, both inputs stay unset
    // and the primary screen is used, as it is when the point lies on no screen.
    if (followedFrame_) {
        input.statusItem = space.convert(QRectF(*followedFrame_));
        if (auto* at = QGuiApplication::screenAt(followedFrame_->center())) screen = at;
    } else if (pointer) {
        input.pointer = space.convert(QPointF(*pointer));
        if (auto* at = QGuiApplication::screenAt(*pointer)) screen = at;
    }
    // The available area leaves out panels and docks, where the desktop reports them.
    input.screen = space.convert(QRectF(screen->availableGeometry()));
    input.size = QSizeF(window.size());
    // Corner radius plus half the arrow's width: a radius of 10 and an arrow 24 wide give 22, the
    // least distance from the side at which the arrow's base clears the rounded corner.
    input.arrowMargin = window.wConfig->cornerRadius() + window.wConfig->arrowWidth() / 2;
    window.applyPlacement(MainWindowPlacement::place(input), space);
}

// ---------------------------------------------------------------------------------------------
// Windows

void WindowManager::showPreferenceWindow() {
    // One Preferences window at a time: a second request raises the first.
    if (QWidget* existing = window(WindowRole::preference)) {
        bringToFront(existing);
        return;
    }
    if (QWidget* created = make(WindowRole::preference, {})) {
        bringToFront(created);
        setWindow(WindowRole::preference, created);
        bringToFront(created);
    }
}

void WindowManager::showAboutWindow() {
    if (QWidget* existing = window(WindowRole::about)) {
        bringToFront(existing);
        return;
    }
    QWidget* created = make(WindowRole::about, {});
    if (!created) {
        return;
    }
    // Set before the window is first shown, since changing the flags of a visible widget hides it.
    created->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    platform::setWindowLevel(created, aboutWindowLevel);
    created->setWindowTitle(QStringLiteral("About"));
    QPalette palette = created->palette();
    palette.setColor(QPalette::Window, Qt::white);
    created->setPalette(palette);
    created->setAutoFillBackground(true);
    // The size must be final before centring, because the frame is moved by its centre.
    created->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = created->geometry();
        frame.moveCenter(screen->availableGeometry().center());
        created->setGeometry(frame);
    }
    bringToFront(created);
    setWindow(WindowRole::about, created);
    bringToFront(created);
}

void WindowManager::showOnboardingWindow(const std::vector<PrivacyPermission>& missingPermissions) {
    if (!window(WindowRole::onboarding)) {
        // The list of missing permissions reaches only a newly made window; one already open is
        // raised with what it was given before.
        if (QWidget* created = make(WindowRole::onboarding, missingPermissions)) {
            bringToFront(created);
            setWindow(WindowRole::onboarding, created);
        }
    }
    bringOnboardingWindowToFront();
}

void WindowManager::bringOnboardingWindowToFront() {
    // The main window is hidden first, even when no onboarding window exists to take its place.
    hideMainWindow();
    if (QWidget* onboarding = window(WindowRole::onboarding)) {
        bringToFront(onboarding);
    }
}

void WindowManager::showVideoFlowsWindow() {
    // An open Video Flows window is raised before the Preferences are considered, so the
    // Preferences only stand in when it would have to be made.
    if (QWidget* existing = window(WindowRole::videoFlows)) {
        bringToFront(existing);
        return;
    }
    // While the Preferences window is open no Video Flows window is made: the Preferences come
    // to the front instead.
    if (QWidget* preferences = window(WindowRole::preference)) {
        bringToFront(preferences);
        return;
    }
    if (QWidget* created = make(WindowRole::videoFlows, {})) {
        bringToFront(created);
        setWindow(WindowRole::videoFlows, created);
    }
}

// Preview and mail windows share one role, so showing either closes the other. The type inside
// `arguments` is how the factory can tell which one is wanted. Closing comes first because
// `setWindow` would otherwise lose track of the old window.
void WindowManager::replacePreviewWindow(const std::any& arguments) {
    closeWindow(WindowRole::preview);
    if (QWidget* created = make(WindowRole::preview, arguments)) {
        bringToFront(created);
        setWindow(WindowRole::preview, created);
        bringToFront(created);
    }
}

void WindowManager::showPreviewWindow(const PreviewWindowArguments& arguments) { replacePreviewWindow(arguments); }

void WindowManager::showMailWindow(const Video& video) { replacePreviewWindow(MailWindowArguments{video}); }

void WindowManager::showScreenCropperWindow(const ScreenCropperWindowArguments& arguments) {
    // Happens even when a cropper is already open, in which case nothing else changes and the new
    // arguments are ignored.
    hideMainWindow();
    if (window(WindowRole::screenCropper)) {
        return;
    }
    if (QWidget* created = make(WindowRole::screenCropper, arguments)) {
        // Interactive: it takes the keyboard; as the recording's preview it stays out of the way.
        if (arguments.preview) {
            platform::orderFront(created, false);
        } else {
            bringToFront(created);
        }
        setWindow(WindowRole::screenCropper, created);
    }
}

void WindowManager::showWebcamWindow(const WebcamWindowArguments& arguments) {
    // An open webcam window is left as it is, not raised and not given the new arguments.
    if (window(WindowRole::webcam)) {
        return;
    }
    if (QWidget* created = make(WindowRole::webcam, arguments)) {
        if (arguments.orderFrontWithoutFocus) {
            platform::orderFront(created, false);
        } else {
            bringToFront(created);
        }
        setWindow(WindowRole::webcam, created);
    }
}

void WindowManager::showMarkupToolWindow(const MarkupToolWindowArguments& arguments) {
    if (window(WindowRole::markupTool)) {
        return;
    }
    if (QWidget* created = make(WindowRole::markupTool, arguments)) {
        bringToFront(created);
        setWindow(WindowRole::markupTool, created);
    }
}

void WindowManager::showCountdownWindow(const std::optional<DisplayScreen>& screen) {
    if (window(WindowRole::countDown)) {
        return;
    }
    // The factory receives the optional itself inside the `std::any`: a missing screen arrives as
    // an empty optional, not as an empty `std::any`, and must be unpacked as that type.
    if (QWidget* created = make(WindowRole::countDown, screen)) {
        bringToFront(created);
        setWindow(WindowRole::countDown, created);
    }
}

void WindowManager::closeOverlayWindows() {
    // Preview, preference, about, onboarding and video-flows windows are not listed and so stay
    // open. Closing a role that holds nothing has no effect.
    for (WindowRole role : {WindowRole::webcam, WindowRole::markupTool, WindowRole::sketch, WindowRole::mouseEmphasis,
                            WindowRole::torch, WindowRole::screenCropper, WindowRole::countDown}) {
        closeWindow(role);
    }
}

// ---------------------------------------------------------------------------------------------
// Markup overlays

Sketchable* WindowManager::sketch() const { return sketchableIn(window(WindowRole::sketch)); }

// Keeps an existing sketch, and with it the drawing. A window in the slot that has no drawing
// layer is closed first, so the role never holds on to a window `sketch` cannot use.
void WindowManager::makeSketchWindow(const std::optional<DisplayScreen>& screen) {
    if (sketch()) {
        return;
    }
    closeWindow(WindowRole::sketch);
    if (QWidget* created = make(WindowRole::sketch, screen)) {
        setWindow(WindowRole::sketch, created);
        bringToFront(created);
    }
}

void WindowManager::closeSketchWindow() { closeWindow(WindowRole::sketch); }

// Puts the drawing tool away without erasing: the sketch stays on screen and lets the mouse
// through. The drawing keys are switched off even when there is no sketch, which gives them back
// to other applications.
void WindowManager::setSketchIgnoresMouseEvents() {
    if (QWidget* sketchWindow = window(WindowRole::sketch)) {
        platform::setIgnoresMouseEvents(sketchWindow, true);
    }
    for (const auto& name : ShortcutName::drawing) {
        ShellServices::call(ShellServices::shared().setShortcutEnabled, name, false);
    }
}

// Shows or hides one pointer overlay and keeps the other closed. With the torch open, the emphasis
// key closes the torch and opens the emphasis; pressed again, it closes the emphasis. Drawing is
// put away in either case, so that the mouse reaches what lies below.
void WindowManager::toggleOverlay(WindowRole role, WindowRole other) {
    setSketchIgnoresMouseEvents();
    closeWindow(other);
    if (window(role)) {
        closeWindow(role);
        return;
    }
    if (QWidget* created = make(role, preferredScreen)) {
        // Ordered to the front without focus, so the keyboard stays with the window the user is
        // working in.
        platform::orderFront(created, false);
        setWindow(role, created);
    }
}

void WindowManager::toggleMouseEmphasisWindow() { toggleOverlay(WindowRole::mouseEmphasis, WindowRole::torch); }

void WindowManager::toggleMouseTorchWindow() { toggleOverlay(WindowRole::torch, WindowRole::mouseEmphasis); }

// Closes the torch and empties the sketch, leaving the current style and whether the sketch takes
// the mouse as they were.
void WindowManager::resetDrawing() {
    closeWindow(WindowRole::torch);
    if (Sketchable* view = sketch()) {
        view->clearDrawing();
    }
}

void WindowManager::toggleSketchWindow() {
    closeWindow(WindowRole::mouseEmphasis);
    closeWindow(WindowRole::torch);
    Sketchable* view = sketch();
    // The key puts the pen away only if the pen is the active tool and the sketch takes the mouse.
    // From the eraser, or from a sketch that lets the mouse through, it selects the pen instead.
    // Repeated presses thus alternate between drawing and letting the mouse through, with the
    // drawing kept.
    if (view && view->style() == Sketchable::Style::pen && !platform::ignoresMouseEvents(window(WindowRole::sketch))) {
        setSketchIgnoresMouseEvents();
        return;
    }
    makeSketchWindow(preferredScreen);
    // Looked up again because the sketch may just have been made. It is still null if no window
    // could be made, and then the drawing keys are not switched on.
    if ((view = sketch())) {
        // Selecting a style also makes the window take the mouse again, which reverses
        // `setSketchIgnoresMouseEvents`.
        view->setStyle(Sketchable::Style::pen);
        for (const auto& name : ShortcutName::drawing) {
            ShellServices::call(ShellServices::shared().setShortcutEnabled, name, true);
        }
    }
}

// The counterpart of `toggleSketchWindow` for the eraser, working on the same sketch window.
// Pressed while the pen is active, it switches to the eraser and keeps the drawing; pressed again,
// it lets the mouse through.
void WindowManager::toggleEraserWindow() {
    closeWindow(WindowRole::mouseEmphasis);
    if (!sketch()) {
        makeSketchWindow(preferredScreen);
    }
    closeWindow(WindowRole::torch);
    Sketchable* view = sketch();
    if (!view) {
        return;
    }
    if (view->style() == Sketchable::Style::eraser && !platform::ignoresMouseEvents(window(WindowRole::sketch))) {
        setSketchIgnoresMouseEvents();
        return;
    }
    view->setStyle(Sketchable::Style::eraser);
    for (const auto& name : ShortcutName::drawing) {
        ShellServices::call(ShellServices::shared().setShortcutEnabled, name, true);
    }
}

// ---------------------------------------------------------------------------------------------
// The recording manager's windows

namespace {

// Escape and closing answer the button that changes nothing: "Cancel" where there is one, else
// the first ("Wait", "Ok").
int runRecordingAlert(const RecordingAlert& recordingAlert) {
    platform::Alert alert;
    alert.messageText = QString::fromStdString(recordingAlert.messageText);
    alert.informativeText = QString::fromStdString(recordingAlert.informativeText);
    alert.style = recordingAlert.style == RecordingAlert::Style::critical ? platform::Alert::Style::critical
                                                                          : platform::Alert::Style::warning;
    // Starts at the first button and moves to "Cancel" if the loop finds it: the second of two
    // buttons gives 1, a lone "Wait" stays at 0. The comparison uses the localized text, so
    // callers must pass button titles localized the same way.
    alert.escapeButtonIndex = 0;
    const auto& buttons = recordingAlert.buttons;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        alert.addButton(QString::fromStdString(buttons[i]));
        if (buttons[i] == Tessakit::localized("Cancel")) alert.escapeButtonIndex = static_cast<int>(i);
    }
    // A raised alert gets a level above the overlays, which could otherwise cover its buttons
    // while it waits for an answer.
    if (recordingAlert.raised) alert.level = platform::WindowLevel::alertOverOverlays;
    return alert.runModal();
}

} // namespace

// Gives the recording manager its access to the windows as plain callbacks. Apart from `runAlert`
// they capture this object, so they must not be called after `resetShared` and have to be filled
// again from the new manager.
void WindowManager::fillRecordingHooks(RecordingUiHooks& hooks) {
    hooks.runAlert = runRecordingAlert;
    hooks.hideMainWindow = [this] { hideMainWindow(); };
    // Stored for later: the markup toggles read it when they make an overlay or a sketch, so a
    // change does not move windows already open.
    hooks.setPreferredScreen = [this](const std::optional<DisplayScreen>& screen) { preferredScreen = screen; };
    hooks.isMarkupToolWindowOpen = [this] { return window(WindowRole::markupTool) != nullptr; };
    hooks.openMarkupToolWindow = [this](const std::optional<DisplayScreen>& screen) {
        showMarkupToolWindow({screen, false});
    };
    hooks.showMarkupToolWindow = [this](const std::optional<DisplayScreen>& screen, bool audioOnly) {
        showMarkupToolWindow({screen, audioOnly});
    };
    hooks.showWebcamWindow = [this](const std::optional<DisplayScreen>& screen, bool screenRecording) {
        showWebcamWindow({screen, screenRecording, {}});
    };
    hooks.bringWebcamWindowFront = [this] {
        // Raised without focus, and does nothing when no webcam window is open.
        if (QWidget* webcam = window(WindowRole::webcam)) platform::orderFront(webcam, false);
    };
    hooks.showScreenCropperWindow = [this](const std::optional<DisplayScreen>& screen,
                                           const std::optional<platform::CaptureRect>& selection,
                                           std::optional<bool> preview) {
        showScreenCropperWindow({screen, selection, preview});
    };
    hooks.showCountdownWindow = [this](const std::optional<DisplayScreen>& screen) { showCountdownWindow(screen); };
    hooks.closeCountdownWindow = [this] { closeWindow(WindowRole::countDown); };
    hooks.closeOverlayWindows = [this] { closeOverlayWindows(); };
    hooks.activateApplication = [this] { activateApplication(); };
    hooks.showVideoFlowsWindow = [this] { showVideoFlowsWindow(); };
}

} // namespace ov
