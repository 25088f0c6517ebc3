#include "platform/media/MediaEncoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert.h>

#include <mutex>
#include <vector>

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

namespace ov::platform {

namespace {

// x264 speed preset. Measured on the build machines (ffmpeg, 300 frames of 1080p30 at
// 20.9 Mbit/s, no B-frames, two cores): ultrafast 3.6 s, superfast 4.6 s, veryfast 5.0 s,
// faster 8.3 s for 10 s of video. veryfast is the slowest (best) preset that still keeps twice
// real time on two cores; faster leaves no margin.
//
// Its other settings were measured on 10 s of the benchmark's captured screen (moving coloured
// bands) with two threads on two cores, five alternating runs each, median CPU per 10 s of video
// and luma PSNR against the captured 4:2:0 pictures (media.md has the table). Only weighted
// prediction is turned off: it is for fades, which a screen barely has; size and PSNR stayed the
// same (1508 against 1509 kbit/s, 89.74 dB both), at 4 % less CPU. Kept: the lookahead of 10 frames and the
// macroblock tree (5 frames: -1.9 dB; no tree: -7 dB), hexagon motion search (diamond: -0.4 dB
// for 2 % less), sub-pixel refinement 2 (1: -8.6 dB and 16 % more bits), frame threads (sliced
// threads cost 6 % more). One reference frame, no trellis and fast P-skip are veryfast's own.
constexpr const char* x264Preset = "veryfast";

// x264 holds a frame per frame thread (besides its lookahead) before the first packet comes out,
// and what it holds is what a crash loses. Left to itself it takes 1.5 threads per processor:
// 12 on 8 processors, a quarter of a second more (see media.md for what four cost in speed).
constexpr int maxEncoderThreads = 4;

// x264's threads: one per processor this process may run on (more only take turns on them and
// hold more frames back), at most maxEncoderThreads.
int encoderThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : maxEncoderThreads;
    return std::clamp(processors, 1, maxEncoderThreads);
}

std::string sizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

} // namespace

struct PicturePool::State {
    std::size_t bytes = 0;
    std::size_t mappedBytes = 0; // rounded up to whole pages
    int keepIdle = 0;
    mutable std::mutex mutex;
    std::vector<std::uint8_t*> idle;
    int held = 0;

    std::uint8_t* map() const {
        void* p = mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
    }
    void unmap(std::uint8_t* data) const { munmap(data, mappedBytes); }
};

namespace {

// What a handed-out buffer keeps alive: the pool's state, which the buffer goes back to.
struct PictureOwner {
    std::shared_ptr<PicturePool::State> state;
};

void returnPicture(void* opaque, std::uint8_t* data) {
    auto* owner = static_cast<PictureOwner*>(opaque);
    auto& state = *owner->state;
    bool unmap = false;
    {
        std::lock_guard lock(state.mutex);
        if (static_cast<int>(state.idle.size()) < state.keepIdle) {
            state.idle.push_back(data);
        } else {
            --state.held;
            unmap = true;
        }
    }
    if (unmap) {
        state.unmap(data);
    }
    delete owner;
}

} // namespace

std::shared_ptr<PicturePool> PicturePool::make(std::size_t bytes, int keepIdle) {
    auto state = std::make_shared<State>();
    const auto page = static_cast<std::size_t>(std::max(1L, sysconf(_SC_PAGESIZE)));
    state->bytes = std::max<std::size_t>(bytes, 1);
    state->mappedBytes = (state->bytes + page - 1) / page * page;
    state->keepIdle = std::max(0, keepIdle);
    return std::shared_ptr<PicturePool>(new PicturePool(std::move(state)));
}

PicturePool::~PicturePool() {
    // Buffers still handed out come back to the state, which they keep alive; none will be
    // taken again, so none is kept.
    std::vector<std::uint8_t*> idle;
    {
        std::lock_guard lock(state_->mutex);
        idle.swap(state_->idle);
        state_->held -= static_cast<int>(idle.size());
        state_->keepIdle = 0;
    }
    for (auto* data : idle) {
        state_->unmap(data);
    }
}

AVBufferRef* PicturePool::get() {
    std::uint8_t* data = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->idle.empty()) {
            data = state_->idle.back();
            state_->idle.pop_back();
        }
    }
    if (!data) {
        data = state_->map();
        if (!data) {
            return nullptr;
        }
        std::lock_guard lock(state_->mutex);
        ++state_->held;
    }
    auto* owner = new PictureOwner{state_};
    AVBufferRef* buffer = av_buffer_create(data, state_->bytes, returnPicture, owner, 0);
    if (!buffer) {
        returnPicture(owner, data);
    }
    return buffer;
}

