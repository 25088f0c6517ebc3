/*
 * Thin helpers over Qt and the notification centre, plus pure mappings for capture positions, file
 * types and sizes. None of them keeps state of its own. Posting and observing both go through the
 * one default centre, so an observer registered here hears what is posted here under the same
 * name. The aspect functions share one scaling routine and differ only in which ratio wins.
 */
#include "Tessakit/FoundationHelpers.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace ov::Tessakit {

void performAfterDelay(std::function<void()> block, double seconds, std::shared_ptr<void> keepAlive) {
    // Negative delays count as 0, and the rest is rounded to the nearest millisecond: 0.25 s gives
    // 250, 0.0004 s gives 0.
    const int ms = static_cast<int>(std::lround(std::max(0.0, seconds) * 1000.0));
    // The body never uses keepAlive; holding it in the capture is what keeps the owner alive until
    // the timer has fired and the lambda is destroyed.
    QTimer::singleShot(ms, [block = std::move(block), keepAlive = std::move(keepAlive)] {
        // Calling an empty std::function would throw from inside the event loop.
        if (block) {
            block();
        }
    });
}

void postNamed(const std::string& name, std::any object, std::map<std::string, std::string> userInfo,
               const void* sender) {
    platform::NotificationCenter::defaultCenter().post(name, std::move(object), std::move(userInfo), sender);
}

platform::ObserverToken observeNamed(const std::string& name, const void* object,
                                     std::optional<platform::ObserverQueue> queue,
                                     platform::NotificationCenter::Handler block) {
    return platform::NotificationCenter::defaultCenter().addObserver(
        name, queue.value_or(platform::ObserverQueue::posting), std::move(block), object);
}

std::optional<QUrl> urlFromOptionalString(const std::optional<std::string>& text) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    // Strict mode refuses a raw space or a stray percent sign, which the default tolerant mode
    // would repair. A relative text such as "a/b" still passes, since a valid QUrl needs no
    // scheme.
    QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

std::string_view urlQueryValueAllowed() { return "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"; }

// Each byte of a multi-byte UTF-8 character gives false, so a caller working byte by byte escapes
// all of them.
bool isUrlQueryValueAllowed(char c) { return urlQueryValueAllowed().find(c) != std::string_view::npos; }

CapturePosition flipped(CapturePosition position) {
    switch (position) {
    case CapturePosition::back:
        return CapturePosition::front;
    case CapturePosition::front:
        return CapturePosition::back;
    case CapturePosition::unspecified:
        return CapturePosition::unspecified;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so the compiler
    // can warn when a new enumerator is not handled.
    return CapturePosition::unspecified;
}

std::string fileExtension(MediaFileType type) {
    switch (type) {
    case MediaFileType::quickTimeMovie:
        return "mov";
    case MediaFileType::mpeg4:
        return "mp4";
    case MediaFileType::appleM4V:
        return "m4v";
    case MediaFileType::appleM4A:
        return "m4a";
    case MediaFileType::threeGPP:
        return "3gp";
    case MediaFileType::threeGPP2:
        return "3g2";
    case MediaFileType::coreAudioFormat:
        return "caf";
    case MediaFileType::wave:
        return "wav";
    case MediaFileType::aiff:
        return "aif";
    case MediaFileType::aifc:
        return "aifc";
    case MediaFileType::amr:
        return "amr";
    case MediaFileType::mpegLayer3:
        return "mp3";
    case MediaFileType::sunAU:
        return "au";
    case MediaFileType::ac3:
        return "ac3";
    case MediaFileType::enhancedAC3:
        return "eac3";
    case MediaFileType::jpeg:
        return "jpg";
    case MediaFileType::dng:
        return "dng";
    case MediaFileType::heic:
        return "heic";
    case MediaFileType::avci:
        return "avci";
    case MediaFileType::heif:
        return "heif";
    case MediaFileType::tiff:
        return "tiff";
    }
    return {};
}

// Narrower than the list in fileExtension: dng, avci and heif give false.
bool isImage(MediaFileType type) {
    return type == MediaFileType::heic || type == MediaFileType::jpeg || type == MediaFileType::tiff;
}

// appleM4V gives false here, although fileExtension knows it.
bool isVideo(MediaFileType type) {
    return type == MediaFileType::quickTimeMovie || type == MediaFileType::mpeg4 || type == MediaFileType::threeGPP ||
           type == MediaFileType::threeGPP2;
}

namespace {
// Both sides of content are divisors, so they must not be zero. Content 1920x1080 in bounds
// 400x400 has ratios of about 0.208 and 0.370: fit takes the width and gives 400x225, fill takes
// the height and gives about 711x400.
Size scaled(Size content, Size bounds, bool fill) {
    const double wr = bounds.width / content.width;
    const double hr = bounds.height / content.height;
    if (wr == hr) {
        return bounds;
    }
    // The side that sets the scale is the bound itself, not a product that may be off by a bit.
    const bool byWidth = fill ? wr > hr : wr < hr;
    return byWidth ? Size{bounds.width, content.height * wr} : Size{content.width * hr, bounds.height};
}
} // namespace

Size aspectFit(Size content, Size bounds) { return scaled(content, bounds, false); }
Size aspectFill(Size content, Size bounds) { return scaled(content, bounds, true); }

} // namespace ov::Tessakit
