#include "platform/media/AssetWriter.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace ov::platform {

namespace {

// x264 speed preset. Measured on the build machines (ffmpeg, 300 frames of 1080p30 at
// 20.9 Mbit/s, no B-frames, two cores): ultrafast 3.6 s, superfast 4.6 s, veryfast 5.0 s,
// faster 8.3 s for 10 s of video. veryfast is the slowest (best) preset that still keeps twice
// real time on two cores; faster leaves no margin.
constexpr const char* x264Preset = "veryfast";
constexpr int videoTimescale = 90000;

MediaError makeFFmpegError(int code, const std::string& what) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return MediaError{ffmpegErrorDomain, code, "The movie file could not be written.", what + ": " + text};
}

bool isEvenPositive(int v) { return v > 0 && v % 2 == 0; }

} // namespace

// The codec side of one input: conversion (swscale / swresample) and the encoder.
class MediaEncoder {
public:
    using PacketSink = std::function<int(AVPacket*)>;

    ~MediaEncoder() {
        avcodec_free_context(&ctx);
        sws_freeContext(sws);
        swr_free(&swr);
        if (fifo) {
            av_audio_fifo_free(fifo);
        }
    }

    static std::unique_ptr<MediaEncoder> makeVideo(const VideoSettings& s) {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec || s.width <= 0 || s.height <= 0) {
            return nullptr;
        }
        auto e = std::make_unique<MediaEncoder>();
        e->type = MediaType::video;
        e->video = s;
        e->ctx = avcodec_alloc_context3(codec);
        AVCodecContext* c = e->ctx;
        // 4:2:0 needs even sides.
        c->width = s.width & ~1;
        c->height = s.height & ~1;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = {1, videoTimescale};
        c->framerate = {s.expectedSourceFrameRate > 0 ? s.expectedSourceFrameRate : 30, 1};
        c->bit_rate = s.averageBitRate > 0 ? s.averageBitRate : 0;
        if (c->bit_rate > 0) {
            // A rate buffer keeps the average from the first frames on; without it each new
            // chunk's encoder overshoots several-fold on busy pictures while its estimate settles.
            c->rc_max_rate = c->bit_rate * 3 / 2;
            c->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(c->bit_rate, INT32_MAX));
        }
        c->gop_size = s.maxKeyFrameInterval > 0 ? s.maxKeyFrameInterval : 30;
        c->max_b_frames = 0; // no reordering: low latency, and every packet's time is its frame's
        c->qmax = 51;        // let the average bit rate hold on busy pictures (FFmpeg's default caps at 31)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(c->priv_data, "preset", x264Preset, 0);
        if (c->width <= 0 || c->height <= 0 || avcodec_open2(c, codec, nullptr) < 0) {
            return nullptr;
        }
        return e;
    }

    static std::unique_ptr<MediaEncoder> makeAudio(const AudioSettings& s) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec || s.numberOfChannels < 1 || s.numberOfChannels > 8 || s.sampleRate < 8000 || s.sampleRate > 96000) {
            return nullptr;
        }
        auto e = std::make_unique<MediaEncoder>();
        e->type = MediaType::audio;
        e->ctx = avcodec_alloc_context3(codec);
        AVCodecContext* c = e->ctx;
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = s.sampleRate;
        av_channel_layout_default(&c->ch_layout, s.numberOfChannels);
        c->bit_rate = s.encoderBitRate > 0 ? s.encoderBitRate : 64000;
        c->time_base = {1, s.sampleRate};
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(c, codec, nullptr) < 0) {
            return nullptr;
        }
        e->fifo = av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, c->frame_size * 4);
        if (!e->fifo) {
            return nullptr;
        }
        return e;
    }

    // Encodes one buffer; returns 0 or a negative FFmpeg error.
    int encode(const SampleBuffer& buffer, MediaTime sessionStart, const PacketSink& sink) {
        return type == MediaType::video ? encodeVideo(buffer, sessionStart, sink)
                                        : encodeAudio(buffer, sessionStart, sink);
    }

    int flush(const PacketSink& sink) {
        if (type == MediaType::audio) {
            int left = av_audio_fifo_size(fifo);
            if (left > 0) {
                if (int err = sendAudioFrame(left, sink); err < 0) {
                    return err;
                }
            }
        }
        int err = avcodec_send_frame(ctx, nullptr);
        if (err < 0 && err != AVERROR_EOF) {
            return err;
        }
        return drain(sink);
    }

    // End of the encoded time line in the encoder's time base.
    MediaTime endTime() const {
        if (type == MediaType::video) {
            return {videoEnd, videoTimescale};
        }
        return {audioStartPts + samplesSent, ctx->sample_rate};
    }

    MediaType type = MediaType::video;
    AVCodecContext* ctx = nullptr;
    AVStream* stream = nullptr;

