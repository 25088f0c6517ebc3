#pragma once

#include "capture/RecordingUiHooks.h"
#include "foundation/NotificationNames.h"
#include "recording_ui/CountdownWindow.h"
#include "recording_ui/ScreenCropperWindow.h"
#include "recording_ui/WebcamWindow.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ov {

class RecordingManager;
class WindowSelectionView;

// The overlays of a recording as the recording manager reaches them: the countdown, the area
// cropper (interactive, or dimming around a window or area being recorded), the webcam bubble or
// camera window, and the window and display chooser, each made on demand and kept until the manager closes it. `fillHooks` gives
// the manager these windows (after the window manager has filled the others: hiding the main
// window and closing the overlays call what was there too); `setManager` tells the windows
// which manager they start.
// Everything here runs on the main thread.
class RecordingOverlays final : public QObject {
    Q_OBJECT
public:
    RecordingOverlays();
    ~RecordingOverlays() override;

    void fillHooks(RecordingUiHooks& hooks);
    void setManager(std::weak_ptr<RecordingManager> manager) { manager_ = std::move(manager); }

    // The windows open now (null when closed).
    ScreenCropperWindow* screenCropperWindow() const { return cropper_; }
    CountdownWindow* countDownWindow() const { return countdown_; }
    WebcamWindow* webcamWindow() const { return webcam_; }
    // The chooser's own window, used while no screen hosts the chooser (WindowSelectionHost).
    QWidget* chooserWindow() const { return chooserWindow_; }
    // The chooser in use: the host's while one is registered, else the window's.
    WindowSelectionView* chooser() const;

    void showScreenCropperWindow(const std::optional<RecordingUiHooks::Screen>& screen,
                                 const std::optional<RecordingUiHooks::Rect>& selection, std::optional<bool> preview);
    void closeScreenCropperWindow();
    void showCountdownWindow(const std::optional<RecordingUiHooks::Screen>& screen);
    // Orders the countdown out; a capture that waits for it (`afterCountdownLeftTheScreen`)
    // begins once the screen no longer shows it.
    void closeCountdownWindow();
    // The bubble over a screen recording, or the camera window that waits for its record button;
    // nothing when one is open.
    void showWebcamWindow(const std::optional<RecordingUiHooks::Screen>& screen, bool screenRecording);
    void closeWebcamWindow();
    // The chooser of displays (several attached) or windows for the recording being armed: in
    // the registered host (the home screen), else in a window of its own.
    void showWindowSelection(bool displays);
    void hideWindowSelection();

private:
    std::shared_ptr<RecordingManager> manager() const { return manager_.lock(); }
    void makeChooserWindow();
    void installChooserHandlers(WindowSelectionView& chooser);

    std::weak_ptr<RecordingManager> manager_;
    QPointer<ScreenCropperWindow> cropper_;
    QPointer<CountdownWindow> countdown_;
    // While the countdown closed last leaves the screen: what waits for it to be gone.
    std::shared_ptr<std::vector<std::function<void()>>> afterCountdownLeft_;
    QPointer<WebcamWindow> webcam_;
    QPointer<QWidget> chooserWindow_;
    QPointer<WindowSelectionView> windowChooser_; // in chooserWindow_
    QPointer<WindowSelectionView> hostedChooser_; // the host's, once it has the handlers
    std::vector<platform::ObserverToken> observers_;
};

} // namespace ov
