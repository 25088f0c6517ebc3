/*
 * Pairs an FFmpeg frame with its kind and timing: make() takes a reference of its own and the
 * destructor drops it, so the frame's data lives as long as a buffer refers to it.
 */
#include "platform/media/SampleBuffer.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace ov::platform {

std::shared_ptr<SampleBuffer> SampleBuffer::make(const AVFrame* frame, MediaType type, MediaTime presentationTime,
                                                 MediaTime duration) {
    if (!frame) {
        return nullptr;
    }
    // Cloning a reference-counted frame makes a new AVFrame over the same data, so neither pixels
    // nor samples are copied.
    AVFrame* ref = av_frame_clone(frame);
    if (!ref) {
        return nullptr;
    }
    return std::shared_ptr<SampleBuffer>(new SampleBuffer(ref, type, presentationTime, duration));
}

SampleBuffer::~SampleBuffer() { av_frame_free(&frame_); }

FormatDescription SampleBuffer::formatDescription() const {
    // Fields of the other kind keep their defaults, such as -1 for a format.
    FormatDescription d;
    d.mediaType = type_;
    if (type_ == MediaType::video) {
        d.width = frame_->width;
        d.height = frame_->height;
        d.pixelFormat = frame_->format;
    } else {
        d.sampleRate = frame_->sample_rate;
        d.channels = frame_->ch_layout.nb_channels;
        d.sampleFormat = frame_->format;
    }
    return d;
}

int SampleBuffer::numSamples() const { return type_ == MediaType::audio ? frame_->nb_samples : 1; }

std::shared_ptr<SampleBuffer> SampleBuffer::copyWithNewTiming(MediaTime presentationTime, MediaTime duration) const {
    return make(frame_, type_, presentationTime, duration);
}

} // namespace ov::platform