private:
    int drain(const PacketSink& sink) {
        AVPacket* pkt = av_packet_alloc();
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
            if (type == MediaType::video) {
                auto it = durations.find(pkt->pts);
                if (it != durations.end()) {
                    pkt->duration = it->second;
                    durations.erase(durations.begin(), std::next(it));
                }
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

    // Source rectangle (crop) and destination rectangle (bars) for the scaling mode.
    void layout(int sw, int sh) {
        const int dw = ctx->width;
        const int dh = ctx->height;
        cropX = cropY = 0;
        cropW = sw;
        cropH = sh;
        dstX = dstY = 0;
        dstW = dw;
        dstH = dh;
        const long long lhs = static_cast<long long>(sw) * dh;
        const long long rhs = static_cast<long long>(dw) * sh;
        if (video.scalingMode == VideoScalingMode::resizeAspectFill && lhs != rhs) {
            if (lhs > rhs) { // source wider: cut the sides
                cropW = std::max(2, static_cast<int>(rhs / dh) & ~1);
                cropX = ((sw - cropW) / 2) & ~1;
            } else {
                cropH = std::max(2, static_cast<int>(lhs / dw) & ~1);
                cropY = ((sh - cropH) / 2) & ~1;
            }
        } else if (video.scalingMode == VideoScalingMode::resizeAspect && lhs != rhs) {
            if (lhs > rhs) { // source wider: bars above and below
                dstH = std::max(2, static_cast<int>(static_cast<long long>(dw) * sh / sw) & ~1);
                dstY = ((dh - dstH) / 2) & ~1;
            } else {
                dstW = std::max(2, static_cast<int>(static_cast<long long>(dh) * sw / sh) & ~1);
                dstX = ((dw - dstW) / 2) & ~1;
            }
        }
    }

    int encodeVideo(const SampleBuffer& buffer, MediaTime sessionStart, const PacketSink& sink) {
        const AVFrame* src = buffer.frame();
        const MediaTime rel = (buffer.presentationTimeStamp() - sessionStart).convertScale(videoTimescale);
        if (!rel.isValid() || rel.value < 0 || (lastPts != AV_NOPTS_VALUE && rel.value <= lastPts)) {
            return 0; // before the session or not after the previous frame: cannot be placed
        }
        if (!sws || src->width != srcW || src->height != srcH || src->format != srcFormat) {
            srcW = src->width;
            srcH = src->height;
            srcFormat = src->format;
            layout(srcW, srcH);
            sws_freeContext(sws);
            sws = sws_getContext(cropW, cropH, static_cast<AVPixelFormat>(srcFormat), dstW, dstH, AV_PIX_FMT_YUV420P,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!sws) {
                return AVERROR(EINVAL);
            }
        }
        AVFrame* cropped = av_frame_clone(src);
        AVFrame* dst = av_frame_alloc();
        int err = (cropped && dst) ? 0 : AVERROR(ENOMEM);
        if (err == 0) {
            cropped->crop_left = static_cast<size_t>(cropX);
            cropped->crop_top = static_cast<size_t>(cropY);
            cropped->crop_right = static_cast<size_t>(srcW - cropX - cropW);
            cropped->crop_bottom = static_cast<size_t>(srcH - cropY - cropH);
            err = av_frame_apply_cropping(cropped, AV_FRAME_CROP_UNALIGNED);
        }
        if (err == 0) {
            dst->format = AV_PIX_FMT_YUV420P;
            dst->width = ctx->width;
            dst->height = ctx->height;
            err = av_frame_get_buffer(dst, 0);
        }
        if (err == 0) {
            if (dstW != ctx->width || dstH != ctx->height) { // black bars
                std::memset(dst->data[0], 16, static_cast<size_t>(dst->linesize[0]) * dst->height);
                std::memset(dst->data[1], 128, static_cast<size_t>(dst->linesize[1]) * (dst->height / 2));
                std::memset(dst->data[2], 128, static_cast<size_t>(dst->linesize[2]) * (dst->height / 2));
            }
            uint8_t* planes[4] = {dst->data[0] + dstY * dst->linesize[0] + dstX,
                                  dst->data[1] + (dstY / 2) * dst->linesize[1] + dstX / 2,
                                  dst->data[2] + (dstY / 2) * dst->linesize[2] + dstX / 2, nullptr};
            sws_scale(sws, cropped->data, cropped->linesize, 0, cropped->height, planes, dst->linesize);
            dst->pts = rel.value;
            const MediaTime d = buffer.duration();
            const std::int64_t dur = (d.isValid() && d.value > 0) ? d.convertScale(videoTimescale).value
                                                                  : videoTimescale / ctx->framerate.num;
            durations[dst->pts] = dur;
            lastPts = dst->pts;
            videoEnd = std::max(videoEnd, dst->pts + dur);
            err = avcodec_send_frame(ctx, dst);
        }
        av_frame_free(&cropped);
        av_frame_free(&dst);
        return err < 0 ? err : drain(sink);
    }

    int sendAudioFrame(int samples, const PacketSink& sink) {
        AVFrame* f = av_frame_alloc();
        if (!f) {
            return AVERROR(ENOMEM);
        }
        f->nb_samples = samples;
        f->format = ctx->sample_fmt;
        f->sample_rate = ctx->sample_rate;
        int err = av_channel_layout_copy(&f->ch_layout, &ctx->ch_layout);
        if (err >= 0) {
            err = av_frame_get_buffer(f, 0);
        }
        if (err >= 0 && av_audio_fifo_read(fifo, reinterpret_cast<void**>(f->data), samples) < samples) {
            err = AVERROR(EIO);
        }
        if (err >= 0) {
            f->pts = audioStartPts + samplesSent;
            samplesSent += samples;
            err = avcodec_send_frame(ctx, f);
        }
        av_frame_free(&f);
        return err < 0 ? err : drain(sink);
    }

    int writeSilence(std::int64_t samples) {
        uint8_t** data = nullptr;
        const int channels = ctx->ch_layout.nb_channels;
        if (av_samples_alloc_array_and_samples(&data, nullptr, channels, static_cast<int>(samples), ctx->sample_fmt,
                                               0) < 0) {
            return AVERROR(ENOMEM);
        }
        av_samples_set_silence(data, 0, static_cast<int>(samples), channels, ctx->sample_fmt);
        int err = av_audio_fifo_write(fifo, reinterpret_cast<void**>(data), static_cast<int>(samples));
        av_freep(&data[0]);
        av_freep(&data);
        return err < 0 ? err : 0;
    }

    int encodeAudio(const SampleBuffer& buffer, MediaTime sessionStart, const PacketSink& sink) {
        const AVFrame* src = buffer.frame();
        const int rate = ctx->sample_rate;
        if (!swr || src->format != srcFormat || src->sample_rate != srcRate ||
            src->ch_layout.nb_channels != srcChannels) {
            srcFormat = src->format;
            srcRate = src->sample_rate;
            srcChannels = src->ch_layout.nb_channels;
            AVChannelLayout inLayout{};
            if (src->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
                av_channel_layout_default(&inLayout, srcChannels);
            } else {
                av_channel_layout_copy(&inLayout, &src->ch_layout);
            }
            swr_free(&swr);
            int err = swr_alloc_set_opts2(&swr, &ctx->ch_layout, ctx->sample_fmt, rate, &inLayout,
                                          static_cast<AVSampleFormat>(srcFormat), srcRate, 0, nullptr);
            av_channel_layout_uninit(&inLayout);
            if (err < 0 || (err = swr_init(swr)) < 0) {
                swr_free(&swr);
                return err < 0 ? err : AVERROR(EINVAL);
            }
        }
        const int capacity = swr_get_out_samples(swr, src->nb_samples);
        if (capacity <= 0) {
            return 0;
        }
        uint8_t** out = nullptr;
        const int channels = ctx->ch_layout.nb_channels;
        if (av_samples_alloc_array_and_samples(&out, nullptr, channels, capacity, ctx->sample_fmt, 0) < 0) {
            return AVERROR(ENOMEM);
        }
        int n = swr_convert(swr, out, capacity, const_cast<const uint8_t**>(src->extended_data), src->nb_samples);
        int err = n < 0 ? n : 0;
        const MediaTime rel = buffer.presentationTimeStamp() - sessionStart;
        const std::int64_t pos = rel.isValid() ? rel.convertScale(rate).value : expectedPos;
        int skip = 0;
        if (err == 0 && !audioStarted) {
            if (pos + n <= 0) {
                // Wholly before the session: left out, and the sound starts with a later buffer
                // (the one that reaches the session's start is cut there).
                skip = n;
            } else {
                audioStarted = true;
                if (pos < 0) { // begins before the session: keep only the part from the start on
                    skip = static_cast<int>(-pos);
                }
                audioStartPts = std::max<std::int64_t>(pos, 0);
                expectedPos = pos + n;
            }
        } else if (err == 0) {
            const std::int64_t gap = pos - expectedPos;
            // Buffers dropped upstream leave a hole: fill it with silence so sound stays in step
            // with the picture (small jitter is ignored).
            if (gap > rate / 20 && gap < static_cast<std::int64_t>(rate) * 10) {
                err = writeSilence(gap);
                expectedPos = pos + n;
            } else {
                expectedPos += n;
            }
        }
        if (err == 0 && n - skip > 0) {
            uint8_t* planes[8] = {};
            for (int c = 0; c < channels; ++c) {
                planes[c] = out[c] + static_cast<size_t>(skip) * sizeof(float);
            }
            if (av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), n - skip) < n - skip) {
                err = AVERROR(ENOMEM);
            }
        }
        av_freep(&out[0]);
        av_freep(&out);
        while (err == 0 && av_audio_fifo_size(fifo) >= ctx->frame_size) {
            err = sendAudioFrame(ctx->frame_size, sink);
        }
        return err;
    }

    // video
    VideoSettings video;
    SwsContext* sws = nullptr;
    int srcW = 0, srcH = 0, srcFormat = -1;
    int cropX = 0, cropY = 0, cropW = 0, cropH = 0;
    int dstX = 0, dstY = 0, dstW = 0, dstH = 0;
    std::int64_t lastPts = AV_NOPTS_VALUE;
    std::int64_t videoEnd = 0;
    std::map<std::int64_t, std::int64_t> durations;
    // audio
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    int srcRate = 0, srcChannels = 0;
    bool audioStarted = false;
    std::int64_t audioStartPts = 0;
    std::int64_t samplesSent = 0;
    std::int64_t expectedPos = 0;
};