int PicturePool::idle() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->idle.size());
}

int PicturePool::held() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}

std::string ffmpegReason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

MediaError makeFFmpegError(int code, const std::string& what) {
    const std::string text = ffmpegReason(code);
    return MediaError{ffmpegErrorDomain, code, "The movie file could not be written.", what + ": " + text, text};
}

int drainEncoder(AVCodecContext* ctx, const PacketSink& sink, const std::function<void(AVPacket*)>& stamp) {
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) {
        return AVERROR(ENOMEM);
    }
    int err = 0;
    while (true) {
        err = avcodec_receive_packet(ctx, pkt);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) {
            err = 0;
            break;
        }
        if (err < 0) {
            break;
        }
        if (stamp) {
            stamp(pkt);
        }
        err = sink(pkt);
        av_packet_unref(pkt);
        if (err < 0) {
            break;
        }
    }
    av_packet_free(&pkt);
    return err;
}

// ---- VideoEncoder

void FrameDeleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }

Expected<std::unique_ptr<VideoEncoder>, MediaError> VideoEncoder::make(const VideoSettings& s) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        return makeFFmpegError(AVERROR_ENCODER_NOT_FOUND, "No H.264 encoder (libx264)");
    }
    if ((s.width & ~1) <= 0 || (s.height & ~1) <= 0) {
        return makeFFmpegError(AVERROR(EINVAL), "Cannot encode a picture of " + sizeText(s.width, s.height));
    }
    std::unique_ptr<VideoEncoder> e(new VideoEncoder());
    e->settings_ = s;
    e->ctx_ = avcodec_alloc_context3(codec);
    e->cropped_ = av_frame_alloc();
    if (!e->ctx_ || !e->cropped_) {
        return makeFFmpegError(AVERROR(ENOMEM), "Cannot make the H.264 encoder");
    }
    AVCodecContext* c = e->ctx_;
    c->width = s.width & ~1; // 4:2:0 needs even sides
    c->height = s.height & ~1;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1, timescale};
    c->framerate = {s.expectedSourceFrameRate > 0 ? s.expectedSourceFrameRate : 30, 1};
    c->bit_rate = s.averageBitRate > 0 ? s.averageBitRate : 0;
    c->gop_size = s.maxKeyFrameInterval > 0 ? s.maxKeyFrameInterval : 30;
    c->max_b_frames = 0; // no reordering: low latency, and every packet's time is its frame's
    c->qmax = 51;        // let the average bit rate hold on busy pictures (FFmpeg's default caps at 31)
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    c->thread_count = encoderThreads();
    av_opt_set(c->priv_data, "preset", x264Preset, 0);
    av_opt_set(c->priv_data, "forced-idr", "1", 0); // a requested key frame is an IDR frame
    av_opt_set(c->priv_data, "weightp", "none", 0); // see x264Preset
    if (int err = avcodec_open2(c, codec, nullptr); err < 0) {
        return makeFFmpegError(err, "Cannot open the H.264 encoder for " + sizeText(c->width, c->height));
    }
    e->pictureBytes_ = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, c->width, c->height, 32);
    if (e->pictureBytes_ > 0) {
        e->pool_ = PicturePool::make(static_cast<std::size_t>(e->pictureBytes_), idlePicturesKept);
    }
    if (!e->pool_) {
        return makeFFmpegError(AVERROR(ENOMEM), "Cannot allocate pictures of " + sizeText(c->width, c->height));
    }
    return e;
}

VideoEncoder::~VideoEncoder() {
    avcodec_free_context(&ctx_);
    sws_freeContext(sws_);
    av_frame_free(&cropped_);
    pool_.reset(); // a picture still handed out goes back to the system when it is let go
}

