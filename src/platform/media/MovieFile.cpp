#include "platform/media/MovieFile.h"

#include <algorithm>
#include <limits>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace ov::platform {

namespace {

std::string reason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

double seconds(std::int64_t value, AVRational base) {
    return value == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(value) * av_q2d(base);
}

// An opened input, closed on destruction. An MP4's header gives every track's codec, start and
// length, so no packet is read (or decoded) to find them.
struct Input {
    AVFormatContext* ctx = nullptr;
    std::string error;
    explicit Input(const std::filesystem::path& file) {
        // "file:" keeps a name such as "pipe:1" a file.
        if (int err = avformat_open_input(&ctx, ("file:" + file.string()).c_str(), nullptr, nullptr); err < 0) {
            error = reason(err);
        }
    }
    ~Input() { avformat_close_input(&ctx); }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
};

std::optional<MediaType> typeOf(const AVStream* st) {
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        return MediaType::video;
    case AVMEDIA_TYPE_AUDIO:
        return MediaType::audio;
    default:
        return std::nullopt;
    }
}

// A decoder for one stream, closed on destruction.
struct Decoder {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = av_frame_alloc();
    int open(const AVStream* st) {
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) {
            return AVERROR_DECODER_NOT_FOUND;
        }
        ctx = avcodec_alloc_context3(codec);
        if (!ctx || !frame) {
            return AVERROR(ENOMEM);
        }
        int err = avcodec_parameters_to_context(ctx, st->codecpar);
        if (err >= 0) {
            ctx->pkt_timebase = st->time_base;
            err = avcodec_open2(ctx, codec, nullptr);
        }
        return err;
    }
    // Sends the packet (nullptr: the end) and takes every frame out; `onFrame` sees each.
    template <typename OnFrame> int decode(const AVPacket* pkt, OnFrame onFrame) {
        int err = avcodec_send_packet(ctx, pkt);
        while (err >= 0) {
            err = avcodec_receive_frame(ctx, frame);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) {
                return 0;
            }
            if (err >= 0) {
                if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) {
                    err = AVERROR_INVALIDDATA;
                } else {
                    onFrame(*frame);
                }
                av_frame_unref(frame);
            }
        }
        return err;
    }
    ~Decoder() {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
    }
};

} // namespace

const MovieTrack* MovieFileInfo::first(MediaType type) const {
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const MovieTrack& t) { return t.type == type; });
    return it == tracks.end() ? nullptr : &*it;
}

double MovieFileInfo::startSeconds() const {
    double start = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        start = i == 0 ? tracks[i].startSeconds : std::min(start, tracks[i].startSeconds);
    }
    return start;
}

std::vector<MediaType> MovieFileInfo::layout() const {
    std::vector<MediaType> kinds;
    for (const auto& t : tracks) {
        kinds.push_back(t.type);
    }
    return kinds;
}

MovieFileInfo inspectMovieFile(const std::filesystem::path& file) {
    MovieFileInfo info;
    Input in(file);
    if (!in.error.empty()) {
        info.error = in.error;
        return info;
    }
    for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
        const AVStream* st = in.ctx->streams[i];
        const auto type = typeOf(st);
        if (!type) {
            continue;
        }
        MovieTrack track;
        track.type = *type;
        track.codec = avcodec_get_name(st->codecpar->codec_id);
        track.startSeconds = seconds(st->start_time, st->time_base);
        track.durationSeconds = seconds(st->duration, st->time_base);
        if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) {
            track.frameRate = av_q2d(st->avg_frame_rate);
        }
        info.tracks.push_back(std::move(track));
    }
    info.durationSeconds = in.ctx->duration == AV_NOPTS_VALUE ? 0.0 : in.ctx->duration / double(AV_TIME_BASE);
    return info;
}

