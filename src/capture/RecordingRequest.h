#pragma once

#include "foundation/RecordingSettings.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"
#include "platform/x11/DisplayList.h"

#include <cstdint>
#include <optional>

namespace ov {

// What a screen asks the recording manager to record. Every field may be left empty: the
// manager then takes the stored preference or the system's default. A request made while a
// chooser is open (the window chooser, the cropper, the display picker) completes the one that
// opened it: the fields it leaves empty keep the earlier request's values.
struct RecordingRequest {
    // The screen mode; none: the stored recording preference.
    std::optional<ScreenRecordingMode> mode{};
    // Window and custom-size modes: the area to record, in pixels of `display` (origin at its
    // top-left corner); none: the whole display.
    std::optional<platform::CaptureRect> captureRect{};
    // The display to record, on which the overlays open; none: the main display.
    std::optional<platform::DisplayInfo> display{};
    // Window mode: the chosen window (its X id), for the overlays that follow it; what is
    // recorded is `captureRect`.
    std::optional<std::uint32_t> window{};
    // The camera and the microphone; none: the system's default device.
    std::optional<platform::CaptureDevice> camera{};
    std::optional<platform::CaptureDevice> microphone{};

    // This request, its empty fields taken from `earlier`.
    RecordingRequest completedBy(const RecordingRequest& earlier) const {
        RecordingRequest r = *this;
        if (!r.mode) r.mode = earlier.mode;
        if (!r.captureRect) r.captureRect = earlier.captureRect;
        if (!r.display) r.display = earlier.display;
        if (!r.window) r.window = earlier.window;
        if (!r.camera) r.camera = earlier.camera;
        if (!r.microphone) r.microphone = earlier.microphone;
        return r;
    }
};

} // namespace ov
