#pragma once

#include "capture/CameraPreviewSession.h"
#include "capture/CameraPreviewView.h"
#include "foundation/RecordingSettings.h"
#include "foundation/SessionQuality.h"
#include "foundation/controls/BaseView.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/OverlayWindow.h"
#include "platform/ui/PushButton.h"
#include "recording_ui/WebcamPlacement.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;

namespace ov {

class TeleprompterPanel;
class TimerView;

// The webcam window's content: clear, or dimmed behind the centred bubble until it is clicked.
class WebcamContainerView : public QWidget {
    Q_OBJECT
public:
    explicit WebcamContainerView(QWidget* parent = nullptr);

    bool isMouseDown = false;
    // Runs on a release after a press on the container (not on the bubble).
    std::function<void()> viewClicked;

    std::optional<QColor> backdropColor() const { return backdrop_; }
    void setBackdropColor(std::optional<QColor> color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QColor> backdrop_;
};

// The live camera picture: a round bubble (`isPreview`, during a screen recording) that the user
// drags, or the whole camera window of a camera-only recording with its record and close buttons,
// the bar of stop, pause and delete buttons, and the teleprompter. Make it with makeView.
class WebcamView : public BaseView {
    Q_OBJECT
public:
    explicit WebcamView(QWidget* parent = nullptr, CameraPreviewSession* session = nullptr);
    ~WebcamView() override;
    void setupView() override;

    // Adds the view to the container, 30 from its bottom-left corner at the size's side.
    void layoutBubble(QWidget* container);
    void configure(WebcamPosition position, WebcamSize size, bool isPreview, bool isWebcamInCentre,
                   AspectRatio aspectRatio);

    void applyPosition();
    void applyPreviewSize();
    void applySize();
    void applyMode();
    // The window the view lives in changed size (or was moved onto a recorded area).
    void setWindowSize(QSizeF size, qreal margin);

    const WebcamPlacement& placement() const { return placement_; }
    bool isPreview() const { return isPreview_; }
    bool isPaused() const { return isPaused_; }
    CameraPreviewView* previewLayer() const { return previewLayer_; }

    // The camera window's controls (null in a bubble that never was a camera window).
    platform::PushButton* startRecordingButton() const { return startRecordingButton_; }
    platform::PushButton* closeButton() const { return closeButton_; }
    QWidget* buttonView() const { return buttonView_; }
    QWidget* stackView() const { return stackView_; }
    const std::vector<platform::PushButton*>& barButtons() const { return barButtons_; }
    // The teleprompter of a camera-only recording with the microphone on (else null).
    TeleprompterPanel* teleprompter() const { return teleprompter_; }
    // The camera window's elapsed-time badge, left of the bar ("Show timer"; null when off; hidden
    // in a bubble).
    TimerView* timerView() const { return timerView_; }

    // The record button: the bar replaces the record and close buttons, the teleprompter goes to
    // its recording state, and the camera recording starts.
    void startRecording();
    // The close button: the recording that waited for this window ends.
    void closeButtonClicked();
    // The bar's buttons by tag: 0 stop, 1 pause or resume, 2 delete.
    void imageButtonsClicked(int tag);

    // What the close button does besides closing the bubble: the window's owner fills it.
    std::function<void()> onClose;

signals:
    // The bubble moved or changed size (the window's input region follows it).
    void bubbleMoved();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    // The camera window's buttons, bar and teleprompter in the view's current size.
    void layoutControls();
    void buildCameraWindowControls();
    void buildButtonBar();
    void removeButtonBar();
    void updatePauseButton();
    static bool isScreenRecordingEnabled();

    CameraPreviewSession* session_;
    WebcamPlacement placement_;
    bool isPreview_ = true;
    bool isPaused_ = false;
    bool isStackViewAccessed_ = false;
    AspectRatio aspectRatio_ = AspectRatio::_16x9;
    QPoint windowDragStart_;
    CameraPreviewView* previewLayer_ = nullptr;
    platform::PushButton* startRecordingButton_ = nullptr;
    platform::PushButton* closeButton_ = nullptr;
    BaseView* buttonView_ = nullptr;
    BaseView* stackView_ = nullptr;
    QHBoxLayout* stackLayout_ = nullptr;
    std::vector<platform::PushButton*> barButtons_;
    TeleprompterPanel* teleprompter_ = nullptr;
    TimerView* timerView_ = nullptr;
    platform::ObserverToken pauseObserver_ = 0;
};

// The floating window of the webcam (level 102): over the whole display with the bubble in a
// corner (clicks outside the bubble reach the windows below), or the centred camera window of a
// camera-only recording.
class WebcamWindow : public platform::OverlayWindow {
    Q_OBJECT
public:
    // Built over the display with the bubble configured from the stored preferences; the camera
    // picture comes from `session` (the shared camera preview session for none).
    static WebcamWindow* make(const std::optional<platform::DisplayInfo>& screen,
                              CameraPreviewSession* session = nullptr);

    // The variant and placement: a bubble over the display (dimmed in centre mode) or the
    // camera window of the aspect ratio, 720 high, centred.
    void configure(WebcamPosition position, WebcamSize size, bool isBubble, bool isWebcamInCentre,
                   AspectRatio aspectRatio);
    // Moves the bubble's window onto a recorded area (global coordinates, device pixels): the
    // bubble goes into its corner with no margin, or centred in centre mode.
    void placeOnArea(const QRect& areaPixels, bool centred);

    WebcamView* webcamView() const { return webcamView_; }
    WebcamContainerView* containerView() const { return container_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Without a compositor: the round bubble alone (no backdrop), or the whole camera window.
    QRegion shapeRegion() override;

private:
    WebcamWindow(const std::optional<platform::DisplayInfo>& screen, CameraPreviewSession* session);
    // Backdrop dismissal: the bubble returns to its corner at its size.
    void dismissBackdrop();
    void updateInputRegion();

    WebcamContainerView* container_;
    WebcamView* webcamView_;
};

} // namespace ov
