#pragma once

#include "app/PrivacyPermission.h"
#include "app/WindowRole.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/StatusItem.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <any>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ov {

class NSMainWindow;
struct RecordingUiHooks;

namespace platform {
class GlobalMouseMonitor;
}

// The one owner of the application's floating windows: one slot per role (`WindowRole`) and the
// main window. "Show" brings the window of a filled slot back instead of making a second one;
// closing a role orders its window out and empties the slot (the window goes). The windows
// themselves live in the screens' layers above this one: each role's window is made by a
// factory that `main` registers at start-up and that receives the show operation's arguments
// (see WindowRole.h). A window whose slot the manager fills is deleted when the user closes it,
// which empties the slot too.
//
// It also toggles the markup overlays on "Mouse emphasis Window", "Torch window",
// "Sketch Window", "Eraser" and "resetDraw" (observed on the posting thread, which must be the
// main thread). Everything here runs on the main thread.
class WindowManager final : public QObject {
    Q_OBJECT
public:
    static constexpr int aboutWindowLevel = 104;

    using Factory = std::function<QWidget*(const std::any& arguments)>;

    static WindowManager& shared();
    // Tests: closes every window and forgets the instance (factories included).
    static void resetShared();

    ~WindowManager() override;

    // --- Factories and slots
    void registerWindow(WindowRole role, Factory factory);
    bool hasFactory(WindowRole role) const;
    // The window in the role's slot, or null.
    QWidget* window(WindowRole role) const;
    // Fills a slot (a window that its owner made); replaces what was there without closing it.
    void setWindow(WindowRole role, QWidget* window);
    // Orders the window out and empties the slot; nothing when the slot is empty.
    void closeWindow(WindowRole role);

    // --- The main window (see NSMainWindow)
    // Made on first use and kept for the life of the process.
    NSMainWindow& mainWindow();
    bool isMainWindowVisible() const;
    // The status item the main window hangs under (the status bar item manager sets it).
    void setStatusItem(platform::StatusItem* item) { statusItem_ = item; }
    platform::StatusItem* statusItem() const { return statusItem_; }
    // A main window on the screen is ordered out; otherwise (also one shown but not yet on the
    // screen) it is shown, made key, placed under the status item (when `underStatusItem`) and
    // follows it while shown; a click anywhere outside the application's windows then orders it
    // out.
    void toggleMainWindow(bool underStatusItem = true);
    // Places the main window under the status item (see MainWindowPlacement).
    void positionMainWindow();
    void hideMainWindow();
    // When a click outside the application last hid the main window (for telling that click
    // from a click on the status item where the tray does not say where the item is).
    std::optional<std::chrono::steady_clock::time_point> lastOutsideClickHide() const { return lastOutsideHide_; }

    // --- Windows
    void showPreferenceWindow();
    void showAboutWindow();
    void showOnboardingWindow(const std::vector<PrivacyPermission>& missingPermissions);
    void bringOnboardingWindowToFront();
    // The Video Flows window to the front, made when there is none, unless the Preferences
    // window is open: then that comes to the front and no Video Flows window is made.
    void showVideoFlowsWindow();
    void showPreviewWindow(const PreviewWindowArguments& arguments);
    void showMailWindow(const Video& video);
    void showScreenCropperWindow(const ScreenCropperWindowArguments& arguments);
    void showWebcamWindow(const WebcamWindowArguments& arguments);
    void showMarkupToolWindow(const MarkupToolWindowArguments& arguments);
    void showCountdownWindow(const std::optional<DisplayScreen>& screen);
    // The recording's overlays, in this order: webcam bubble, markup tool bar, sketch, mouse
    // emphasis, torch, cropper, countdown.
    void closeOverlayWindows();
    // Gives the keyboard to the window last brought to the front, when it is still shown.
    void activateApplication();

    // --- Markup overlays
    void makeSketchWindow(const std::optional<DisplayScreen>& screen);
    void closeSketchWindow();
    // Clicks pass through the drawing window; the four drawing hot keys are switched off.
    void setSketchIgnoresMouseEvents();
    void toggleMouseEmphasisWindow();
    void toggleMouseTorchWindow();
    void toggleSketchWindow();
    void toggleEraserWindow();
    void resetDrawing();
    // The drawing layer, when the sketch window is open.
    Sketchable* sketch() const;

    // The screen the overlays open on (the recording manager sets it before opening them).
    std::optional<DisplayScreen> preferredScreen;

    // Fills the recording manager's window hooks with the operations above.
    void fillRecordingHooks(RecordingUiHooks& hooks);

private:
    WindowManager();
    // Makes the role's window with its factory (null, logged, without one); it is deleted when
    // closed.
    QWidget* make(WindowRole role, const std::any& arguments);
    // Makes it key and brings it to the front, and remembers it for `activateApplication`.
    void bringToFront(QWidget* window);
    void replacePreviewWindow(const std::any& arguments);
    void toggleOverlay(WindowRole role, WindowRole other);
    void hideMainWindowOnOutsideClick(QPoint position);
    void followStatusItem();
    void followStatusItemFrame();
    void stopFollowingStatusItem();

    std::map<WindowRole, Factory> factories_;
    std::map<WindowRole, QPointer<QWidget>> slots_;
    std::unique_ptr<NSMainWindow> mainWindow_;
    QPointer<platform::StatusItem> statusItem_;
    std::unique_ptr<platform::GlobalMouseMonitor> outsideClickMonitor_;
    QTimer followTimer_;
    int followLooksLeft_ = 0;
    QMetaObject::Connection followConnection_;
    std::optional<QRect> followedFrame_;
    std::optional<std::chrono::steady_clock::time_point> lastOutsideHide_;
    QPointer<QWidget> lastFront_;
    std::vector<platform::ObserverToken> observers_;
};

} // namespace ov
