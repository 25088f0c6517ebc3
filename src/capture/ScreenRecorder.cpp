/*
 * Supplies a display, or a part of it, as the video input of a recording. The display id and the
 * rectangle are stored under the lock, and checked against the connected displays only when the
 * input is added. Display changes made in between therefore show up as an error from that step.
 */
#include "capture/ScreenRecorder.h"

#include "foundation/OVFileManager.h"
#include "platform/x11/DisplayList.h"

#include <algorithm>

namespace ov {

using platform::CaptureRect;
using platform::MediaError;

namespace {

std::optional<DisplayID> primaryDisplayID(const std::string& xDisplayName) {
    auto displays = platform::DisplayList::displays(xDisplayName);
    if (displays.empty()) {
        return std::nullopt;
    }
    return displays.front().displayID; // the primary display comes first
}

MediaError screenError(std::string reason) {
    return VideoFileOutput::makeError("Unable to begin recording. Unknow Error", std::move(reason));
}

} // namespace

ScreenRecorder::ScreenRecorder() : ScreenRecorder(std::string{}) {}

// The display id is looked up through the member, not the parameter, which has been moved from by
// then. This relies on xDisplayName_ being declared before displayID_.
ScreenRecorder::ScreenRecorder(std::string xDisplayName)
    : BaseRecorder(OVFileManager::baseDirectory(DirectoryKind::library) / OVFileManager::productFolderName),
      xDisplayName_(std::move(xDisplayName)),
      displayID_(primaryDisplayID(xDisplayName_)) {}

std::optional<DisplayID> ScreenRecorder::displayID() const {
    std::lock_guard lock(mutex_);
    return displayID_;
}

void ScreenRecorder::setDisplayID(std::optional<DisplayID> id) {
    std::lock_guard lock(mutex_);
    displayID_ = id;
}

std::optional<CaptureRect> ScreenRecorder::captureRect() const {
    std::lock_guard lock(mutex_);
    return captureRect_;
}

void ScreenRecorder::setCaptureRect(std::optional<CaptureRect> rect) {
    std::lock_guard lock(mutex_);
    captureRect_ = rect;
}

std::optional<MediaError> ScreenRecorder::addVideoInput(platform::CaptureSession& session) {
    const auto displays = platform::DisplayList::displays(xDisplayName_);
    // The getters take the lock themselves, so it is not held here.
    auto wanted = displayID();
    if (!wanted && !displays.empty()) {
        wanted = displays.front().displayID;
    }
    // A chosen id that is no longer listed is not replaced by the primary display; that fallback
    // applies only when no id is set.
    auto display = std::find_if(displays.begin(), displays.end(),
                                [&](const platform::DisplayInfo& d) { return wanted && d.displayID == *wanted; });
    if (display == displays.end()) {
        return screenError("Unable to add screen input: the display to record is not connected.");
    }
    // Stays default-constructed when no rectangle, or an empty one, is set.
    CaptureRect crop;
    if (auto rect = captureRect(); rect && !rect->isEmpty()) {
        // Kept inside the display; a rectangle wholly outside it cannot be recorded.
        const int left = std::max(rect->x, 0);
        const int top = std::max(rect->y, 0);
        // The far edges come from the unclamped origin, so clipping the left side does not shift
        // the area. On a 1920x1080 display, x -100 and width 500 give left 0, right 400 and a
        // width of 400.
        const int right = std::min(rect->x + rect->width, display->bounds.width);
        const int bottom = std::min(rect->y + rect->height, display->bounds.height);
        crop = CaptureRect{left, top, right - left, bottom - top};
        if (crop.isEmpty()) {
            return screenError("Unable to add screen input: the area to record lies outside the display.");
        }
    }
    auto input = platform::CaptureInput::screen(xDisplayName_, display->bounds, crop, framesPerSecond);
    session.setSessionPreset("high");
    // The null test must come first, as the next one dereferences the input.
    if (!input || !session.canAddInput(*input) || !session.addInput(input)) {
        return screenError("Unable to add screen input");
    }
    return std::nullopt;
}

} // namespace ov
