#include "platform/media/MovieFile.h"
#include "platform/media/MediaEncoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include <sched.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace ov::platform {

namespace {

double seconds(std::int64_t value, AVRational base) {
    return value == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(value) * av_q2d(base);
}

// An opened input, closed on destruction. An MP4's header gives every track's codec, start and
// length, so no packet is read (or decoded) to find them.
struct Input {
    AVFormatContext* ctx = nullptr;
    std::string error;
    // `direct`: packets are read straight from the file, each with a read of its own size, and a
    // seek goes to the file at once. A reader that takes one track of several then reads that
    // track's bytes only, instead of buffers full of the others' data.
    explicit Input(const std::filesystem::path& file, bool direct = false) {
        AVDictionary* options = nullptr;
        if (direct) {
            av_dict_set(&options, "avioflags", "direct", 0);
        }
        // "file:" keeps a name such as "pipe:1" a file.
        if (int err = avformat_open_input(&ctx, ("file:" + file.string()).c_str(), nullptr, &options); err < 0) {
            error = ffmpegReason(err);
        }
        av_dict_free(&options);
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
        track.width = st->codecpar->width;
        track.height = st->codecpar->height;
        track.sampleRate = st->codecpar->sample_rate;
        track.channels = st->codecpar->ch_layout.nb_channels;
        track.bitRate = st->codecpar->bit_rate;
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

// The processors this process may run on.
int usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    return std::max(1, CPU_COUNT(&set));
}

// What decoding a share of the sound found.
struct SoundShare {
    std::string error;
    std::int64_t samples = 0;
};

// Decodes the sound packets from the `from`-th in the track's index up to the `to`-th (-1: to
// the end). A share after the first seeks to its first packet: AAC packets decode on their own,
// and only the track's start carries samples to skip (the encoder's priming), so the shares'
// samples add up to the whole sound's.
void decodeSoundShare(Input& in, int index, int from, int to, SoundShare& share) {
    AVStream* st = in.ctx->streams[index];
    Decoder audio;
    if (int err = audio.open(st); err < 0) {
        share.error = "the sound cannot be decoded: " + ffmpegReason(err);
        return;
    }
    std::optional<std::int64_t> stop;
    if (to >= 0 && to < avformat_index_get_entries_count(st)) {
        stop = avformat_index_get_entry(st, to)->timestamp;
    }
    if (from > 0) {
        const std::int64_t start = avformat_index_get_entry(st, from)->timestamp;
        if (int err = av_seek_frame(in.ctx, index, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY); err < 0) {
            share.error = "the sound cannot be read: " + ffmpegReason(err);
            return;
        }
    }
    const auto count = [&](const AVFrame& f) { share.samples += f.nb_samples; };
    AVPacket* pkt = av_packet_alloc();
    while (share.error.empty() && av_read_frame(in.ctx, pkt) >= 0) {
        if (pkt->stream_index == index) {
            if (stop && pkt->dts != AV_NOPTS_VALUE && pkt->dts >= *stop) {
                av_packet_unref(pkt);
                break;
            }
            if (int err = audio.decode(pkt, count); err < 0) {
                share.error =
                    "the sound at " + std::to_string(seconds(pkt->pts, st->time_base)) + " s: " + ffmpegReason(err);
            }
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    if (share.error.empty()) {
        if (int err = audio.decode(nullptr, count); err < 0) {
            share.error = "the end of the sound: " + ffmpegReason(err);
        }
    }
}

// Decodes the whole sound: fills error, hasSound and soundSeconds. A long sound is decoded in
// shares side by side, one per processor, each with a reader of its own.
void decodeSound(const std::filesystem::path& file, MovieDecodeReport& report) {
    Input in(file, true);
    if (!in.error.empty()) {
        report.error = "the file cannot be read: " + in.error;
        return;
    }
    const int index = readOnly(in, AVMEDIA_TYPE_AUDIO);
    if (index < 0) {
        return;
    }
    report.hasSound = true;
    // A share is worth its own reader (and header) from about half a minute of sound on.
    constexpr int packetsPerShare = 1500;
    const int packets = avformat_index_get_entries_count(in.ctx->streams[index]);
    const int parts = std::clamp(packets / packetsPerShare, 1, usableProcessors());
    std::vector<SoundShare> shares(static_cast<std::size_t>(parts));
    const auto bound = [&](int part) {
        return part == parts ? -1 : static_cast<int>(std::int64_t{packets} * part / parts);
    };
    std::vector<std::thread> others;
    for (int part = 1; part < parts; ++part) {
        others.emplace_back([&, part] {
            auto& share = shares[static_cast<std::size_t>(part)];
            Input own(file, true);
            const int at = own.error.empty() ? readOnly(own, AVMEDIA_TYPE_AUDIO) : -1;
            if (at < 0) {
                share.error = "the file cannot be read: " + own.error;
                return;
            }
            decodeSoundShare(own, at, bound(part), bound(part + 1), share);
        });
    }
    decodeSoundShare(in, index, 0, bound(1), shares.front());
    for (auto& t : others) {
        t.join();
    }
    std::int64_t samples = 0;
    for (const auto& share : shares) {
        if (report.error.empty()) {
            report.error = share.error;
        }
        samples += share.samples;
    }
    if (const int rate = in.ctx->streams[index]->codecpar->sample_rate; rate > 0) {
        report.soundSeconds = static_cast<double>(samples) / rate;
    }
}

// The picture's reader: places pictures from their packets' times and decodes key frames.
struct PictureReader {
    Input& in;
    int index;
    Decoder video;
    MovieDecodeReport& report;
    bool placed = false; // a picture has been placed

    AVRational base() const { return in.ctx->streams[index]->time_base; }

    // Widens the picture's start and end by the packet's.
    void place(const AVPacket& pkt) {
        const double at = seconds(pkt.pts, base());
        const double end = seconds(pkt.pts + pkt.duration, base());
        report.videoStartSeconds = placed ? std::min(report.videoStartSeconds, at) : at;
        report.videoEndSeconds = placed ? std::max(report.videoEndSeconds, end) : end;
        placed = true;
    }
    // A key frame decodes on its own: decode it, take it out, start afresh. It must give a
    // picture (a damaged one may give none without an error).
    void decodeAlone(const AVPacket& pkt) {
        int pictures = 0;
        const auto count = [&](const AVFrame&) { ++pictures; };
        int err = video.decode(&pkt, count);
        if (err >= 0) {
            err = video.decode(nullptr, count);
        }
        avcodec_flush_buffers(video.ctx);
        const std::string at = "the picture at " + std::to_string(seconds(pkt.pts, base())) + " s: ";
        if (err < 0) {
            report.error = at + ffmpegReason(err);
        } else if (pictures == 0) {
            report.error = at + "the key frame gives no picture";
        }
        report.keyFramesDecoded += pictures;
    }
    // Reads the picture's packets in file order, handing each to `onPacket` until it returns
    // false or the file ends. False when reading failed.
    template <typename OnPacket> bool read(OnPacket onPacket) {
        AVPacket* pkt = av_packet_alloc();
        bool more = true;
        int err = 0;
        while (more && report.error.empty() && (err = av_read_frame(in.ctx, pkt)) >= 0) {
            if (pkt->stream_index == index && pkt->pts != AV_NOPTS_VALUE) {
                more = onPacket(*pkt);
            }
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        if (report.error.empty() && err < 0 && err != AVERROR_EOF) {
            report.error = "the picture cannot be read: " + ffmpegReason(err);
        }
        return report.error.empty();
    }
};

// Without an index: every packet read in turn, the first key frame and the first at or after
// each checkpoint decoded.
void decodePictureInTurn(PictureReader& reader, const std::vector<double>& checkpoints) {
    std::size_t next = 0;
    bool first = true;
    reader.read([&](const AVPacket& pkt) {
        const double at = seconds(pkt.pts, reader.base());
        reader.place(pkt);
        const bool due = next < checkpoints.size() && at >= checkpoints[next] - 1e-6;
        if ((first || due) && (pkt.flags & AV_PKT_FLAG_KEY)) {
            reader.decodeAlone(pkt);
            while (next < checkpoints.size() && checkpoints[next] <= at + 1e-6) {
                ++next;
            }
        }
        first = false;
        return true;
    });
}

// With the file's index (an MP4 has one) only what is needed is read: the first group of
// pictures (up to the second key frame) and the last (from the last key frame), which hold the
// earliest and the latest picture even with reordering, and the key frame due at each
// checkpoint, found in the index.
void decodePictureFromIndex(PictureReader& reader, const std::vector<double>& checkpoints) {
    AVStream* st = reader.in.ctx->streams[reader.index];
    const int entries = avformat_index_get_entries_count(st);
    std::vector<std::int64_t> keys; // key frames' times, in file order
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (e && (e->flags & AVINDEX_KEYFRAME)) {
            keys.push_back(e->timestamp);
        }
    }
    const auto seekTo = [&](std::int64_t key) {
        if (int err = av_seek_frame(reader.in.ctx, reader.index, key, AVSEEK_FLAG_BACKWARD); err < 0) {
            reader.report.error = "the picture cannot be read: " + ffmpegReason(err);
            return false;
        }
        return true;
    };
    // The first group, from the file's start.
    bool first = true;
    std::optional<std::int64_t> decoded; // the latest key frame decoded
    const bool read = reader.read([&](const AVPacket& pkt) {
        if (!first && (pkt.flags & AV_PKT_FLAG_KEY)) {
            return false;
        }
        reader.place(pkt);
        if (first && (pkt.flags & AV_PKT_FLAG_KEY)) {
            reader.decodeAlone(pkt);
            decoded = pkt.dts;
        }
        first = false;
        return true;
    });
    if (!read) {
        return;
    }
    auto from = keys.begin();
    for (double checkpoint : checkpoints) {
        from = std::find_if(from, keys.end(),
                            [&](std::int64_t k) { return seconds(k, st->time_base) >= checkpoint - 1e-6; });
        if (from == keys.end()) {
            break;
        }
        if (decoded == *from) {
            continue;
        }
        if (!seekTo(*from) || !reader.read([&](const AVPacket& pkt) {
                // The index's key frame, decoded even when the packet's own flag (which the
                // demuxer's parser may clear on a damaged picture) says otherwise.
                reader.place(pkt);
                reader.decodeAlone(pkt);
                return false;
            })) {
            return;
        }
        decoded = *from;
    }
    // The last group, to the end.
    if (keys.size() > 1 && seekTo(keys.back())) {
        reader.read([&](const AVPacket& pkt) {
            reader.place(pkt);
            return true;
        });
    }
}

// Places the pictures and decodes the first key frame and the first at or after each
// checkpoint: fills error, hasVideo, the picture's start and end and keyFramesDecoded.
void decodePicture(const std::filesystem::path& file, std::vector<double> checkpoints, MovieDecodeReport& report) {
    Input in(file, true);
    if (!in.error.empty()) {
        report.error = "the file cannot be read: " + in.error;
        return;
    }
    const int index = readOnly(in, AVMEDIA_TYPE_VIDEO);
    if (index < 0) {
        return;
    }
    report.hasVideo = true;
    PictureReader reader{in, index, {}, report};
    if (int err = reader.video.open(in.ctx->streams[index]); err < 0) {
        report.error = "the picture cannot be decoded: " + ffmpegReason(err);
        return;
    }
    std::sort(checkpoints.begin(), checkpoints.end());
    if (avformat_index_get_entries_count(in.ctx->streams[index]) > 0) {
        decodePictureFromIndex(reader, checkpoints);
    } else {
        decodePictureInTurn(reader, checkpoints);
    }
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