namespace {

// Opens the file for one kind of stream: the others are skipped unread. The stream's index, or
// -1 when the file has none.
int readOnly(Input& in, AVMediaType type) {
    const int index = av_find_best_stream(in.ctx, type, -1, -1, nullptr, 0);
    for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
        in.ctx->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    return index;
}

// Decodes the whole sound: fills error, hasSound and soundSeconds.
void decodeSound(const std::filesystem::path& file, MovieDecodeReport& report) {
    Input in(file);
    if (!in.error.empty()) {
        report.error = "the file cannot be read: " + in.error;
        return;
    }
    const int index = readOnly(in, AVMEDIA_TYPE_AUDIO);
    if (index < 0) {
        return;
    }
    report.hasSound = true;
    Decoder audio;
    if (int err = audio.open(in.ctx->streams[index]); err < 0) {
        report.error = "the sound cannot be decoded: " + reason(err);
        return;
    }
    const AVRational base = in.ctx->streams[index]->time_base;
    std::int64_t samples = 0;
    const auto count = [&](const AVFrame& f) { samples += f.nb_samples; };
    AVPacket* pkt = av_packet_alloc();
    while (report.error.empty() && av_read_frame(in.ctx, pkt) >= 0) {
        if (pkt->stream_index == index) {
            if (int err = audio.decode(pkt, count); err < 0) {
                report.error = "the sound at " + std::to_string(seconds(pkt->pts, base)) + " s: " + reason(err);
            }
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    if (report.error.empty()) {
        if (int err = audio.decode(nullptr, count); err < 0) {
            report.error = "the end of the sound: " + reason(err);
        }
    }
    if (audio.ctx->sample_rate > 0) {
        report.soundSeconds = static_cast<double>(samples) / audio.ctx->sample_rate;
    }
}

// Places every picture from its packet's time and decodes the first key frame and the first at
// or after each checkpoint: fills error, hasVideo, the picture's start and end and
// keyFramesDecoded.
void decodePicture(const std::filesystem::path& file, std::vector<double> checkpoints, MovieDecodeReport& report) {
    Input in(file);
    if (!in.error.empty()) {
        report.error = "the file cannot be read: " + in.error;
        return;
    }
    const int index = readOnly(in, AVMEDIA_TYPE_VIDEO);
    if (index < 0) {
        return;
    }
    report.hasVideo = true;
    Decoder video;
    if (int err = video.open(in.ctx->streams[index]); err < 0) {
        report.error = "the picture cannot be decoded: " + reason(err);
        return;
    }
    const AVRational base = in.ctx->streams[index]->time_base;
    std::sort(checkpoints.begin(), checkpoints.end());
    std::size_t nextCheckpoint = 0;
    bool firstPicture = true;
    const auto count = [&](const AVFrame&) { ++report.keyFramesDecoded; };
    AVPacket* pkt = av_packet_alloc();
    while (report.error.empty() && av_read_frame(in.ctx, pkt) >= 0) {
        if (pkt->stream_index == index && pkt->pts != AV_NOPTS_VALUE) {
            const double at = seconds(pkt->pts, base);
            const double end = seconds(pkt->pts + pkt->duration, base);
            report.videoStartSeconds = firstPicture ? at : std::min(report.videoStartSeconds, at);
            report.videoEndSeconds = firstPicture ? end : std::max(report.videoEndSeconds, end);
            const bool due = nextCheckpoint < checkpoints.size() && at >= checkpoints[nextCheckpoint] - 1e-6;
            if ((firstPicture || due) && (pkt->flags & AV_PKT_FLAG_KEY)) {
                // A key frame decodes on its own: decode it, take it out, start afresh.
                int err = video.decode(pkt, count);
                if (err >= 0) {
                    err = video.decode(nullptr, count);
                }
                avcodec_flush_buffers(video.ctx);
                if (err < 0) {
                    report.error = "the picture at " + std::to_string(at) + " s: " + reason(err);
                }
                while (nextCheckpoint < checkpoints.size() && checkpoints[nextCheckpoint] <= at + 1e-6) {
                    ++nextCheckpoint;
                }
            }
            firstPicture = false;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
}

} // namespace

MovieDecodeReport decodeMovieFile(const std::filesystem::path& file, const std::vector<double>& pictureCheckpoints) {
    // The sound and the picture are read side by side, each skipping the other's data.
    MovieDecodeReport sound;
    std::thread soundReader([&] { decodeSound(file, sound); });
    MovieDecodeReport report;
    decodePicture(file, pictureCheckpoints, report);
    soundReader.join();
    if (report.error.empty()) {
        report.error = sound.error;
    }
    report.hasSound = sound.hasSound;
    report.soundSeconds = sound.soundSeconds;
    return report;
}

} // namespace ov::platform
