/*
 * Makes the windows that lie over the screen around a recording and wires them to the recording
 * manager in both directions. The manager reaches them through the hooks filled here; the windows
 * answer through callbacks that look the manager up when they run, so it may be set later or be
 * gone. The cropper, countdown and webcam pointers double as the open state: showing does nothing
 * while one is set, and closing clears it before the window is really destroyed. The chooser
 * differs, being hidden and used again, and it may belong to a registered host instead of to this
 * object.
 */
#include "recording_ui/RecordingOverlays.h"

#include "capture/RecordingManager.h"
#include "capture/ScreenListUtil.h"
#include "foundation/PreferenceManager.h"
#include "foundation/WindowSizes.h"
#include "platform/ui/WindowStacking.h"
#include "recording_ui/CountdownWindow.h"
#include "recording_ui/ScreenCropperWindow.h"
#include "recording_ui/WindowSelectionHost.h"
#include "recording_ui/WindowSelectionModel.h"
#include "recording_ui/WindowSelectionView.h"

#include <QVBoxLayout>

#include <chrono>
#include <utility>

namespace ov {

namespace {

// How long the capture waits at most for the countdown to leave the screen (when the desktop
// under its ring happens to have the ring's colour, it waits this long).
constexpr std::chrono::milliseconds countdownLeavingTime{1500};

} // namespace

RecordingOverlays::RecordingOverlays() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // The closures hold a guarded pointer, which reads null once this object is destroyed, so a
    // late call does nothing.
    const QPointer<RecordingOverlays> self(this);
    // This request lists displays when several are attached and windows otherwise; the one below
    // asks for displays in either case.
    observers_.push_back(center.addObserver(NotificationName::showWindowSelectionView, ObserverQueue::main, [self] {
        if (self) {
            self->showWindowSelection(ScreenListUtil::hasMultipleScreens());
        }
    }));
    observers_.push_back(center.addObserver(NotificationName::showMultiDisplayScreen, ObserverQueue::main, [self] {
        if (self) {
            self->showWindowSelection(true);
        }
    }));
}

