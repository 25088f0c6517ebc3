#include "platform/media/MovieJournal.h"

#include "platform/media/MediaEncoder.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

namespace ov::platform {

namespace {

// The options both the movie and its recovered copy are written with: a movie time scale that
// places a file's sound start to the sample.
AVDictionary* movieOptions() {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movie_timescale", "90000", 0);
    return options;
}

// The journal's times are the movie's plus this much, so that sound stamped before the movie's
// start (the encoder's priming, which the movie's edit list skips) still has a place in it.
constexpr AVRational journalOffset{1, 1}; // seconds
// Says in the journal's header that its times carry the offset above.
constexpr const char* offsetMarkKey = "comment";
constexpr const char* offsetMark = "journal times: movie + 1 s";

std::int64_t offsetIn(AVRational timeBase) { return av_rescale_q(1, journalOffset, timeBase); }

MediaError recoveryError(const std::filesystem::path& journal, const std::string& why) {
    return MediaError{ffmpegErrorDomain, AVERROR_INVALIDDATA, "The interrupted movie could not be recovered.",
                      journal.filename().string() + ": " + why, why};
}

// Where the readable part of a fragmented MP4 ends: after its last fragment (a "moof" and the
// "mdat" after it) that is whole on disk. None without a header ("moov") or a whole fragment.
std::optional<std::uint64_t> wholeFragmentsEnd(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(file, ec);
    if (!in || ec) {
        return std::nullopt;
    }
    auto bigEndian = [](const unsigned char* bytes, int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = value << 8 | bytes[i];
        }
        return value;
    };
    bool header = false;
    bool fragmentOpen = false; // a moof waits for its mdat
    std::optional<std::uint64_t> end;
    for (std::uint64_t at = 0; at + 8 <= size;) {
        unsigned char box[16];
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(box), 8)) {
            break;
        }
        std::uint64_t length = bigEndian(box, 4);
        const std::string type(reinterpret_cast<const char*>(box + 4), 4);
        if (length == 1) {
            if (at + 16 > size || !in.read(reinterpret_cast<char*>(box + 8), 8)) {
                break;
            }
            length = bigEndian(box + 8, 8);
        }
        if (length < 8 || length > size - at) {
            break; // torn (or size 0, "to the end": only ever the last box of a closed file)
        }
        if (type == "moov") {
            header = true;
        } else if (type == "moof") {
            fragmentOpen = true;
        } else if (type == "mdat" && fragmentOpen && header) {
            fragmentOpen = false;
            end = at + length;
        }
        at += length;
    }
    return end;
}

struct JournalInput {
    AVFormatContext* ctx = nullptr;
    ~JournalInput() { avformat_close_input(&ctx); }
};

struct Output {
    AVFormatContext* ctx = nullptr;
    ~Output() {
        if (ctx && ctx->pb) {
            avio_closep(&ctx->pb);
        }
        avformat_free_context(ctx);
    }
};

struct Packets {
    std::vector<AVPacket*> list;
    ~Packets() {
        for (auto* p : list) {
            av_packet_free(&p); // null for a packet left out
        }
    }
};

} // namespace

namespace {

// ".<name><suffix>" beside `file`: a file of ours the user does not see in the folder.
std::filesystem::path hiddenBeside(const std::filesystem::path& file, const char* suffix) {
    std::string name(".");
    name += file.filename().string();
    name += suffix;
    return file.parent_path() / name;
}

} // namespace

std::filesystem::path MovieJournal::pathFor(const std::filesystem::path& movie) {
    return hiddenBeside(movie, ".journal");
}

MovieJournal::MovieJournal(const std::filesystem::path& movie, const AVFormatContext& model)
    : path_(pathFor(movie)), model_(model) {}

MovieJournal::~MovieJournal() {
    if (ctx_ && ctx_->pb) {
        avio_closep(&ctx_->pb);
    }
    avformat_free_context(ctx_);
}

bool MovieJournal::open() {
    if (avformat_alloc_output_context2(&ctx_, nullptr, "mp4", path_.c_str()) < 0 || !ctx_) {
        return false;
    }
    for (unsigned i = 0; i < model_.nb_streams; ++i) {
        const AVStream* from = model_.streams[i];
        AVStream* st = avformat_new_stream(ctx_, nullptr);
        if (!st || avcodec_parameters_copy(st->codecpar, from->codecpar) < 0) {
            return false;
        }
        st->time_base = from->time_base;
    }
    if (avio_open(&ctx_->pb, path_.c_str(), AVIO_FLAG_WRITE) < 0) {
        return false;
    }
    opened_ = true;
    // Each fragment goes to the file as soon as it closes, not when a buffer fills.
    ctx_->flush_packets = 1;
    // Every packet keeps its movie time (plus the offset): left to itself a fragmented muxer moves
    // all tracks by the first packet it gets and starts each track at zero, so a later chunk's
    // sound, which comes first and starts a little after the chunk's first picture, moved that
    // picture before the start, where it took a negative length and the muxer aborted the
    // process. `frag_discont` starts each track's first fragment at its own first time.
    ctx_->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    av_dict_set(&ctx_->metadata, offsetMarkKey, offsetMark, 0);
    AVDictionary* options = movieOptions();
    av_dict_set(&options, "movflags", "empty_moov+default_base_moof+frag_discont", 0);
    av_dict_set_int(&options, "frag_duration",
                    std::chrono::duration_cast<std::chrono::microseconds>(fragmentDuration).count(), 0);
    const int err = avformat_write_header(ctx_, &options);
    av_dict_free(&options);
    return err >= 0;
}

