#pragma once

#include <cstdint>
#include <string>

namespace ov::platform {

// An error of the media layer: a domain, a code and two texts for people, and the cause as the
// library underneath gave it (FFmpeg's reason for a failed call), for the log.
struct MediaError {
    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;
    std::string failureReason;
    std::string detail{};

    bool operator==(const MediaError&) const = default;
};

// Errors raised by the FFmpeg libraries carry this domain and FFmpeg's (negative) error code.
inline constexpr const char* ffmpegErrorDomain = "org.ffmpeg.libav";

} // namespace ov::platform
