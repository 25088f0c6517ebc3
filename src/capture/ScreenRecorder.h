#pragma once

#include "capture/BaseRecorder.h"

namespace ov {

// Records a display, whole or cut to a rectangle, with the microphone. It has no camera: a
// camera given to it is ignored.
class ScreenRecorder final : public BaseRecorder {
public:
    // The default folder is "<library>/Orbel Video"; the display is the primary one.
    ScreenRecorder();
    // An X display other than $DISPLAY (tests).
    explicit ScreenRecorder(std::string xDisplayName);

    std::optional<platform::CaptureDevice> videoDevice() const override { return std::nullopt; }
    void setVideoDevice(std::optional<platform::CaptureDevice>) override {}
    std::optional<DisplayID> displayID() const override;
    void setDisplayID(std::optional<DisplayID> id) override;
    std::optional<platform::CaptureRect> captureRect() const override;
    void setCaptureRect(std::optional<platform::CaptureRect> rect) override;

    // The screen input: the chosen display (the primary one when none), cropped to captureRect.
    // A display that is gone or a rectangle outside it is an error, never a silent recording.
    std::optional<platform::MediaError> addVideoInput(platform::CaptureSession& session) override;

    static constexpr int framesPerSecond = 30;

private:
    std::string xDisplayName_;
    std::optional<DisplayID> displayID_;
    std::optional<platform::CaptureRect> captureRect_;
};

} // namespace ov
