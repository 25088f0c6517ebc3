#pragma once

#include "platform/media/MediaTime.h"

#include <memory>

extern "C" {
struct AVFrame;
}

namespace ov::platform {

enum class MediaType { video, audio };

// What a buffer holds: picture size and pixel format, or sample rate, channels and sample format
// (the format values are FFmpeg's AVPixelFormat / AVSampleFormat numbers).
struct FormatDescription {
    MediaType mediaType = MediaType::video;
    int width = 0;
    int height = 0;
    int pixelFormat = -1;
    int sampleRate = 0;
    int channels = 0;
    int sampleFormat = -1;
};

// One captured buffer: a reference-counted FFmpeg frame with its timing. Copies share the frame
// data; copyWithNewTiming gives the same data at another time (pause re-timing).
class SampleBuffer final {
public:
    // Takes a new reference to `frame` (the caller keeps its own).
    static std::shared_ptr<SampleBuffer> make(const AVFrame* frame, MediaType type, MediaTime presentationTime,
                                              MediaTime duration);
    ~SampleBuffer();
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

    const AVFrame* frame() const { return frame_; }
    MediaType mediaType() const { return type_; }
    MediaTime presentationTimeStamp() const { return pts_; }
    MediaTime duration() const { return duration_; }
    FormatDescription formatDescription() const;
    // Audio: samples per channel in this buffer; video: 1.
    int numSamples() const;

    std::shared_ptr<SampleBuffer> copyWithNewTiming(MediaTime presentationTime, MediaTime duration) const;

private:
    SampleBuffer(AVFrame* frame, MediaType type, MediaTime pts, MediaTime duration)
        : frame_(frame), type_(type), pts_(pts), duration_(duration) {}
    AVFrame* frame_;
    MediaType type_;
    MediaTime pts_;
    MediaTime duration_;
};

using SampleBufferRef = std::shared_ptr<SampleBuffer>;

} // namespace ov::platform