int VideoEncoder::prepareConversion(const AVFrame& src) {
    if ((sws_ || direct_) && src.width == srcW_ && src.height == srcH_ && src.format == srcFormat_) {
        return 0;
    }
    srcW_ = src.width;
    srcH_ = src.height;
    srcFormat_ = src.format;
    layout_ = layOutPicture(srcW_, srcH_, ctx_->width, ctx_->height, settings_.scalingMode);
    sws_freeContext(sws_);
    sws_ = nullptr;
    // A screen captured at the size it is recorded (the usual case): libyuv's conversion, several
    // times quicker than swscale's, with the same BT.601 limited-range colours. Its colour planes
    // average each 2x2 block, where swscale filters them bicubically (ov_bench_recording_cpu
    // prints the picture's PSNR beside the ffmpeg command line's).
    const bool packedBgr = srcFormat_ == AV_PIX_FMT_BGR0 || srcFormat_ == AV_PIX_FMT_BGRA;
    direct_ = packedBgr && layout_.cropW == layout_.dstW && layout_.cropH == layout_.dstH;
    if (direct_) {
        return 0;
    }
    // Bicubic, as the ffmpeg command line converts: the 4:2:0 colour planes are filtered down
    // from the full-resolution colour with it too. With a bilinear filter x264 spent about 10 %
    // more than its average bit rate on busy pictures (and the CPU that goes with the bits).
    sws_ = sws_getContext(layout_.cropW, layout_.cropH, static_cast<AVPixelFormat>(srcFormat_), layout_.dstW,
                          layout_.dstH, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    return sws_ ? 0 : AVERROR(EINVAL);
}

int VideoEncoder::convert(const AVFrame& src, FramePtr& picture) {
    if (int err = prepareConversion(src); err < 0) {
        return err;
    }
    FramePtr dst(av_frame_alloc());
    AVBufferRef* buffer = pool_->get();
    if (!dst || !buffer) {
        av_buffer_unref(&buffer);
        return AVERROR(ENOMEM);
    }
    dst->buf[0] = buffer;
    dst->format = AV_PIX_FMT_YUV420P;
    dst->width = ctx_->width;
    dst->height = ctx_->height;
    if (int err = av_image_fill_arrays(dst->data, dst->linesize, buffer->data, AV_PIX_FMT_YUV420P, dst->width,
                                       dst->height, 32);
        err < 0) {
        return err;
    }
    if (layout_.hasBars(ctx_->width, ctx_->height)) { // black around the picture
        std::memset(dst->data[0], 16, static_cast<size_t>(dst->linesize[0]) * dst->height);
        std::memset(dst->data[1], 128, static_cast<size_t>(dst->linesize[1]) * (dst->height / 2));
        std::memset(dst->data[2], 128, static_cast<size_t>(dst->linesize[2]) * (dst->height / 2));
    }
    uint8_t* planes[4] = {dst->data[0] + layout_.dstY * dst->linesize[0] + layout_.dstX,
                          dst->data[1] + (layout_.dstY / 2) * dst->linesize[1] + layout_.dstX / 2,
                          dst->data[2] + (layout_.dstY / 2) * dst->linesize[2] + layout_.dstX / 2, nullptr};
    if (direct_) {
        const uint8_t* from = src.data[0] + static_cast<std::ptrdiff_t>(layout_.cropY) * src.linesize[0] +
                              static_cast<std::ptrdiff_t>(layout_.cropX) * 4;
        if (libyuv::ARGBToI420(from, src.linesize[0], planes[0], dst->linesize[0], planes[1], dst->linesize[1],
                               planes[2], dst->linesize[2], layout_.dstW, layout_.dstH) != 0) {
            return AVERROR(EINVAL);
        }
        picture = std::move(dst);
        return 0;
    }
    const bool cropped = layout_.cropW != srcW_ || layout_.cropH != srcH_;
    const AVFrame* from = &src;
    if (cropped) {
        if (int err = av_frame_ref(cropped_, &src); err < 0) {
            return err;
        }
        cropped_->crop_left = static_cast<size_t>(layout_.cropX);
        cropped_->crop_top = static_cast<size_t>(layout_.cropY);
        cropped_->crop_right = static_cast<size_t>(srcW_ - layout_.cropX - layout_.cropW);
        cropped_->crop_bottom = static_cast<size_t>(srcH_ - layout_.cropY - layout_.cropH);
        if (int err = av_frame_apply_cropping(cropped_, AV_FRAME_CROP_UNALIGNED); err < 0) {
            av_frame_unref(cropped_);
            return err;
        }
        from = cropped_;
    }
    sws_scale(sws_, from->data, from->linesize, 0, from->height, planes, dst->linesize);
    if (cropped) {
        av_frame_unref(cropped_);
    }
    picture = std::move(dst);
    return 0;
}

void VideoEncoder::stampDuration(AVPacket* pkt) {
    if (auto it = durations_.find(pkt->pts); it != durations_.end()) {
        pkt->duration = it->second;
        durations_.erase(durations_.begin(), std::next(it));
    }
}

int VideoEncoder::encode(FramePtr picture, std::int64_t pts, std::int64_t duration, bool keyFrame,
                         const PacketSink& sink) {
    if (!picture || pts <= lastPts_) {
        return 0; // not after the previous frame: cannot be placed
    }
    picture->pts = pts;
    picture->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    durations_[pts] = duration > 0 ? duration : timescale / ctx_->framerate.num;
    lastPts_ = pts;
    // The encoder copies the picture; its buffer goes back to the pool when `picture` goes.
    if (int err = avcodec_send_frame(ctx_, picture.get()); err < 0) {
        return err;
    }
    return drainEncoder(ctx_, sink, [this](AVPacket* pkt) { stampDuration(pkt); });
}

int VideoEncoder::flush(const PacketSink& sink) {
    int err = avcodec_send_frame(ctx_, nullptr);
    if (err < 0 && err != AVERROR_EOF) {
        return err;
    }
    return drainEncoder(ctx_, sink, [this](AVPacket* pkt) { stampDuration(pkt); });
}

// ---- AudioEncoder

Expected<std::unique_ptr<AudioEncoder>, MediaError> AudioEncoder::make(const AudioSettings& s) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        return makeFFmpegError(AVERROR_ENCODER_NOT_FOUND, "No AAC encoder");
    }
    if (s.numberOfChannels < 1 || s.numberOfChannels > 8 || s.sampleRate < 8000 || s.sampleRate > 96000) {
        return makeFFmpegError(AVERROR(EINVAL), "Cannot encode " + std::to_string(s.numberOfChannels) +
                                                    " channels at " + std::to_string(s.sampleRate) + " Hz");
    }
    std::unique_ptr<AudioEncoder> e(new AudioEncoder());
    e->ctx_ = avcodec_alloc_context3(codec);
    if (!e->ctx_) {
        return makeFFmpegError(AVERROR(ENOMEM), "Cannot make the AAC encoder");
    }
    AVCodecContext* c = e->ctx_;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = s.sampleRate;
    av_channel_layout_default(&c->ch_layout, s.numberOfChannels);
    c->bit_rate = s.encoderBitRate > 0 ? s.encoderBitRate : 64000;
    c->time_base = {1, s.sampleRate};
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int err = avcodec_open2(c, codec, nullptr); err < 0) {
        return makeFFmpegError(err, "Cannot open the AAC encoder");
    }
    e->fifo_ = av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, c->frame_size * 4);
    if (!e->fifo_) {
        return makeFFmpegError(AVERROR(ENOMEM), "Cannot make the sound buffer");
    }
    return e;
}

