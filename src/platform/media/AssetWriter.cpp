/*
 * Writes encoded video and sound into an MP4 file, with a journal beside it for recovery after a
 * crash. Inputs own the encoders until add() binds them to an EncodingPipeline, which several
 * writers can share so that one recording spans several files. The order is make(), add() for each
 * track, startWriting(), startSession(), then finishWriting() or cancelWriting(); tracks are
 * refused once writing has started. Samples go from an input's append() into the pipeline, and
 * close() or discard() ends the file. mutex_ guards status, error, completion and attachment,
 * while muxer state is also used without it.
 */
#include "platform/media/AssetWriter.h"

#include "platform/media/EncodingPipeline.h"
#include "platform/media/FFmpegLog.h"

#include <algorithm>
#include <cstring>
#include <system_error>

extern "C" {
#include <libavutil/log.h>
}

namespace ov::platform {

namespace {

bool isEvenPositive(int v) { return v > 0 && v % 2 == 0; }

} // namespace

// ---- AssetWriterInput

AssetWriterInput::AssetWriterInput(MediaType type) : type_(type) {}

AssetWriterInput::~AssetWriterInput() = default;

Expected<std::shared_ptr<AssetWriterInput>, MediaError> AssetWriterInput::makeVideo(const VideoSettings& settings) {
    if (settings.codec != videoCodecH264) {
        return makeFFmpegError(AVERROR_ENCODER_NOT_FOUND, "No encoder for the video codec \"" + settings.codec + "\"");
    }
    auto encoder = VideoEncoder::make(settings);
    if (!encoder) {
        return *encoder.error();
    }
    std::shared_ptr<AssetWriterInput> input(new AssetWriterInput(MediaType::video));
    // Taken before the encoder is moved out below. add() later reads the stream parameters through
    // this pointer, which does not own the context.
    input->codec_ = (*encoder)->context();
    input->videoBacklogLimit_ = videoBacklogLimitFor(settings.width, settings.height);
    input->video_ = std::move(*encoder);
    return input;
}

Expected<std::shared_ptr<AssetWriterInput>, MediaError> AssetWriterInput::makeAudio(const AudioSettings& settings) {
    if (settings.formatID != audioFormatMPEG4AAC) {
        return makeFFmpegError(AVERROR_ENCODER_NOT_FOUND,
                               "No encoder for the sound format \"" + settings.formatID + "\"");
    }
    auto encoder = AudioEncoder::make(settings);
    if (!encoder) {
        return *encoder.error();
    }
    std::shared_ptr<AssetWriterInput> input(new AssetWriterInput(MediaType::audio));
    input->codec_ = (*encoder)->context();
    input->audio_ = std::move(*encoder);
    return input;
}

// Turns a memory budget into a number of pictures at one and a half bytes per pixel, with odd
// sides rounded down: 1920 by 1080 takes 3,110,400 bytes each. The floor of 1 avoids dividing by
// zero for sides below 2, and the clamp bounds the result for tiny and huge pictures.
int AssetWriterInput::videoBacklogLimitFor(int width, int height) {
    const long long pictureBytes = std::max(1LL, static_cast<long long>(width & ~1) * (height & ~1) * 3 / 2);
    return static_cast<int>(std::clamp(videoBacklogBytes / pictureBytes, static_cast<long long>(minVideoBacklog),
                                       static_cast<long long>(maxVideoBacklog)));
}

// Answers false until add() has bound the input to a pipeline, and after markAsFinished(). Video
// is held back by both its backlog and the pictures awaiting conversion; sound has no limit here.
bool AssetWriterInput::isReadyForMoreMediaData() const {
    if (!pipeline_ || finished_ || !pipeline_->isAccepting()) {
        return false;
    }
    return type_ == MediaType::audio || (pipeline_->backlog(type_) < videoBacklogLimit_ &&
                                         pipeline_->waitingForConversion() < conversionBacklogLimit);
}

// A false answer means the buffer was not queued: it is null, of the other media type, or came
// while the input was not ready.
bool AssetWriterInput::append(const SampleBufferRef& buffer) {
    if (!buffer || buffer->mediaType() != type_ || !isReadyForMoreMediaData()) {
        return false;
    }
    return pipeline_->enqueue(type_, buffer);
}

void AssetWriterInput::markAsFinished() { finished_ = true; }

int AssetWriterInput::backlog() const { return pipeline_ ? pipeline_->backlog(type_) : 0; }

int AssetWriterInput::waitingForConversion() const {
    return pipeline_ && type_ == MediaType::video ? pipeline_->waitingForConversion() : 0;
}

// ---- AssetWriter

AssetWriter::AssetWriter(std::filesystem::path path) : path_(std::move(path)), muxer_(std::make_unique<Muxer>()) {}

Expected<std::shared_ptr<AssetWriter>, MediaError> AssetWriter::make(const std::filesystem::path& path) {
    routeFFmpegLog(); // the encoders' statistics are not for the user's terminal
    std::error_code ec;
    // A bare name such as "movie.mp4" has an empty parent, so the current folder is checked
    // instead. The file itself is not opened until startWriting().
    if (path.empty() || !std::filesystem::is_directory(path.parent_path().empty() ? "." : path.parent_path(), ec)) {
        return MediaError{ffmpegErrorDomain, AVERROR(ENOENT), "The movie file could not be created.",
                          "No folder for " + path.string(), std::strerror(ENOENT)};
    }
    std::shared_ptr<AssetWriter> writer(new AssetWriter(path));
    int err = avformat_alloc_output_context2(&writer->muxer_->ctx, nullptr, "mp4", path.c_str());
    if (err < 0 || !writer->muxer_->ctx) {
        return makeFFmpegError(err < 0 ? err : AVERROR(ENOMEM), "Cannot create the MP4 muxer");
    }
    return writer;
}

// Only releases the file handle: no trailer is written and the file stays on disk.
AssetWriter::~AssetWriter() {
    if (muxer_->fileOpen) {
        avio_closep(&muxer_->ctx->pb);
    }
}

AssetWriter::Status AssetWriter::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<MediaError> AssetWriter::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// The writer holds the pipeline weakly, so this is null before the first add() and again once its
// last owner has let go.
std::shared_ptr<EncodingPipeline> AssetWriter::pipeline() const { return pipeline_.lock(); }

// Odd sides are judged after rounding down: 1921 counts as 1920 and passes, while 1 becomes 0 and
// is refused.
bool AssetWriter::canApply(const VideoSettings& s) const {
    return status() == Status::unknown && s.codec == videoCodecH264 && isEvenPositive(s.width & ~1) &&
           isEvenPositive(s.height & ~1) && s.averageBitRate >= 0;
}

bool AssetWriter::canApply(const AudioSettings& s) const {
    return status() == Status::unknown && s.formatID == audioFormatMPEG4AAC && s.numberOfChannels >= 1 &&
           s.numberOfChannels <= 8 && s.sampleRate >= 8000 && s.sampleRate <= 96000 && s.encoderBitRate >= 0;
}

// A file takes one track of each media type, and only before writing starts. Tracks of one file
// must share a pipeline, because their samples are timed and written together.
bool AssetWriter::canAdd(const AssetWriterInputRef& input) const {
    if (!input || !input->codec_ || status() != Status::unknown || muxer_->streamIndex[trackOf(input->type_)] >= 0) {
        return false;
    }
    auto mine = pipeline();
    if (input->pipeline_) { // already part of a recording: this file must be of the same one
        return !mine || mine == input->pipeline_;
    }
    return !mine || mine->canBind(*input);
}

void AssetWriter::add(const AssetWriterInputRef& input) {
    if (!canAdd(input)) {
        return;
    }
    // An input already in a recording brings its pipeline along, which is how a following file
    // joins it. Otherwise the writer's own pipeline is used, or a new one for the first track.
    auto p = input->pipeline_ ? input->pipeline_ : pipeline();
    if (!p) {
        p = std::make_shared<EncodingPipeline>();
    }
    const auto* codec = static_cast<const AVCodecContext*>(input->codec_);
    AVStream* st = avformat_new_stream(muxer_->ctx, nullptr);
    if (!st || avcodec_parameters_from_context(st->codecpar, codec) < 0) {
        return;
    }
    st->time_base = codec->time_base;
    if (!input->pipeline_) {
        p->bind(*input);
    }
    const int track = trackOf(input->type_);
    muxer_->streamIndex[track] = st->index;
    // The muxer may replace the stream's time base when it writes the header, so the encoder's own
    // is kept for reading packet times and the duration.
    muxer_->encoderTimeBase[track] = codec->time_base;
    pipeline_ = p;
}

bool AssetWriter::startWriting() {
    if (status() != Status::unknown) {
        return false;
    }
    AVFormatContext* ctx = muxer_->ctx;
    // Without a track the error is set up front, which skips opening the file and goes straight to
    // the failure path.
    int err = ctx->nb_streams == 0 ? AVERROR(EINVAL) : 0;
    if (err == 0) {
        err = avio_open(&ctx->pb, path_.c_str(), AVIO_FLAG_WRITE);
        muxer_->fileOpen = err >= 0;
        // Unlike fileOpen, this stays set after the file is closed, so discard() knows there is a
        // file to delete. If opening failed, whatever lies at the path is left alone.
        muxer_->created = muxer_->fileOpen;
    }
    if (err >= 0) {
        // A file after the first may start its sound a fraction of a packet after its first
        // frame; the movie's time scale places that start to the sample, not to the millisecond.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movie_timescale", "90000", 0);
        err = avformat_write_header(ctx, &options);
        // avformat_write_header leaves the options it did not use in the dictionary, so it is
        // freed on success and failure alike.
        av_dict_free(&options);
    }
    if (err < 0) {
        // fail() must come first: discard() keeps a failed status but would turn any earlier one
        // into cancelled, and the error would be lost.
        fail(makeFFmpegError(err, "Cannot start " + path_.filename().string()));
        discard();
        return false;
    }
    muxer_->journal = std::make_unique<MovieJournal>(path_, *ctx);
    muxer_->journal->create();
    bytesWritten_ = static_cast<std::uint64_t>(avio_tell(ctx->pb));
    // Set last, so a writer seen as writing already has its header and journal.
    std::lock_guard lock(mutex_);
    status_ = Status::writing;
    return true;
}

void AssetWriter::startEncoding() {
    if (auto p = pipeline()) {
        p->start();
    }
}

void AssetWriter::startSession(MediaTime sourceTime) {
    auto p = pipeline();
    {
        std::lock_guard lock(mutex_);
        if (!p || status_ != Status::writing || attached_) {
            return;
        }
        // Claimed under the lock so that a second call cannot attach the writer twice. begin()
        // then runs with the lock released, leaving the pipeline free to use methods such as
        // status() that take it.
        attached_ = true;
    }
    p->begin(shared_from_this(), sourceTime);
}

// The first error wins, and a completed or cancelled writer never becomes failed.
void AssetWriter::fail(MediaError error) {
    std::lock_guard lock(mutex_);
    if (status_ == Status::unknown || status_ == Status::writing) {
        status_ = Status::failed;
        error_ = std::move(error);
    }
}

// Takes effect once: a repeated call, or one after cancellation, returns without running its
// completion.
void AssetWriter::finishWriting(std::function<void()> completion) {
    std::shared_ptr<EncodingPipeline> p;
    {
        std::lock_guard lock(mutex_);
        if (finishing_ || status_ == Status::cancelled) {
            return;
        }
        finishing_ = true;
        if (attached_) {
            p = pipeline_.lock();
        }
        if (p) {
            // Stored before the pipeline is told to finish, so that close() finds it there, on
            // whatever thread it runs.
            completion_ = std::move(completion);
            completion = nullptr;
        }
    }
    if (p) {
        p->finish(shared_from_this());
        return;
    }
    close(); // not part of a recording's time line: nothing to wait for
    if (completion) {
        completion();
    }
}

void AssetWriter::close() {
    // A trailer may only follow a header that was written, which the writing status proves.
    if (status() == Status::writing && muxer_->fileOpen) {
        const int err = av_write_trailer(muxer_->ctx);
        bytesWritten_ = static_cast<std::uint64_t>(avio_tell(muxer_->ctx->pb));
        if (err < 0) {
            fail(makeFFmpegError(err, "Cannot finish " + path_.filename().string()));
        }
    }
    // Closed: no crash can interrupt this file any more. A file that failed after it took
    // packets (its disk filled) has no index and plays nowhere; its journal, closed as it is,
    // keeps what reached the disk for its owner to recover as after a crash.
    if (muxer_->journal) {
        // Read after the trailer attempt, since a failed trailer also makes the writer failed. An
        // end above zero on either track shows that packets arrived.
        if (status() == Status::failed && (muxer_->end[0] > 0 || muxer_->end[1] > 0)) {
            muxer_->journal.reset();
        } else {
            muxer_->journal->remove();
        }
    }
    if (muxer_->fileOpen) {
        avio_closep(&muxer_->ctx->pb);
        muxer_->fileOpen = false;
    }
    std::function<void()> completion;
    {
        std::lock_guard lock(mutex_);
        if (status_ == Status::writing) {
            status_ = Status::completed;
        }
        attached_ = false;
        const bool hasVideo = muxer_->streamIndex[0] >= 0;
        const int track = hasVideo ? 0 : 1;
        if (muxer_->streamIndex[track] >= 0) {
            // The end is counted in encoder ticks: with a time base of 1/48000, 96000 is two
            // seconds. Video sets the duration when present, sound otherwise.
            duration_ = MediaTime(muxer_->end[track], muxer_->encoderTimeBase[track].den);
        }
        // Moved out under the lock and called after it is released, so the completion can query
        // this writer without deadlocking.
        completion = std::move(completion_);
    }
    if (completion) {
        completion();
    }
}

// Ends the file without a trailer and deletes it along with its journal. The stored completion is
// dropped without being called.
void AssetWriter::discard() {
    // The completion often holds this writer, so it goes last, after every use of the members.
    std::function<void()> abandoned;
    {
        std::lock_guard lock(mutex_);
        if (status_ != Status::completed && status_ != Status::failed) {
            status_ = Status::cancelled;
        }
        attached_ = false;
        abandoned = std::move(completion_);
    }
    if (muxer_->journal) {
        muxer_->journal->remove();
    }
    if (muxer_->fileOpen) {
        avio_closep(&muxer_->ctx->pb);
        muxer_->fileOpen = false;
    }
    if (muxer_->created) {
        muxer_->created = false;
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
}

void AssetWriter::cancelWriting() {
    std::shared_ptr<EncodingPipeline> p;
    {
        std::lock_guard lock(mutex_);
        if (status_ == Status::completed || status_ == Status::cancelled) {
            return;
        }
        // An attached writer is cancelled through its pipeline, which may still be using it;
        // otherwise it is discarded here. A failed writer also gets this far, and discard()
        // removes its file but keeps the failed status.
        if (attached_) {
            p = pipeline_.lock();
        }
    }
    if (p) {
        p->cancel(*this);
    } else {
        discard();
    }
}

MediaTime AssetWriter::duration() const {
    std::lock_guard lock(mutex_);
    return duration_;
}

// Counts what waits in the whole pipeline, so writers sharing one report the same number.
int AssetWriter::pendingBufferCount() const {
    auto p = pipeline();
    return p ? p->backlog(MediaType::video) + p->backlog(MediaType::audio) : 0;
}

} // namespace ov::platform
