#pragma once

#include <cstdint>
#include <string>

namespace ov::platform {

inline constexpr const char* videoCodecH264 = "avc1";
inline constexpr const char* audioFormatMPEG4AAC = "aac";

// How a picture of another shape is fitted into the encoded size.
enum class VideoScalingMode {
    resize,           // stretched to the size
    resizeAspect,     // whole picture kept, bars where the shapes differ
    resizeAspectFill, // size filled, the overhanging part cropped
};

// The writer's video settings. A value-initialised record is "empty": the caller fills in
// defaults from the source format.
struct VideoSettings {
    std::string codec;
    int width = 0;
    int height = 0;
    std::int64_t averageBitRate = 0; // bits per second
    int expectedSourceFrameRate = 0;
    int maxKeyFrameInterval = 0;
    VideoScalingMode scalingMode = VideoScalingMode::resize;

    bool empty() const { return *this == VideoSettings{}; }
    // Complete enough to make an input: positive size and a codec.
    bool hasValidVideoSettings() const { return width > 0 && height > 0 && !codec.empty(); }
    bool operator==(const VideoSettings&) const = default;
};

// The writer's audio settings; an empty record asks for the defaults.
struct AudioSettings {
    std::string formatID;
    int numberOfChannels = 0;
    int sampleRate = 0;
    std::int64_t encoderBitRate = 0;

    bool empty() const { return *this == AudioSettings{}; }
    bool operator==(const AudioSettings&) const = default;
};

} // namespace ov::platform