// ---- AssetWriterInput

AssetWriterInput::AssetWriterInput(MediaType type, std::unique_ptr<MediaEncoder> encoder)
    : type_(type), encoder_(std::move(encoder)) {}

AssetWriterInput::~AssetWriterInput() = default;

std::shared_ptr<AssetWriterInput> AssetWriterInput::makeVideo(const VideoSettings& settings) {
    if (settings.codec != videoCodecH264) {
        return nullptr;
    }
    auto encoder = MediaEncoder::makeVideo(settings);
    if (!encoder) {
        return nullptr;
    }
    return std::shared_ptr<AssetWriterInput>(new AssetWriterInput(MediaType::video, std::move(encoder)));
}

std::shared_ptr<AssetWriterInput> AssetWriterInput::makeAudio(const AudioSettings& settings) {
    if (settings.formatID != audioFormatMPEG4AAC) {
        return nullptr;
    }
    auto encoder = MediaEncoder::makeAudio(settings);
    if (!encoder) {
        return nullptr;
    }
    return std::shared_ptr<AssetWriterInput>(new AssetWriterInput(MediaType::audio, std::move(encoder)));
}

bool AssetWriterInput::isReadyForMoreMediaData() const {
    auto writer = writer_.lock();
    const int limit = type_ == MediaType::video ? videoBacklogLimit : audioBacklogLimit;
    return writer && !finished_ && writer->status() == AssetWriter::Status::writing && backlog_.load() < limit;
}

