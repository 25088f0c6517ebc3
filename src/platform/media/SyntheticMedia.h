#pragma once

#include "platform/media/SampleBuffer.h"

#include <cstdint>
#include <vector>

namespace ov::platform {

// Made-up buffers in the formats capture delivers: for tests and benchmarks of the writer.
namespace synthetic {

enum class PixelFormat { bgr0, bgra, yuv420p, nv12 };
enum class SampleFormat { s16, fltp };

// A picture of moving noise (hard to compress, so the encoder spends its whole bit rate);
// `seed` changes the picture. Frame time is presentationTime, its length `duration`.
SampleBufferRef videoFrame(int width, int height, PixelFormat format, std::uint32_t seed, MediaTime presentationTime,
                           MediaTime duration);

// `count` samples of a sine tone, continuing the wave from sample `firstSample`.
SampleBufferRef tone(double frequency, int sampleRate, int channels, SampleFormat format, std::int64_t firstSample,
                     int count, MediaTime presentationTime);

// The picture of a packed-pixel buffer (BGR0, BGRA) as rows without padding: what a raw-video
// pipe expects.
std::vector<std::uint8_t> packedPicture(const SampleBuffer& buffer);

} // namespace synthetic

} // namespace ov::platform
