/*
 * Builds noise pictures and sine-tone audio in FFmpeg frames and hands them over as SampleBuffers;
 * one more function copies a packed picture back out as tight rows. Both builders set the frame's
 * format and dimensions, let FFmpeg allocate the planes, fill them and then wrap the frame, giving
 * null when an allocation fails. Nothing is kept between calls, so the seed and the first sample
 * number carry whatever varies or continues.
 */
#include "platform/media/SyntheticMedia.h"

#include <algorithm>
#include <cmath>
#include <numbers>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace ov::platform::synthetic {

namespace {

AVPixelFormat toAV(PixelFormat f) {
    switch (f) {
    case PixelFormat::bgr0:
        return AV_PIX_FMT_BGR0;
    case PixelFormat::bgra:
        return AV_PIX_FMT_BGRA;
    case PixelFormat::yuv420p:
        return AV_PIX_FMT_YUV420P;
    case PixelFormat::nv12:
        return AV_PIX_FMT_NV12;
    }
    return AV_PIX_FMT_BGR0;
}

// Frees the frame on every return path; av_frame_free accepts null, so a failed allocation needs
// no check here.
struct FrameHolder {
    AVFrame* f = av_frame_alloc();
    ~FrameHolder() { av_frame_free(&f); }
};

} // namespace

SampleBufferRef videoFrame(int width, int height, PixelFormat format, std::uint32_t seed, MediaTime presentationTime,
                           MediaTime duration) {
    FrameHolder h;
    if (!h.f) {
        return nullptr;
    }
    h.f->width = width;
    h.f->height = height;
    h.f->format = toAV(format);
    if (av_frame_get_buffer(h.f, 0) < 0) {
        return nullptr;
    }
    // The + 1 starts seed 0 at 1: xorshift can never leave a zero state.
    std::uint32_t x = seed * 2654435761u + 1;
    for (int p = 0; p < 4 && h.f->data[p]; ++p) {
        // Chroma planes of 4:2:0 have half the rows: 540 for a height of 1080.
        const int rows = (p == 0 || format == PixelFormat::bgr0 || format == PixelFormat::bgra) ? height : height / 2;
        for (int r = 0; r < rows; ++r) {
            auto* row =
                reinterpret_cast<std::uint32_t*>(h.f->data[p] + static_cast<std::ptrdiff_t>(r) * h.f->linesize[p]);
            // Counts words over the whole stride, padding included, so one loop serves each
            // format.
            const int words = h.f->linesize[p] / 4;
            for (int i = 0; i < words; ++i) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                row[i] = x;
            }
        }
    }
    return SampleBuffer::make(h.f, MediaType::video, presentationTime, duration);
}

SampleBufferRef tone(double frequency, int sampleRate, int channels, SampleFormat format, std::int64_t firstSample,
                     int count, MediaTime presentationTime) {
    FrameHolder h;
    if (!h.f) {
        return nullptr;
    }
    h.f->nb_samples = count;
    h.f->sample_rate = sampleRate;
    h.f->format = format == SampleFormat::s16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&h.f->ch_layout, channels);
    if (av_frame_get_buffer(h.f, 0) < 0) {
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        // The phase comes from the absolute sample number, so consecutive buffers join without a
        // jump. The peak of 0.5 becomes 16383 in s16.
        const double v =
            0.5 * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(firstSample + i) / sampleRate);
        for (int c = 0; c < channels; ++c) {
            if (format == SampleFormat::s16) {
                // s16 interleaves the channels in one plane (stereo sample 3, channel 1 is index
                // 7); fltp has a plane per channel.
                reinterpret_cast<std::int16_t*>(h.f->data[0])[i * channels + c] = static_cast<std::int16_t>(v * 32767);
            } else {
                reinterpret_cast<float*>(h.f->extended_data[c])[i] = static_cast<float>(v);
            }
        }
    }
    return SampleBuffer::make(h.f, MediaType::audio, presentationTime, MediaTime(count, sampleRate));
}

std::vector<std::uint8_t> packedPicture(const SampleBuffer& buffer) {
    const AVFrame* f = buffer.frame();
    // Rows are copied without stride padding: a width of 10 gives 40 bytes, whatever linesize is.
    const auto rowBytes = static_cast<std::size_t>(f->width) * 4;
    std::vector<std::uint8_t> bytes(rowBytes * static_cast<std::size_t>(f->height));
    for (int r = 0; r < f->height; ++r) {
        std::copy_n(f->data[0] + static_cast<std::ptrdiff_t>(r) * f->linesize[0], rowBytes,
                    bytes.begin() + static_cast<std::ptrdiff_t>(rowBytes * static_cast<std::size_t>(r)));
    }
    return bytes;
}

} // namespace ov::platform::synthetic