bool AssetWriterInput::append(const SampleBufferRef& buffer) {
    if (!buffer || buffer->mediaType() != type_ || !isReadyForMoreMediaData()) {
        return false;
    }
    auto writer = writer_.lock();
    return writer && writer->enqueue(this, buffer);
}

void AssetWriterInput::markAsFinished() {
    if (finished_.exchange(true)) {
        return;
    }
    if (auto writer = writer_.lock()) {
        writer->enqueue(this, nullptr);
    }
}

// ---- AssetWriter

struct AssetWriter::Muxer {
    AVFormatContext* ctx = nullptr;
    bool fileOpen = false;
    bool created = false; // this writer made the file: a cancel deletes it, open or already closed
    MediaTime sessionStart = MediaTime::zero();
    ~Muxer() { avformat_free_context(ctx); }
};

AssetWriter::AssetWriter(std::filesystem::path path) : path_(std::move(path)), muxer_(std::make_unique<Muxer>()) {}

std::shared_ptr<AssetWriter> AssetWriter::make(const std::filesystem::path& path, MediaError* error) {
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        if (av_log_get_level() == AV_LOG_INFO) { // the encoders' statistics are not for the user's log
            av_log_set_level(AV_LOG_ERROR);
        }
    });
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_directory(path.parent_path().empty() ? "." : path.parent_path(), ec)) {
        if (error) {
            *error = MediaError{ffmpegErrorDomain, AVERROR(ENOENT), "The movie file could not be created.",
                                "No folder for " + path.string()};
        }
        return nullptr;
    }
    std::shared_ptr<AssetWriter> writer(new AssetWriter(path));
    int err = avformat_alloc_output_context2(&writer->muxer_->ctx, nullptr, "mp4", path.c_str());
    if (err < 0 || !writer->muxer_->ctx) {
        if (error) {
            *error = makeFFmpegError(err < 0 ? err : AVERROR(ENOMEM), "Cannot create the MP4 muxer");
        }
        return nullptr;
    }
    return writer;
}

