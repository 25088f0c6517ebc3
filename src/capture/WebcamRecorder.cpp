/*
 * Supplies the camera side of a recording: it holds the chosen camera, display and rectangle and
 * adds the camera to the capture session on request. The accessors copy values in and out under
 * the inherited mutex, so a caller never holds a reference into the shared state.
 */
#include "capture/WebcamRecorder.h"

#include "foundation/OVFileManager.h"

namespace ov {

using platform::CaptureDevice;
using platform::MediaError;
using platform::MediaType;

// The default camera is looked up once, here, and stays the choice until setVideoDevice replaces
// it, even with an empty value.
WebcamRecorder::WebcamRecorder()
    : BaseRecorder(OVFileManager::baseDirectory(DirectoryKind::movies) / OVFileManager::productFolderName),
      videoDevice_(CaptureDevice::defaultDevice(MediaType::video)) {}

std::optional<CaptureDevice> WebcamRecorder::videoDevice() const {
    std::lock_guard lock(mutex_);
    return videoDevice_;
}

void WebcamRecorder::setVideoDevice(std::optional<CaptureDevice> device) {
    std::lock_guard lock(mutex_);
    videoDevice_ = std::move(device);
}

std::optional<DisplayID> WebcamRecorder::displayID() const {
    std::lock_guard lock(mutex_);
    return displayID_;
}

void WebcamRecorder::setDisplayID(std::optional<DisplayID> id) {
    std::lock_guard lock(mutex_);
    displayID_ = id;
}

std::optional<platform::CaptureRect> WebcamRecorder::captureRect() const {
    std::lock_guard lock(mutex_);
    return captureRect_;
}

void WebcamRecorder::setCaptureRect(std::optional<platform::CaptureRect> rect) {
    std::lock_guard lock(mutex_);
    captureRect_ = rect;
}

std::optional<MediaError> WebcamRecorder::addVideoInput(platform::CaptureSession& session) {
    session.setSessionPreset("high");
    // videoDevice() returns a copy and releases the lock before the session is touched, so a slow
    // device does not block the setters.
    return addDeviceInput(session, videoDevice(), MediaType::video,
                          {"Unable to begin recording. Unknow Error", "Unable to fetch Video Capture device",
                           "Unable to add Video input"});
}

} // namespace ov