AudioEncoder::~AudioEncoder() {
    avcodec_free_context(&ctx_);
    swr_free(&swr_);
    if (fifo_) {
        av_audio_fifo_free(fifo_);
    }
}

int AudioEncoder::sampleRate() const { return ctx_->sample_rate; }
int AudioEncoder::frameSize() const { return ctx_->frame_size; }

int AudioEncoder::prepareConversion(const AVFrame& src) {
    if (swr_ && src.format == srcFormat_ && src.sample_rate == srcRate_ && src.ch_layout.nb_channels == srcChannels_) {
        return 0;
    }
    srcFormat_ = src.format;
    srcRate_ = src.sample_rate;
    srcChannels_ = src.ch_layout.nb_channels;
    AVChannelLayout inLayout{};
    if (src.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&inLayout, srcChannels_);
    } else {
        av_channel_layout_copy(&inLayout, &src.ch_layout);
    }
    swr_free(&swr_);
    int err = swr_alloc_set_opts2(&swr_, &ctx_->ch_layout, ctx_->sample_fmt, ctx_->sample_rate, &inLayout,
                                  static_cast<AVSampleFormat>(srcFormat_), srcRate_, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (err >= 0) {
        err = swr_init(swr_);
    }
    if (err < 0) {
        swr_free(&swr_);
    }
    return err;
}

int AudioEncoder::sendFrame(int samples, const PacketSink& sink) {
    AVFrame* f = av_frame_alloc();
    if (!f) {
        return AVERROR(ENOMEM);
    }
    f->nb_samples = samples;
    f->format = ctx_->sample_fmt;
    f->sample_rate = ctx_->sample_rate;
    int err = av_channel_layout_copy(&f->ch_layout, &ctx_->ch_layout);
    if (err >= 0) {
        err = av_frame_get_buffer(f, 0);
    }
    if (err >= 0 && av_audio_fifo_read(fifo_, reinterpret_cast<void**>(f->data), samples) < samples) {
        err = AVERROR(EIO);
    }
    if (err >= 0) {
        f->pts = samplesSent_;
        samplesSent_ += samples;
        err = avcodec_send_frame(ctx_, f);
    }
    av_frame_free(&f);
    return err < 0 ? err : drainEncoder(ctx_, sink);
}