AssetWriter::~AssetWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach(); // the last reference went in the completion
        } else {
            worker_.join();
        }
    }
    closeFile(true);
}

AssetWriter::Status AssetWriter::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<MediaError> AssetWriter::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

bool AssetWriter::canApply(const VideoSettings& s) const {
    return status() == Status::unknown && s.codec == videoCodecH264 && isEvenPositive(s.width & ~1) &&
           isEvenPositive(s.height & ~1) && s.averageBitRate >= 0;
}

bool AssetWriter::canApply(const AudioSettings& s) const {
    return status() == Status::unknown && s.formatID == audioFormatMPEG4AAC && s.numberOfChannels >= 1 &&
           s.numberOfChannels <= 8 && s.sampleRate >= 8000 && s.sampleRate <= 96000 && s.encoderBitRate >= 0;
}

bool AssetWriter::canAdd(const AssetWriterInputRef& input) const {
    return input && status() == Status::unknown && !input->encoder_->stream &&
           std::find(inputs_.begin(), inputs_.end(), input) == inputs_.end();
}

void AssetWriter::add(const AssetWriterInputRef& input) {
    if (!canAdd(input)) {
        return;
    }
    AVStream* st = avformat_new_stream(muxer_->ctx, nullptr);
    if (!st || avcodec_parameters_from_context(st->codecpar, input->encoder_->ctx) < 0) {
        return;
    }
    st->time_base = input->encoder_->ctx->time_base;
    input->encoder_->stream = st;
    input->writer_ = weak_from_this();
    inputs_.push_back(input);
}

bool AssetWriter::startWriting() {
    if (status() != Status::unknown) {
        return false;
    }
    AVFormatContext* ctx = muxer_->ctx;
    int err = ctx->nb_streams == 0 ? AVERROR(EINVAL) : 0;
    if (err == 0) {
        err = avio_open(&ctx->pb, path_.c_str(), AVIO_FLAG_WRITE);
        muxer_->fileOpen = err >= 0;
        muxer_->created = muxer_->fileOpen;
    }
    if (err >= 0) {
        err = avformat_write_header(ctx, nullptr);
    }
    if (err < 0) {
        fail(makeFFmpegError(err, "Cannot start " + path_.filename().string()));
        closeFile(false);
        return false;
    }
    bytesWritten_ = static_cast<std::uint64_t>(avio_tell(ctx->pb));
    {
        std::lock_guard lock(mutex_);
        status_ = Status::writing;
    }
    worker_ = std::thread([this] { run(); });
    return true;
}

void AssetWriter::startSession(MediaTime sourceTime) {
    std::lock_guard lock(mutex_);
    if (jobs_.empty()) {
        muxer_->sessionStart = sourceTime;
    }
}

bool AssetWriter::enqueue(AssetWriterInput* input, SampleBufferRef buffer) {
    {
        std::lock_guard lock(mutex_);
        if (status_ != Status::writing || finishing_ || stopping_) {
            return false;
        }
        if (buffer) {
            input->backlog_.fetch_add(1);
        }
        jobs_.push_back(Job{input, std::move(buffer)});
    }
    cv_.notify_one();
    return true;
}