void MovieJournal::create() {
    if (!failed_ && !opened_ && !open()) {
        failed_ = true;
    }
}

void MovieJournal::write(const AVPacket& packet) {
    create();
    if (failed_) {
        return;
    }
    AVPacket* copy = av_packet_clone(&packet);
    if (!copy || copy->stream_index < 0 || static_cast<unsigned>(copy->stream_index) >= ctx_->nb_streams) {
        av_packet_free(&copy);
        return;
    }
    const AVRational base = ctx_->streams[copy->stream_index]->time_base;
    av_packet_rescale_ts(copy, model_.streams[copy->stream_index]->time_base, base);
    const std::int64_t offset = offsetIn(base);
    if (copy->pts != AV_NOPTS_VALUE) {
        copy->pts += offset;
    }
    if (copy->dts != AV_NOPTS_VALUE) {
        copy->dts += offset;
    }
    // A packet more than the offset before the movie's start (none is) has no place in the
    // journal: a fragment's start time cannot be negative.
    if (copy->dts != AV_NOPTS_VALUE && copy->dts < 0) {
        av_packet_free(&copy);
        return;
    }
    if (av_write_frame(ctx_, copy) < 0) {
        failed_ = true;
    }
    av_packet_free(&copy);
}

void MovieJournal::remove() {
    if (ctx_ && ctx_->pb) {
        avio_closep(&ctx_->pb);
    }
    failed_ = true; // nothing more is written
    if (opened_) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
}