int AudioEncoder::sendFullFrames(const PacketSink& sink) {
    int err = 0;
    while (err == 0 && av_audio_fifo_size(fifo_) >= ctx_->frame_size) {
        err = sendFrame(ctx_->frame_size, sink);
    }
    return err;
}

int AudioEncoder::writeSilence(std::int64_t samples, const PacketSink& sink) {
    const int channels = ctx_->ch_layout.nb_channels;
    constexpr int piece = 4096;
    std::vector<float> zeros(static_cast<size_t>(piece) * channels, 0.0f);
    std::vector<void*> planes(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        planes[static_cast<size_t>(c)] = zeros.data() + static_cast<size_t>(c) * piece;
    }
    int err = 0;
    while (err == 0 && samples > 0) {
        const int n = static_cast<int>(std::min<std::int64_t>(samples, piece));
        if (av_audio_fifo_write(fifo_, planes.data(), n) < n) {
            return AVERROR(ENOMEM);
        }
        position_ += n;
        samples -= n;
        err = sendFullFrames(sink);
    }
    return err;
}

int AudioEncoder::encode(const AVFrame& src, std::int64_t position, const PacketSink& sink) {
    if (int err = prepareConversion(src); err < 0) {
        return err;
    }
    const int capacity = swr_get_out_samples(swr_, src.nb_samples);
    if (capacity <= 0) {
        return 0;
    }
    const int channels = ctx_->ch_layout.nb_channels;
    const size_t planeBytes = static_cast<size_t>(capacity) * sizeof(float);
    if (converted_.size() < planeBytes * channels) {
        converted_.resize(planeBytes * channels);
    }
    uint8_t* planes[8] = {};
    for (int c = 0; c < channels; ++c) {
        planes[c] = converted_.data() + planeBytes * static_cast<size_t>(c);
    }
    const int n = swr_convert(swr_, planes, capacity, const_cast<const uint8_t**>(src.extended_data), src.nb_samples);
    if (n <= 0) {
        return n;
    }
    // Where the sound stands against the time line. Small differences are the capture clock's
    // jitter and are let go, so the sound stays continuous; a hole is filled with silence and an
    // overlap cut off. Before anything was written the placing is exact: the recording's start
    // cuts sound that began before it, and sound that begins later follows silence.
    const std::int64_t gap = position - position_;
    const std::int64_t tolerance = ctx_->sample_rate / 20;
    const bool atStart = position_ == 0;
    int skip = 0;
    if (gap > tolerance || (atStart && gap > 0)) {
        if (int err = writeSilence(gap, sink); err < 0) {
            return err;
        }
    } else if (gap < -tolerance || (atStart && gap < 0)) {
        skip = static_cast<int>(std::min<std::int64_t>(n, -gap));
    }
    if (n > skip) {
        uint8_t* from[8] = {};
        for (int c = 0; c < channels; ++c) {
            from[c] = planes[c] + static_cast<size_t>(skip) * sizeof(float);
        }
        if (av_audio_fifo_write(fifo_, reinterpret_cast<void**>(from), n - skip) < n - skip) {
            return AVERROR(ENOMEM);
        }
        position_ += n - skip;
    }
    return sendFullFrames(sink);
}

int AudioEncoder::fillTo(std::int64_t position, const PacketSink& sink) {
    return position > position_ ? writeSilence(position - position_, sink) : 0;
}

int AudioEncoder::finish(std::optional<std::int64_t> endPosition, const PacketSink& sink) {
    int err = 0;
    int keep = av_audio_fifo_size(fifo_);
    if (endPosition && *endPosition > position_) {
        err = writeSilence(*endPosition - position_, sink);
        keep = av_audio_fifo_size(fifo_);
    } else if (endPosition && *endPosition < position_) {
        // Sound past the end has no picture: what is still buffered of it is dropped.
        const auto surplus = static_cast<int>(std::min<std::int64_t>(position_ - *endPosition, keep));
        keep -= surplus;
        position_ -= surplus;
    }
    while (err == 0 && keep > 0) {
        const int n = std::min(keep, ctx_->frame_size);
        err = sendFrame(n, sink);
        keep -= n;
    }
    av_audio_fifo_reset(fifo_);
    if (err < 0) {
        return err;
    }
    err = avcodec_send_frame(ctx_, nullptr);
    if (err < 0 && err != AVERROR_EOF) {
        return err;
    }
    return drainEncoder(ctx_, sink);
}

} // namespace ov::platform
