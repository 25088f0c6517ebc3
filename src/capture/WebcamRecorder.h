#pragma once

#include "capture/BaseRecorder.h"

namespace ov {

// Records a camera with the microphone, or (video off) the microphone alone. It records no
// display: the display and rectangle it is given are kept but not used.
class WebcamRecorder final : public BaseRecorder {
public:
    // The default folder is "<movies>/Orbel Video"; the camera is the system's default one.
    WebcamRecorder();

    std::optional<platform::CaptureDevice> videoDevice() const override;
    void setVideoDevice(std::optional<platform::CaptureDevice> device) override;
    std::optional<DisplayID> displayID() const override;
    void setDisplayID(std::optional<DisplayID> id) override;
    std::optional<platform::CaptureRect> captureRect() const override;
    void setCaptureRect(std::optional<platform::CaptureRect> rect) override;

    // The camera input: the chosen camera when connected, else the default one. A recording
    // with video on needs a camera: without one the start fails with a recording error.
    std::optional<platform::MediaError> addVideoInput(platform::CaptureSession& session) override;

private:
    std::optional<platform::CaptureDevice> videoDevice_;
    std::optional<DisplayID> displayID_;
    std::optional<platform::CaptureRect> captureRect_;
};

} // namespace ov