Expected<RecoveredMovie, MediaError> recoverMovieJournal(const std::filesystem::path& movie) {
    const auto journal = MovieJournal::pathFor(movie);
    const auto wholeEnd = wholeFragmentsEnd(journal);
    if (!wholeEnd) {
        return recoveryError(journal, "no whole fragment was written");
    }
    RecoveredMovie recovered;
    std::error_code ec;
    if (*wholeEnd < std::filesystem::file_size(journal, ec)) {
        // The fragment being written when the process ended: its data never all reached the disk.
        std::filesystem::resize_file(journal, *wholeEnd, ec);
        if (ec) {
            return recoveryError(journal, "its torn fragment cannot be cut off: " + ec.message());
        }
        recovered.torn = true;
    }

    JournalInput in;
    if (int err = avformat_open_input(&in.ctx, journal.c_str(), av_find_input_format("mp4"), nullptr); err < 0) {
        return recoveryError(journal, makeFFmpegError(err, "cannot open it").detail);
    }
    const int video = av_find_best_stream(in.ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    Packets packets;
    for (;;) {
        AVPacket* pkt = av_packet_alloc();
        if (!pkt || av_read_frame(in.ctx, pkt) < 0 || (pkt->flags & AV_PKT_FLAG_CORRUPT)) {
            av_packet_free(&pkt);
            break;
        }
        packets.list.push_back(pkt);
    }
    // The journal's times are the movie's, less its offset: the sound keeps its place beside the
    // picture, the first file's priming before zero, where the edit list skips it. (A journal
    // without the offset, from before, moved every track to start at zero.)
    const AVDictionaryEntry* mark = av_dict_get(in.ctx->metadata, offsetMarkKey, nullptr, 0);
    const bool moviesTimes = mark && std::string(mark->value) == offsetMark;
    if (moviesTimes) {
        for (auto* p : packets.list) {
            const std::int64_t offset = offsetIn(in.ctx->streams[p->stream_index]->time_base);
            p->pts = p->pts == AV_NOPTS_VALUE ? p->pts : p->pts - offset;
            p->dts = p->dts == AV_NOPTS_VALUE ? p->dts : p->dts - offset;
        }
    }
    // The time line starts with the first picture (a key frame, as every file of a recording
    // does, at its movie's zero); the sound keeps its place beside it.
    std::optional<std::int64_t> origin; // in the video stream's time base, or the first stream's
    AVRational originBase{1, 1};
    for (const auto* p : packets.list) {
        if (video >= 0 ? p->stream_index == video && (p->flags & AV_PKT_FLAG_KEY) : true) {
            origin = video < 0 && moviesTimes ? 0 : p->pts;
            originBase = in.ctx->streams[p->stream_index]->time_base;
            break;
        }
    }
    if (!origin || *origin == AV_NOPTS_VALUE) {
        return recoveryError(journal, "it holds no picture to start with");
    }

    // The time line starts at the first picture; the last picture whose length never reached
    // the disk lasts as long as the one before it; the sound (written ahead of the picture,
    // which waits in the encoder) ends with the last picture, as in every finished file.
    const auto seconds = [&](const AVPacket& p, std::int64_t t) {
        return av_q2d(in.ctx->streams[p.stream_index]->time_base) * static_cast<double>(t);
    };
    bool started = video < 0;
    std::vector<AVPacket*> pictures;
    for (auto*& p : packets.list) {
        const AVRational base = in.ctx->streams[p->stream_index]->time_base;
        const std::int64_t shift = av_rescale_q(*origin, originBase, base);
        p->pts = p->pts == AV_NOPTS_VALUE ? p->pts : p->pts - shift;
        p->dts = p->dts == AV_NOPTS_VALUE ? p->dts : p->dts - shift;
        if (p->stream_index == video) {
            started = started || (p->flags & AV_PKT_FLAG_KEY);
            if (!started) {
                av_packet_free(&p); // a picture that cannot be shown without what came before it
                continue;
            }
            p->flags &= ~AV_PKT_FLAG_DISCARD;
            pictures.push_back(p);
        }
    }
    double end = 0;
    if (!pictures.empty()) {
        const std::int64_t frame = av_rescale_q(1, AVRational{1, 30}, in.ctx->streams[video]->time_base);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            if (pictures[i]->duration <= 0) {
                pictures[i]->duration = i + 1 < pictures.size() ? pictures[i + 1]->pts - pictures[i]->pts
                                        : i > 0                 ? pictures[i - 1]->duration
                                                                : frame;
            }
        }
        end = seconds(*pictures.back(), pictures.back()->pts + pictures.back()->duration);
    }
    recovered.videoFrames = static_cast<int>(pictures.size());
    for (auto*& p : packets.list) {
        if (!p || video < 0 || p->stream_index == video) {
            continue;
        }
        if (p->pts == AV_NOPTS_VALUE || seconds(*p, p->pts) >= end) {
            av_packet_free(&p);
        } else if (seconds(*p, p->pts + p->duration) > end) {
            const AVRational base = in.ctx->streams[p->stream_index]->time_base;
            p->duration = std::max<std::int64_t>(1, static_cast<std::int64_t>(end / av_q2d(base)) - p->pts);
        }
    }
    if (video < 0) {
        for (const auto* p : packets.list) {
            if (p) end = std::max(end, seconds(*p, p->pts + p->duration));
        }
    }

    const auto temporary = hiddenBeside(movie, ".recovering");
    Output out;
    if (avformat_alloc_output_context2(&out.ctx, nullptr, "mp4", temporary.c_str()) < 0 || !out.ctx) {
        return recoveryError(journal, "no MP4 muxer");
    }
    for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
        AVStream* st = avformat_new_stream(out.ctx, nullptr);
        if (!st || avcodec_parameters_copy(st->codecpar, in.ctx->streams[i]->codecpar) < 0) {
            return recoveryError(journal, "its tracks cannot be copied");
        }
        st->codecpar->codec_tag = 0;
        if (st->codecpar->codec_id == AV_CODEC_ID_AAC && st->codecpar->frame_size == 0) {
            st->codecpar->frame_size = 1024; // what the reader leaves out and the writer wants to know
        }
        st->time_base = in.ctx->streams[i]->time_base;
    }
    if (int err = avio_open(&out.ctx->pb, temporary.c_str(), AVIO_FLAG_WRITE); err < 0) {
        return recoveryError(journal, makeFFmpegError(err, "cannot create " + temporary.filename().string()).detail);
    }
    AVDictionary* options = movieOptions();
    int err = avformat_write_header(out.ctx, &options);
    av_dict_free(&options);
    for (auto* p : packets.list) {
        if (err < 0) {
            break;
        }
        if (!p) {
            continue;
        }
        av_packet_rescale_ts(p, in.ctx->streams[p->stream_index]->time_base,
                             out.ctx->streams[p->stream_index]->time_base);
        err = av_interleaved_write_frame(out.ctx, p);
    }
    if (err >= 0) {
        err = av_write_trailer(out.ctx);
    }
    if (out.ctx->pb) {
        avio_closep(&out.ctx->pb);
    }
    if (err < 0 || (video >= 0 && recovered.videoFrames == 0)) {
        std::filesystem::remove(temporary, ec);
        return recoveryError(journal,
                             err < 0 ? makeFFmpegError(err, "cannot write the copy").detail : "it holds no picture");
    }
    std::filesystem::rename(temporary, movie, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return recoveryError(journal, "the copy cannot take the movie's place");
    }
    std::filesystem::remove(journal, ec);
    recovered.seconds = end;
    return recovered;
}

} // namespace ov::platform