RecordingOverlays::~RecordingOverlays() {
    for (auto token : observers_) {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    // A closed window has left its pointer null, and deleting null does nothing. A countdown still
    // on its way out is no longer in countdown_ either: its own completion callback deletes it.
    // The chooser view goes with its window, while a hosted one stays with its host.
    delete cropper_;
    delete countdown_;
    delete webcam_;
    delete chooserWindow_;
}

// Two hooks, hideMainWindow and closeOverlayWindows, wrap what was there before and call it first,
// so they must be filled by others before this runs. The rest are replaced outright. Filling the
// same hooks twice would nest the two wrappers inside themselves.
void RecordingOverlays::fillHooks(RecordingUiHooks& hooks) {
    const QPointer<RecordingOverlays> self(this);
    // The chooser stands in for the main window's content: it goes with the main window.
    hooks.hideMainWindow = [self, previous = hooks.hideMainWindow] {
        if (previous) {
            previous();
        }
        if (self) {
            self->hideWindowSelection();
        }
    };
    hooks.showScreenCropperWindow = [self](const std::optional<RecordingUiHooks::Screen>& screen,
                                           const std::optional<RecordingUiHooks::Rect>& selection,
                                           std::optional<bool> preview) {
        if (self) {
            self->showScreenCropperWindow(screen, selection, preview);
        }
    };
    hooks.setCropViewPreview = [self](bool preview) {
        // A call for a window that is not open is dropped, here and in the countdown and webcam
        // hooks below; it is not kept for the next window.
        if (self && self->cropper_) {
            self->cropper_->setPreview(preview);
        }
    };
    hooks.showCountdownWindow = [self](const std::optional<RecordingUiHooks::Screen>& screen) {
        if (self) {
            self->showCountdownWindow(screen);
        }
    };
    hooks.setCountdownLabel = [self](const std::string& text) {
        if (self && self->countdown_) {
            self->countdown_->setCount(QString::fromStdString(text));
        }
    };
    hooks.closeCountdownWindow = [self] {
        if (self) {
            self->closeCountdownWindow();
        }
    };
    hooks.afterCountdownLeftTheScreen = [self](std::function<void()> then) {
        // The list exists between the closing of a countdown and the moment it has left the
        // screen. Outside that time the work runs at once, even while a countdown is still open,
        // so close the countdown before calling this.
        if (self && self->afterCountdownLeft_) {
            self->afterCountdownLeft_->push_back(std::move(then));
        } else {
            then();
        }
    };
    hooks.showWebcamWindow = [self](const std::optional<RecordingUiHooks::Screen>& screen, bool screenRecording) {
        if (self) {
            self->showWebcamWindow(screen, screenRecording);
        }
    };
    hooks.placeWebcamWindow = [self](const RecordingUiHooks::Rect& frame, bool centred) {
        if (self && self->webcam_) {
            self->webcam_->placeOnArea(QRect(frame.x, frame.y, frame.width, frame.height), centred);
        }
    };
    hooks.bringWebcamWindowFront = [self] {
        if (self && self->webcam_) {
            self->webcam_->orderFront(true);
        }
    };
    // The other overlays (tool bar, drawing) are closed by whoever filled the hook before.
    hooks.closeOverlayWindows = [self, previous = hooks.closeOverlayWindows] {
        if (previous) {
            previous();
        }
        if (self) {
            self->closeWebcamWindow();
            self->closeScreenCropperWindow();
            self->closeCountdownWindow();
        }
    };
}

// A second call while the window is open returns early and does not apply the new screen or mode
// to it.
void RecordingOverlays::showWebcamWindow(const std::optional<RecordingUiHooks::Screen>& screen, bool screenRecording) {
    if (webcam_) {
        return;
    }
    webcam_ = WebcamWindow::make(screen);
    const auto& advanced = PreferenceManager::shared().advancedPreferences;
    webcam_->configure(advanced.webcamPosition, advanced.webcamSize, screenRecording, advanced.isWebcamInCentre,
                       advanced.aspectRatio);
    const QPointer<RecordingOverlays> self(this);
    // This runs from inside the webcam window's own view. That works because closeWebcamWindow
    // defers the deletion, so the calling view outlives its callback.
    webcam_->webcamView()->onClose = [self] {
        if (!self) {
            return;
        }
        // The camera recording that waited for the record button is given up (a video flow's
        // card recording brings the Video Flows window back).
        self->closeWebcamWindow();
        self->closeCountdownWindow();
        bool backToTheFlow = false;
        // In another phase, or without a manager, nothing is ended and the flag stays false, so
        // the main window is shown.
        if (auto manager = self->manager(); manager && manager->phase() == RecordingPhase::waitingForBubble) {
            backToTheFlow = manager->endArming();
        }
        if (!backToTheFlow) post(NotificationName::showMainWindow, true);
    };
    // Over a screen recording it stays out of the keyboard's way; the camera window takes it.
    webcam_->orderFront(!screenRecording);
}

// The window disappears at once but is deleted from the event loop, as the call may come from one
// of its own callbacks. Clearing the pointer now lets a new window be made before the old one is
// gone.
void RecordingOverlays::closeWebcamWindow() {
    if (webcam_) {
        webcam_->hide();
        webcam_->deleteLater();
        webcam_ = nullptr;
    }
}

// The chooser is hidden even when a cropper is already open; that cropper then keeps its screen,
// selection and preview state. An absent preview means an interactive cropper that takes the
// keyboard, whereas a given value, true or false, brings it up without activating it.
void RecordingOverlays::showScreenCropperWindow(const std::optional<RecordingUiHooks::Screen>& screen,
                                                const std::optional<RecordingUiHooks::Rect>& selection,
                                                std::optional<bool> preview) {
    hideWindowSelection();
    if (cropper_) {
        return;
    }
    cropper_ = ScreenCropperWindow::make(screen);
    const QPointer<RecordingOverlays> self(this);
    cropper_->onClose = [self] {
        if (!self) {
            return;
        }
        // Escape: the cropper goes and the recording it was arming ends.
        self->closeScreenCropperWindow();
        // The phase is checked because the recording may have moved on from choosing, and then it
        // must not be ended from here.
        if (auto manager = self->manager(); manager && manager->phase() == RecordingPhase::choosing) {
            manager->endArming();
        }
    };
    cropper_->onStart = [self](const RecordingRequest& request) {
        // Locking the weak pointer keeps the manager alive for the length of the call.
        if (auto manager = self ? self->manager() : nullptr) {
            manager->checkStorageAndStart(request);
        }
    };
    if (preview) {
        cropper_->setPreview(*preview);
        cropper_->orderFront(false);
    } else {
        cropper_->orderFront(true);
    }
    if (selection) {
        cropper_->showSelection(*selection);
    }
}

void RecordingOverlays::closeScreenCropperWindow() {
    if (cropper_) {
        cropper_->hide();
        cropper_->deleteLater();
        cropper_ = nullptr;
    }
}

// A countdown that is already open stays on its screen, whichever screen is asked for now.
void RecordingOverlays::showCountdownWindow(const std::optional<RecordingUiHooks::Screen>& screen) {
    if (countdown_) {
        return;
    }
    countdown_ = new CountdownWindow(screen);
    countdown_->orderFront(true);
}

void RecordingOverlays::closeCountdownWindow() {
    if (!countdown_) {
        return;
    }
    // A compositor may draw the desktop again well after the window was ordered out: what waits
    // for the countdown to go (the capture) waits until the screen no longer shows its ring.
    auto waiting = std::make_shared<std::vector<std::function<void()>>>();
    // Each closing gets a list of its own, shared by the member and the callback below. If a
    // second countdown closes while the first is still leaving, work added from then on waits for
    // the second.
    afterCountdownLeft_ = waiting;
    const QPointer<RecordingOverlays> self(this);
    // Emptying countdown_ here lets a new countdown open while the old one is still leaving.
    const QPointer<CountdownWindow> leaving(std::exchange(countdown_, nullptr));
    leaving->orderOutLeavingNoTrace(leaving->ringMark(), CountdownView::countdownColor(), countdownLeavingTime,
                                    [self, leaving, waiting] {
                                        if (leaving) {
                                            leaving->deleteLater();
                                        }
                                        // Reset just when the member still holds this closing's
                                        // list, since a later closing may have put its own there.
                                        // It comes before the loop so that work which calls
                                        // afterCountdownLeftTheScreen again runs directly and does
                                        // not append to a list nobody will read.
                                        if (self && self->afterCountdownLeft_ == waiting) {
                                            self->afterCountdownLeft_.reset();
                                        }
                                        // Taking the contents out first makes each function run
                                        // once. They run even if the overlays object is gone, so a
                                        // waiting capture is not lost.
                                        for (auto& then : std::exchange(*waiting, {})) {
                                            then();
                                        }
                                    });
}

// The hosted chooser and the one in its own window get the same handlers, so both lead to the same
// manager calls.
void RecordingOverlays::installChooserHandlers(WindowSelectionView& chooser) {
    const QPointer<RecordingOverlays> self(this);
    chooser.dismissHandler = [self] {
        if (!self) {
            return;
        }
        self->hideWindowSelection();
        // Leaving without a choice ends the arming; after a final display choice the recording
        // has moved on already (to its countdown, or to the cropper on that display).
        if (auto manager = self->manager();
            manager && manager->phase() == RecordingPhase::choosing && !self->cropper_) {
            manager->endArming();
        }
    };
    chooser.screenSelectionHandler = [self](const Screen& screen, bool startNow) {
        auto manager = self ? self->manager() : nullptr;
        if (!manager) {
            return;
        }
        RecordingRequest request;
        request.display = WindowSelectionModel::displayOf(screen);
        // Without startNow the choice of a display starts nothing.
        if (startNow) {
            manager->startRecording(request);
        }
    };
    chooser.windowSelectionHandler = [self](const RecordingRequest& request) {
        if (auto manager = self ? self->manager() : nullptr) {
            manager->checkStorageAndStart(request);
        }
    };
}

void RecordingOverlays::makeChooserWindow() {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName("WindowSelectionWindow");
    window->setWindowTitle("Orbel Video");
    window->resize(mainWindowSize.width, mainWindowSize.height);
    // Closing the window from its title bar just hides it, so the same chooser can be shown again.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* chooser = platform::makeView<WindowSelectionView>();
    // The layout makes the window the chooser's parent, and so its owner.
    layout->addWidget(chooser);
    installChooserHandlers(*chooser);
    chooserWindow_ = window;
    windowChooser_ = chooser;
}

void RecordingOverlays::showWindowSelection(bool displays) {
    auto mode = PreferenceManager::shared().recordingPreferences.screenRecordingMode;
    // The mode of the recording being armed wins over the saved preference, which serves when
    // there is no manager or its request names no mode.
    if (auto manager = this->manager(); manager && manager->request().mode) {
        mode = *manager->request().mode;
    }
    // The home screen holds the chooser when there is one; else it has a window of its own.
    if (auto* host = WindowSelectionHost::current()) {
        WindowSelectionView& chooser = host->windowSelectionView();
        // The handlers are installed once for each view the host supplies; a different view, as
        // after a new host registers, gets them afresh.
        if (hostedChooser_ != &chooser) {
            installChooserHandlers(chooser);
            hostedChooser_ = &chooser;
        }
        // The chooser's own window may still be open from a time without a host; two choosers must
        // not show together.
        if (chooserWindow_) {
            chooserWindow_->hide();
        }
        chooser.configure(displays, mode);
        host->presentWindowSelection();
        return;
    }
    if (!chooserWindow_) {
        makeChooserWindow();
    }
    windowChooser_->configure(displays, mode);
    platform::orderFront(chooserWindow_, true);
}

// Both places are covered, because the host may have come or gone since the chooser was shown. A
// host whose chooser never got the handlers here is left alone.
void RecordingOverlays::hideWindowSelection() {
    if (chooserWindow_) {
        chooserWindow_->hide();
    }
    if (auto* host = WindowSelectionHost::current(); host && hostedChooser_) {
        host->dismissWindowSelection();
    }
}

// Null until a chooser has been shown. A registered host whose chooser has not been used yet still
// yields the window's chooser, if there is one.
WindowSelectionView* RecordingOverlays::chooser() const {
    if (WindowSelectionHost::current() && hostedChooser_) {
        return hostedChooser_;
    }
    return windowChooser_;
}

} // namespace ov
