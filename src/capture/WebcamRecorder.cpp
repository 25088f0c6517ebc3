#include "capture/WebcamRecorder.h"

#include "foundation/OVFileManager.h"

namespace ov {

using platform::CaptureDevice;
using platform::MediaError;
using platform::MediaType;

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
    const auto failed = [](std::string reason) {
        return VideoFileOutput::makeError("Unable to begin recording. Unknow Error", std::move(reason));
    };
    auto device = videoDevice();
    if (!device) {
        return failed("Unable to fetch Video Capture device");
    }
    session.setSessionPreset("high");
    if (!device->isConnected()) {
        device = CaptureDevice::defaultDevice(MediaType::video); // an unplugged camera
        if (!device) {
            return failed("Unable to fetch Video Capture device");
        }
    }
    std::string error;
    auto input = platform::CaptureInput::device(*device, &error);
    if (!input) {
        return failed(error.empty() ? "Unable to add Video input" : error);
    }
    if (!session.canAddInput(*input) || !session.addInput(input)) {
        return failed("Unable to add Video input");
    }
    return std::nullopt;
}

} // namespace ov
