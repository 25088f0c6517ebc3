#pragma once

// The codec side of the asset writer: one H.264 and one AAC encoder per recording, with the
// conversion of captured pictures and sound into what they take. Internal to the media layer.

#include "platform/Expected.h"
#include "platform/media/AssetWriterSettings.h"
#include "platform/media/MediaError.h"
#include "platform/media/PictureLayout.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVAudioFifo;
struct SwsContext;
struct SwrContext;
struct AVBufferRef;
}

namespace ov::platform {

// Receives each encoded packet, in the encoder's time base; returns 0 or a negative FFmpeg error.
using PacketSink = std::function<int(AVPacket*)>;

// FFmpeg's reason for an error code (av_strerror).
std::string ffmpegReason(int code);

// An FFmpeg failure as a media error: what failed and FFmpeg's reason.
MediaError makeFFmpegError(int code, const std::string& what);

// Frees an FFmpeg frame.
struct FrameDeleter {
    void operator()(AVFrame* frame) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Buffers of one size for pictures, reused as they come back. Only `keepIdle` of them wait for
// reuse: one coming back when that many wait goes back to the system at once, so a backlog (the
// encoder behind for a few seconds) does not keep its memory for the rest of the recording. Each
// buffer is a mapping of its own, so what goes back leaves the process rather than staying
// with the allocator. Buffers handed out may outlive the pool.
class PicturePool final {
public:
    static std::shared_ptr<PicturePool> make(std::size_t bytes, int keepIdle);
    ~PicturePool();
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // A buffer of the pool's size (its data aligned to a page), or null when memory ran out.
    AVBufferRef* get();
    // Buffers waiting for reuse, and buffers the pool holds memory for (waiting or handed out).
    int idle() const;
    int held() const;

    struct State;

private:
    explicit PicturePool(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// H.264 through libx264: no B-frames (every packet's time is its frame's), a key frame at least
// every `maxKeyFrameInterval` frames and on request. Converting a captured picture (cropped, or
// fitted with bars, as the scaling mode asks) and encoding it are separate steps, each meant for
// one thread of its own: the captured frame is let go as soon as it is converted, and the
// converted pictures come from a pool that is reused.
class VideoEncoder final {
public:
    // Ticks per second of the encoder's time stamps.
    static constexpr int timescale = 90000;

    // The encoder, or why it cannot be opened (FFmpeg's reason in the detail).
    static Expected<std::unique_ptr<VideoEncoder>, MediaError> make(const VideoSettings& settings);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    const AVCodecContext* context() const { return ctx_; }

    // The source as the encoder takes it: 4:2:0 at the encoded size, in a pooled picture.
    int convert(const AVFrame& source, FramePtr& picture);
    // Encodes a converted picture at `pts` ticks from the recording's start, lasting `duration`
    // ticks (0: one frame at the expected rate). A frame that is not after the previous one
    // cannot be placed and is left out. `keyFrame` makes it an IDR frame, which a file can
    // begin with.
    int encode(FramePtr picture, std::int64_t pts, std::int64_t duration, bool keyFrame, const PacketSink& sink);
    // Hands on the frames the encoder still holds (its look-ahead).
    int flush(const PacketSink& sink);

    // Converted pictures kept for reuse once the encoder has taken them (see PicturePool).
    static constexpr int idlePicturesKept = 4;
    // Pictures the encoder holds memory for: those converted and not yet let go, and those kept.
    int picturesHeld() const { return pool_ ? pool_->held() : 0; }

private:
    VideoEncoder() = default;
    int prepareConversion(const AVFrame& source);
    void stampDuration(AVPacket* pkt);

    // Encoding.
    AVCodecContext* ctx_ = nullptr;
    std::int64_t lastPts_ = std::numeric_limits<std::int64_t>::min();
    std::map<std::int64_t, std::int64_t> durations_; // by pts, until the packet comes out
    // Conversion.
    VideoSettings settings_;
    SwsContext* sws_ = nullptr; // none while the pictures are converted pixel for pixel
    bool direct_ = false;       // packed B, G, R, x pixels of the encoded size: libyuv converts them
    std::shared_ptr<PicturePool> pool_;
    int pictureBytes_ = 0;
    AVFrame* cropped_ = nullptr; // a reference to the source with the crop applied
    int srcW_ = 0, srcH_ = 0, srcFormat_ = -1;
    PictureLayout layout_;
};

// AAC through FFmpeg's encoder, from sound in any sample format, rate and channel count. The
// sound is one continuous time line from the recording's start: a hole (sound lost upstream) is
// filled with silence and an overlap is cut, so the sound stays in step with the picture, and
// the encoder is primed once, at the start.
class AudioEncoder final {
public:
    static Expected<std::unique_ptr<AudioEncoder>, MediaError> make(const AudioSettings& settings);
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    const AVCodecContext* context() const { return ctx_; }
    int sampleRate() const;
    int frameSize() const;

    // Encodes `source`, whose first sample lies `position` samples (at sampleRate()) from the
    // recording's start. Sound before the start is cut off.
    int encode(const AVFrame& source, std::int64_t position, const PacketSink& sink);
    // Silence up to `position`, when the sound has not reached it.
    int fillTo(std::int64_t position, const PacketSink& sink);
    // Ends the sound at `endPosition` (silence added or the surplus cut) when given, then hands
    // on everything the encoder still holds.
    int finish(std::optional<std::int64_t> endPosition, const PacketSink& sink);
    // The end of the sound handed to the encoder so far, in samples from the recording's start.
    std::int64_t position() const { return position_; }

private:
    AudioEncoder() = default;
    int prepareConversion(const AVFrame& source);
    int sendFrame(int samples, const PacketSink& sink);
    int sendFullFrames(const PacketSink& sink);
    int writeSilence(std::int64_t samples, const PacketSink& sink);

    AVCodecContext* ctx_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    int srcRate_ = 0, srcChannels_ = 0, srcFormat_ = -1;
    std::vector<std::uint8_t> converted_; // planar float, reused
    std::int64_t position_ = 0;           // end of the sound put into the FIFO
    std::int64_t samplesSent_ = 0;        // samples handed to the encoder
};

// Hands on every packet the encoder has ready.
int drainEncoder(AVCodecContext* ctx, const PacketSink& sink, const std::function<void(AVPacket*)>& stamp = {});

} // namespace ov::platform
