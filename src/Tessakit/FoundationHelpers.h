#pragma once

#include "platform/NotificationCenter.h"

#include <QUrl>

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ov::Tessakit {

// Runs the block once, on the calling thread's event loop, after `seconds`. With 0 it runs on
// the next turn of the loop, after the current event has been handled, never inside the call.
// `keepAlive` (any shared owner) stays alive until the block has run.
void performAfterDelay(std::function<void()> block, double seconds, std::shared_ptr<void> keepAlive = {});

// Posts on the default notification centre; `object` is the poster used for filtering.
void postNamed(const std::string& name, std::any object = {}, std::map<std::string, std::string> userInfo = {},
               const void* sender = nullptr);
// Registers a block observer; it runs on the posting thread unless `queue` says otherwise.
// The token removes it.
platform::ObserverToken observeNamed(const std::string& name, const void* object,
                                     std::optional<platform::ObserverQueue> queue,
                                     platform::NotificationCenter::Handler block);

// A URL from a text that may be absent; none when absent, empty or not a valid URL.
std::optional<QUrl> urlFromOptionalString(const std::optional<std::string>& text);

// The 66 unreserved characters of RFC 3986, allowed unescaped in a query value.
std::string_view urlQueryValueAllowed();
bool isUrlQueryValueAllowed(char c);

// The position of a capture device.
enum class CapturePosition { unspecified, back, front };
CapturePosition flipped(CapturePosition position);

// Media and image file types.
enum class MediaFileType {
    quickTimeMovie,
    mpeg4,
    appleM4V,
    appleM4A,
    threeGPP,
    threeGPP2,
    coreAudioFormat,
    wave,
    aiff,
    aifc,
    amr,
    mpegLayer3,
    sunAU,
    ac3,
    enhancedAC3,
    jpeg,
    dng,
    heic,
    avci,
    heif,
    tiff
};
// The file-name extension without a dot ("mov", "mp4", "aifc", ...).
std::string fileExtension(MediaFileType type);
bool isImage(MediaFileType type); // HEIC, JPEG and TIFF
bool isVideo(MediaFileType type); // QuickTime movie, MPEG-4, 3GPP and 3GPP2

// Width and height in points.
struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};
// The content scaled by the smaller ratio so it fits inside `bounds` (the limiting side equals
// the bound exactly).
Size aspectFit(Size content, Size bounds);
// The content scaled by the larger ratio so it covers `bounds`.
Size aspectFill(Size content, Size bounds);

template <typename T> void increment(T& value) { value += 1; }
template <typename T> void decrement(T& value) { value -= 1; }

// Assigns only a present value; none leaves the target as it is.
template <typename T, typename U> void assignIfPresent(T& target, const std::optional<U>& value) {
    if (value) {
        target = *value;
    }
}

} // namespace ov::Tessakit