int AssetWriter::pendingBufferCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(jobs_.size());
}

void AssetWriter::fail(MediaError error) {
    std::lock_guard lock(mutex_);
    if (status_ == Status::unknown || status_ == Status::writing) {
        status_ = Status::failed;
        error_ = std::move(error);
    }
}

void AssetWriter::run() {
    auto sinkFor = [this](MediaEncoder& enc) {
        return [this, &enc](AVPacket* pkt) {
            AVFormatContext* ctx = muxer_->ctx;
            pkt->stream_index = enc.stream->index;
            av_packet_rescale_ts(pkt, enc.ctx->time_base, enc.stream->time_base);
            int err = av_write_frame(ctx, pkt);
            bytesWritten_ = static_cast<std::uint64_t>(avio_tell(ctx->pb));
            return err;
        };
    };
    while (true) {
        Job job;
        bool finishNow = false;
        MediaTime sessionStart;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty() || finishing_; });
            if (stopping_) {
                return;
            }
            if (jobs_.empty()) {
                finishNow = true;
            } else {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            sessionStart = muxer_->sessionStart;
        }
        if (finishNow) {
            break;
        }
        if (job.buffer) {
            if (status() == Status::writing) {
                MediaEncoder& enc = *job.input->encoder_;
                if (int err = enc.encode(*job.buffer, sessionStart, sinkFor(enc)); err < 0) {
                    fail(makeFFmpegError(err, "Cannot encode a sample buffer"));
                }
            }
            job.input->backlog_.fetch_sub(1);
        }
    }
    // Finishing: flush every encoder, then the trailer.
    if (status() == Status::writing) {
        for (auto& input : inputs_) {
            if (int err = input->encoder_->flush(sinkFor(*input->encoder_)); err < 0) {
                fail(makeFFmpegError(err, "Cannot flush the encoder"));
                break;
            }
        }
    }
    if (status() == Status::writing) {
        int err = av_write_trailer(muxer_->ctx);
        bytesWritten_ = static_cast<std::uint64_t>(avio_tell(muxer_->ctx->pb));
        if (err < 0) {
            fail(makeFFmpegError(err, "Cannot finish " + path_.filename().string()));
        }
    }
    closeFile(true);
    std::function<void()> completion;
    {
        std::lock_guard lock(mutex_);
        if (status_ == Status::writing) {
            status_ = Status::completed;
        }
        completion = std::move(completion_);
    }
    if (completion) {
        completion();
    }
}

void AssetWriter::finishWriting(std::function<void()> completion) {
    {
        std::lock_guard lock(mutex_);
        if (finishing_ || stopping_) {
            return;
        }
        if (worker_.joinable() && (status_ == Status::writing || status_ == Status::failed)) {
            finishing_ = true;
            completion_ = std::move(completion);
            completion = nullptr;
        }
    }
    cv_.notify_all();
    if (completion) { // never started: nothing to close
        completion();
    }
}

void AssetWriter::cancelWriting() {
    // A finish under way is abandoned: its completion is let go, not kept forever. It often
    // holds this writer, so it goes last, after every use of the members.
    std::function<void()> abandoned;
    {
        std::lock_guard lock(mutex_);
        if (status_ == Status::completed || status_ == Status::cancelled) {
            return;
        }
        stopping_ = true;
        status_ = Status::cancelled;
        abandoned = std::move(completion_);
        completion_ = nullptr;
        for (auto& job : jobs_) {
            if (job.buffer) {
                job.input->backlog_.fetch_sub(1);
            }
        }
        jobs_.clear();
    }
    cv_.notify_all();
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) {
        worker_.join();
    }
    closeFile(false);
}

void AssetWriter::closeFile(bool keep) {
    if (muxer_->fileOpen) {
        avio_closep(&muxer_->ctx->pb);
        muxer_->fileOpen = false;
    }
    // The encoding thread may have closed it already, when a cancel overtook a finish.
    if (!keep && muxer_->created) {
        muxer_->created = false;
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
}

MediaTime AssetWriter::duration() const {
    for (const auto& input : inputs_) {
        if (input->type_ == MediaType::video) {
            return input->encoder_->endTime();
        }
    }
    return inputs_.empty() ? MediaTime::zero() : inputs_.front()->encoder_->endTime();
}

} // namespace ov::platform
