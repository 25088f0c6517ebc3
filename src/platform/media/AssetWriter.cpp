#include "platform/media/AssetWriter.h"

#include "platform/media/MediaEncoder.h"
#include "platform/media/MovieJournal.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <system_error>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

namespace ov::platform {

namespace {

bool isEvenPositive(int v) { return v > 0 && v % 2 == 0; }
int trackOf(MediaType type) { return type == MediaType::video ? 0 : 1; }

} // namespace

// One file's muxer, and where its tracks' packets end.
struct AssetWriter::Muxer {
    AVFormatContext* ctx = nullptr;
    bool fileOpen = false;
    bool created = false;          // this writer made the file: a cancel deletes it
    int streamIndex[2] = {-1, -1}; // video, audio
    AVRational encoderTimeBase[2] = {{1, 1}, {1, 1}};
    std::int64_t end[2] = {0, 0}; // end of the last packet, encoder time base, file time
    // What a crash would leave readable of the file while it is written (see MovieJournal).
    std::unique_ptr<MovieJournal> journal;
    ~Muxer() {
        journal.reset();
        avformat_free_context(ctx);
    }
};

// ---- The encoding pipeline

// The encoders of one recording and the two threads that run them: one converts each captured
// picture as soon as it comes (so the captured frame is let go at once), the other encodes.
// Buffers of both media pass both stages in the order they were appended, and each packet goes
// to the open file whose part of the time line holds it. A file before the latest closes once it
// has its last video frame and the first sound packet past its end has gone to the next file.
//
// Owned by the inputs (and, from a finish until the files it waits for are closed, by itself);
// the files it writes are held here while open. The threads hold it only while they run a job.
class EncodingPipeline final : public std::enable_shared_from_this<EncodingPipeline> {
public:
    EncodingPipeline() = default;
    ~EncodingPipeline();
    EncodingPipeline(const EncodingPipeline&) = delete;
    EncodingPipeline& operator=(const EncodingPipeline&) = delete;

    bool canBind(const AssetWriterInput& input) const;
    void bind(AssetWriterInput& input);

    bool isAccepting() const { return accepting_.load(); }
    bool enqueue(MediaType type, SampleBufferRef buffer);
    int backlog(MediaType type) const { return backlog_[trackOf(type)].load(); }
    int waitingForConversion() const { return unconverted_.load(); }

    void begin(const AssetWriterRef& file, MediaTime sourceTime);
    void finish(const AssetWriterRef& file);
    void cancel(AssetWriter& file);

    // Sound that has not reached the next file this long after its first frame is taken to have
    // stopped (a device that stalled): silence then ends the file before.
    static constexpr std::int64_t soundStallTicks = 2 * VideoEncoder::timescale;
    // Sound packets held back until the picture has gone past them (so that a cut before them
    // is known); beyond this many the oldest go on regardless.
    static constexpr std::size_t maxHeldSoundPackets = 256;

private:
    struct Job {
        enum class Kind { buffer, begin, finish } kind = Kind::buffer;
        MediaType type = MediaType::video;
        SampleBufferRef buffer; // sound, or a picture not yet converted
        FramePtr picture;       // a converted picture
        int conversionError = 0;
        AssetWriterRef file;
        MediaTime time;     // a picture's or a file's start
        MediaTime duration; // a picture's length
    };
    struct Queue {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<Job> jobs;
        bool stop = false;
        // Incoming queue only: finishes on their way, and the pipeline held while there are.
        int finishesQueued = 0;
        std::shared_ptr<EncodingPipeline> keepAlive;

        // Waits for the next job; nothing once the queue is stopped.
        std::optional<Job> pop() {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return stop || !jobs.empty(); });
            if (stop) {
                return std::nullopt;
            }
            Job job = std::move(jobs.front());
            jobs.pop_front();
            return job;
        }
    };
    struct Slot {
        AssetWriterRef file;
        std::int64_t videoOrigin = 0; // video encoder ticks from the recording's start
        std::int64_t audioOrigin = 0; // sound samples from the recording's start
        bool finishRequested = false;
        bool videoDone = false; // the next file's first frame has come out of the encoder
        bool audioDone = false; // a sound packet past this file's end has gone to the next one
    };

    static void convertLoop(std::weak_ptr<EncodingPipeline> weak, std::shared_ptr<Queue> in,
                            std::shared_ptr<Queue> out);
    static void encodeLoop(std::weak_ptr<EncodingPipeline> weak, std::shared_ptr<Queue> in,
                           std::shared_ptr<Queue> incoming);
    bool push(Job job);
    // Stops both stages and drops what waits there; the threads are left to end.
    void stopQueues();
    void joinThreads();
    void process(Job& job);
    void encodeBuffer(Job& job);
    void beginFile(const AssetWriterRef& file, MediaTime sourceTime);
    void finishFile(const AssetWriterRef& file);
    void endRecording();
    int onVideoPacket(AVPacket* pkt);
    int onAudioPacket(AVPacket* pkt);
    void writeHeldVideo();
    void releaseAudio(bool all);
    void routeAudio(AVPacket* pkt);
    std::size_t slotFor(std::int64_t time, MediaType type) const;
    void write(std::size_t slot, AVPacket* pkt, MediaType type);
    void fillStalledSound(std::int64_t videoTime);
    void closeCompletedFiles();
    void failEncoding(const MediaError& error);
    bool awaitsFinish() const;
    PacketSink videoSink() {
        return [this](AVPacket* p) { return onVideoPacket(p); };
    }
    PacketSink audioSink() {
        return [this](AVPacket* p) { return onAudioPacket(p); };
    }

    std::unique_ptr<VideoEncoder> video_;
    std::unique_ptr<AudioEncoder> audio_;
    std::shared_ptr<Queue> incoming_ = std::make_shared<Queue>();
    std::shared_ptr<Queue> converted_ = std::make_shared<Queue>();
    std::thread converter_;
    std::thread encoder_;
    std::atomic<bool> threadStarted_{false};
    std::atomic<bool> accepting_{false};
    std::atomic<int> backlog_[2] = {0, 0};
    std::atomic<int> unconverted_{0}; // captured pictures not yet converted

    // Encoding thread only (or after it has stopped).
    bool started_ = false;
    bool ended_ = false;
    MediaTime sessionStart_;
    std::deque<Slot> slots_;
    std::optional<std::int64_t> pendingCut_;
    std::int64_t lastVideoIn_ = std::numeric_limits<std::int64_t>::min();
    std::optional<std::int64_t> lastVideoEnd_;
    AVPacket* heldVideo_ = av_packet_alloc(); // a frame's packet waits for the next: its length is the step
    bool hasHeldVideo_ = false;
    std::deque<AVPacket*> heldAudio_;
    std::optional<std::int64_t> soundEnd_; // at the end: sound from here on has no picture
};

EncodingPipeline::~EncodingPipeline() {
    stopQueues();
    joinThreads();
    // A recording left without a finish: its files are closed with what they hold.
    while (!slots_.empty()) {
        auto file = std::move(slots_.front().file);
        slots_.pop_front();
        file->close();
    }
    av_packet_free(&heldVideo_);
    for (auto* p : heldAudio_) {
        av_packet_free(&p);
    }
}

bool EncodingPipeline::canBind(const AssetWriterInput& input) const {
    const bool free = input.type_ == MediaType::video ? !video_ : !audio_;
    return free && !threadStarted_.load() && (input.video_ || input.audio_);
}

void EncodingPipeline::bind(AssetWriterInput& input) {
    if (input.type_ == MediaType::video) {
        video_ = std::move(input.video_);
    } else {
        audio_ = std::move(input.audio_);
    }
    input.pipeline_ = shared_from_this();
}

bool EncodingPipeline::push(Job job) {
    {
        std::lock_guard lock(incoming_->mutex);
        if (incoming_->stop) {
            return false;
        }
        if (job.kind == Job::Kind::finish) {
            ++incoming_->finishesQueued;
            incoming_->keepAlive = shared_from_this();
        }
        incoming_->jobs.push_back(std::move(job));
    }
    incoming_->cv.notify_one();
    return true;
}

void EncodingPipeline::stopQueues() {
    int dropped[2] = {0, 0};
    int unconverted = 0;
    for (const auto& queue : {incoming_, converted_}) {
        std::deque<Job> gone; // let go outside the lock
        {
            std::lock_guard lock(queue->mutex);
            queue->stop = true;
            gone.swap(queue->jobs);
        }
        queue->cv.notify_all();
        for (const auto& job : gone) {
            if (job.kind == Job::Kind::buffer) {
                ++dropped[trackOf(job.type)];
                unconverted += job.buffer && job.type == MediaType::video ? 1 : 0;
            }
        }
    }
    backlog_[0].fetch_sub(dropped[0]);
    backlog_[1].fetch_sub(dropped[1]);
    unconverted_.fetch_sub(unconverted);
}

void EncodingPipeline::joinThreads() {
    for (auto* thread : {&converter_, &encoder_}) {
        if (!thread->joinable()) {
            continue;
        }
        if (thread->get_id() == std::this_thread::get_id()) {
            thread->detach(); // the last owner let go during a job; the thread ends after it
        } else {
            thread->join();
        }
    }
}

bool EncodingPipeline::enqueue(MediaType type, SampleBufferRef buffer) {
    if (!accepting_) {
        return false;
    }
    const int counted = type == MediaType::video ? 1 : 0;
    backlog_[trackOf(type)].fetch_add(1);
    unconverted_.fetch_add(counted);
    Job job;
    job.type = type;
    job.buffer = std::move(buffer);
    if (!push(std::move(job))) {
        backlog_[trackOf(type)].fetch_sub(1);
        unconverted_.fetch_sub(counted);
        return false;
    }
    return true;
}

void EncodingPipeline::begin(const AssetWriterRef& file, MediaTime sourceTime) {
    if (!threadStarted_.exchange(true)) {
        accepting_ = true;
        converter_ = std::thread(convertLoop, weak_from_this(), incoming_, converted_);
        encoder_ = std::thread(encodeLoop, weak_from_this(), converted_, incoming_);
    }
    Job job;
    job.kind = Job::Kind::begin;
    job.file = file;
    job.time = sourceTime;
    if (!push(std::move(job))) {
        file->fail(makeFFmpegError(AVERROR_EOF, "The recording has already ended"));
        file->close();
    }
}

void EncodingPipeline::finish(const AssetWriterRef& file) {
    Job job;
    job.kind = Job::Kind::finish;
    job.file = file;
    if (!push(std::move(job))) {
        file->close();
    }
}

void EncodingPipeline::convertLoop(std::weak_ptr<EncodingPipeline> weak, std::shared_ptr<Queue> in,
                                   std::shared_ptr<Queue> out) {
    while (true) {
        std::optional<Job> next = in->pop();
        if (!next) {
            return;
        }
        Job job = std::move(*next);
        if (job.kind == Job::Kind::buffer && job.type == MediaType::video) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            job.time = job.buffer->presentationTimeStamp();
            job.duration = job.buffer->duration();
            if (self->video_) {
                job.conversionError = self->video_->convert(*job.buffer->frame(), job.picture);
            }
            job.buffer.reset(); // the captured frame goes back to its source now
            self->unconverted_.fetch_sub(1);
        }
        {
            std::lock_guard lock(out->mutex);
            if (out->stop) {
                return;
            }
            out->jobs.push_back(std::move(job));
        }
        out->cv.notify_one();
    }
}

void EncodingPipeline::encodeLoop(std::weak_ptr<EncodingPipeline> weak, std::shared_ptr<Queue> in,
                                  std::shared_ptr<Queue> incoming) {
    while (true) {
        std::optional<Job> next = in->pop();
        if (!next) {
            return;
        }
        Job job = std::move(*next);
        std::shared_ptr<EncodingPipeline> released; // let go after `self`, outside the lock
        {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            self->process(job);
            bool ended = false;
            {
                std::lock_guard lock(incoming->mutex);
                if (job.kind == Job::Kind::finish) {
                    --incoming->finishesQueued;
                }
                ended = self->ended_;
                if (ended || (incoming->finishesQueued == 0 && !self->awaitsFinish())) {
                    released = std::move(incoming->keepAlive);
                }
            }
            if (ended) {
                self->stopQueues(); // nothing more to encode: both threads end
            }
        }
        job = {};
    }
}

bool EncodingPipeline::awaitsFinish() const {
    return std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.finishRequested; });
}

void EncodingPipeline::process(Job& job) {
    switch (job.kind) {
    case Job::Kind::buffer:
        if (started_ && !ended_) {
            encodeBuffer(job);
        }
        backlog_[trackOf(job.type)].fetch_sub(1);
        break;
    case Job::Kind::begin:
        beginFile(job.file, job.time);
        break;
    case Job::Kind::finish:
        finishFile(job.file);
        break;
    }
    closeCompletedFiles();
}

void EncodingPipeline::encodeBuffer(Job& job) {
    if (job.type == MediaType::video && video_) {
        if (job.conversionError < 0) {
            failEncoding(makeFFmpegError(job.conversionError, "Cannot convert a video frame"));
            return;
        }
        const MediaTime rel = job.time - sessionStart_;
        if (!rel.isValid()) {
            return;
        }
        const std::int64_t ticks = rel.convertScale(VideoEncoder::timescale).value;
        if (ticks < 0) {
            return; // before the recording's start
        }
        bool key = false;
        if (pendingCut_ && ticks >= *pendingCut_) {
            key = true; // the first frame of the next file
            pendingCut_.reset();
        }
        lastVideoIn_ = std::max(lastVideoIn_, ticks);
        const MediaTime d = job.duration;
        const std::int64_t duration =
            d.isValid() && d.value > 0 ? d.convertScale(VideoEncoder::timescale).value : std::int64_t{0};
        if (int err = video_->encode(std::move(job.picture), ticks, duration, key, videoSink()); err < 0) {
            failEncoding(makeFFmpegError(err, "Cannot encode a video frame"));
            return;
        }
        releaseAudio(false);
    } else if (job.type == MediaType::audio && audio_) {
        const MediaTime rel = job.buffer->presentationTimeStamp() - sessionStart_;
        const std::int64_t position = rel.isValid() ? rel.convertScale(audio_->sampleRate()).value : audio_->position();
        if (int err = audio_->encode(*job.buffer->frame(), position, audioSink()); err < 0) {
            failEncoding(makeFFmpegError(err, "Cannot encode sound"));
        }
    }
}

void EncodingPipeline::beginFile(const AssetWriterRef& file, MediaTime sourceTime) {
    if (ended_) {
        file->fail(makeFFmpegError(AVERROR_EOF, "The recording has already ended"));
        file->close();
        return;
    }
    if (!started_) {
        started_ = true;
        sessionStart_ = sourceTime;
        slots_.push_back(Slot{file, 0, 0});
        return;
    }
    const MediaTime rel = sourceTime - sessionStart_;
    Slot slot{file, rel.isValid() ? rel.convertScale(VideoEncoder::timescale).value : 0, 0};
    if (audio_) {
        slot.audioOrigin = av_rescale(slot.videoOrigin, audio_->sampleRate(), VideoEncoder::timescale);
    }
    slots_.push_back(std::move(slot));
    if (video_) {
        pendingCut_ = slots_.back().videoOrigin;
    }
}

void EncodingPipeline::finishFile(const AssetWriterRef& file) {
    auto it = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.file == file; });
    if (it == slots_.end()) {
        file->close(); // already closed, or never part of the time line
    } else if (std::next(it) == slots_.end()) {
        endRecording();
    } else {
        it->finishRequested = true;
    }
}

void EncodingPipeline::endRecording() {
    if (ended_) {
        return;
    }
    accepting_ = false;
    if (video_) {
        if (int err = video_->flush(videoSink()); err < 0) {
            failEncoding(makeFFmpegError(err, "Cannot flush the video encoder"));
            return;
        }
        writeHeldVideo();
    }
    ended_ = true;
    if (audio_) {
        // The sound ends with the last frame: no track outlasts the picture, and the joined
        // copy's sound is as long as its time line.
        if (video_ && lastVideoEnd_) {
            soundEnd_ = av_rescale(*lastVideoEnd_, audio_->sampleRate(), VideoEncoder::timescale);
        }
        if (int err = audio_->finish(soundEnd_, audioSink()); err < 0) {
            releaseAudio(true);
            failEncoding(makeFFmpegError(err, "Cannot flush the sound encoder"));
            return;
        }
        releaseAudio(true);
    }
}

int EncodingPipeline::onVideoPacket(AVPacket* pkt) {
    if (hasHeldVideo_) {
        if (pkt->pts > heldVideo_->pts) {
            heldVideo_->duration = pkt->pts - heldVideo_->pts; // up to the next frame, without a gap
        }
        writeHeldVideo();
    }
    av_packet_move_ref(heldVideo_, pkt);
    hasHeldVideo_ = true;
    const std::int64_t t = heldVideo_->pts;
    for (std::size_t i = 0; i + 1 < slots_.size(); ++i) {
        if (slots_[i + 1].videoOrigin <= t) {
            slots_[i].videoDone = true;
        }
    }
    fillStalledSound(t);
    return 0;
}

void EncodingPipeline::writeHeldVideo() {
    if (!hasHeldVideo_) {
        return;
    }
    hasHeldVideo_ = false;
    write(slotFor(heldVideo_->pts, MediaType::video), heldVideo_, MediaType::video);
    av_packet_unref(heldVideo_);
}

int EncodingPipeline::onAudioPacket(AVPacket* pkt) {
    AVPacket* copy = av_packet_alloc();
    if (!copy) {
        return AVERROR(ENOMEM);
    }
    av_packet_move_ref(copy, pkt);
    heldAudio_.push_back(copy);
    releaseAudio(false);
    return 0;
}

void EncodingPipeline::releaseAudio(bool all) {
    while (!heldAudio_.empty()) {
        AVPacket* p = heldAudio_.front();
        if (!all && video_ && !ended_ && heldAudio_.size() <= maxHeldSoundPackets) {
            const std::int64_t t = av_rescale(p->pts, VideoEncoder::timescale, audio_->sampleRate());
            if (t > lastVideoIn_) {
                break; // a frame not yet encoded may still start a file before it
            }
        }
        heldAudio_.pop_front();
        routeAudio(p);
        av_packet_free(&p);
    }
}

void EncodingPipeline::routeAudio(AVPacket* pkt) {
    if (soundEnd_ && pkt->pts >= *soundEnd_) {
        return;
    }
    const std::int64_t t = pkt->pts;
    write(slotFor(t, MediaType::audio), pkt, MediaType::audio);
    for (std::size_t i = 0; i + 1 < slots_.size(); ++i) {
        if (slots_[i + 1].audioOrigin <= t) {
            slots_[i].audioDone = true;
        }
    }
}

std::size_t EncodingPipeline::slotFor(std::int64_t time, MediaType type) const {
    std::size_t found = 0;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const std::int64_t origin = type == MediaType::video ? slots_[i].videoOrigin : slots_[i].audioOrigin;
        if (origin <= time) {
            found = i;
        }
    }
    return found;
}

void EncodingPipeline::write(std::size_t index, AVPacket* pkt, MediaType type) {
    if (index >= slots_.size()) {
        return;
    }
    const Slot& slot = slots_[index];
    AssetWriter& file = *slot.file;
    auto& m = *file.muxer_;
    const int track = trackOf(type);
    if (file.status() != AssetWriter::Status::writing || m.streamIndex[track] < 0) {
        return;
    }
    const std::int64_t origin = type == MediaType::video ? slot.videoOrigin : slot.audioOrigin;
    pkt->pts -= origin;
    if (pkt->dts != AV_NOPTS_VALUE) {
        pkt->dts -= origin;
    }
    const std::int64_t end = pkt->pts + pkt->duration;
    if (type == MediaType::video) {
        lastVideoEnd_ = origin + end;
    }
    AVStream* st = m.ctx->streams[m.streamIndex[track]];
    pkt->stream_index = st->index;
    av_packet_rescale_ts(pkt, m.encoderTimeBase[track], st->time_base);
    if (m.journal) {
        m.journal->write(*pkt);
    }
    const int err = av_write_frame(m.ctx, pkt);
    file.bytesWritten_ = static_cast<std::uint64_t>(avio_tell(m.ctx->pb));
    if (err < 0) {
        file.fail(makeFFmpegError(err, "Cannot write " + file.path_.filename().string()));
        return;
    }
    m.end[track] = std::max(m.end[track], end);
}

void EncodingPipeline::fillStalledSound(std::int64_t videoTime) {
    if (!audio_ || ended_) {
        return;
    }
    for (std::size_t i = 0; i + 1 < slots_.size(); ++i) {
        const Slot& next = slots_[i + 1];
        if (slots_[i].audioDone || videoTime - next.videoOrigin < soundStallTicks) {
            continue;
        }
        if (int err = audio_->fillTo(next.audioOrigin + 2 * audio_->frameSize(), audioSink()); err < 0) {
            failEncoding(makeFFmpegError(err, "Cannot encode sound"));
        }
        return;
    }
}

void EncodingPipeline::closeCompletedFiles() {
    while (!slots_.empty()) {
        Slot& s = slots_.front();
        if (!ended_) {
            if (slots_.size() == 1) {
                break; // the latest file closes with the recording
            }
            const auto& m = *s.file->muxer_;
            const bool videoOk = !video_ || m.streamIndex[0] < 0 || s.videoDone;
            const bool audioOk = !audio_ || m.streamIndex[1] < 0 || s.audioDone;
            if (!s.finishRequested || !videoOk || !audioOk) {
                break;
            }
        }
        auto file = std::move(s.file);
        slots_.pop_front();
        file->close();
    }
}

void EncodingPipeline::failEncoding(const MediaError& error) {
    // An encoder that fails ends the recording: the files before the latest keep what they
    // hold and close as usual; the latest fails.
    ended_ = true;
    accepting_ = false;
    while (!slots_.empty()) {
        auto file = std::move(slots_.front().file);
        const bool latest = slots_.size() == 1;
        slots_.pop_front();
        if (latest) {
            file->fail(error);
        }
        file->close();
    }
}

void EncodingPipeline::cancel(AssetWriter& file) {
    stopQueues();
    accepting_ = false;
    joinThreads();
    ended_ = true;
    auto keep = shared_from_this(); // the last reference may go with a completion below
    while (!slots_.empty()) {
        auto open = std::move(slots_.front().file);
        slots_.pop_front();
        if (open.get() != &file) {
            open->close(); // an earlier file still closing keeps what it holds
        }
    }
    file.discard();
    std::shared_ptr<EncodingPipeline> released;
    {
        std::lock_guard lock(incoming_->mutex);
        released = std::move(incoming_->keepAlive);
    }
}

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
    input->codec_ = (*encoder)->context();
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

bool AssetWriterInput::isReadyForMoreMediaData() const {
    if (!pipeline_ || finished_ || !pipeline_->isAccepting()) {
        return false;
    }
    return type_ == MediaType::audio || (pipeline_->backlog(type_) < videoBacklogLimit &&
                                         pipeline_->waitingForConversion() < conversionBacklogLimit);
}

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
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        if (av_log_get_level() == AV_LOG_INFO) { // the encoders' statistics are not for the user's log
            av_log_set_level(AV_LOG_ERROR);
        }
    });
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_directory(path.parent_path().empty() ? "." : path.parent_path(), ec)) {
        return MediaError{ffmpegErrorDomain, AVERROR(ENOENT), "The movie file could not be created.",
                          "No folder for " + path.string(), ""};
    }
    std::shared_ptr<AssetWriter> writer(new AssetWriter(path));
    int err = avformat_alloc_output_context2(&writer->muxer_->ctx, nullptr, "mp4", path.c_str());
    if (err < 0 || !writer->muxer_->ctx) {
        return makeFFmpegError(err < 0 ? err : AVERROR(ENOMEM), "Cannot create the MP4 muxer");
    }
    return writer;
}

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

std::shared_ptr<EncodingPipeline> AssetWriter::pipeline() const { return pipeline_.lock(); }

bool AssetWriter::canApply(const VideoSettings& s) const {
    return status() == Status::unknown && s.codec == videoCodecH264 && isEvenPositive(s.width & ~1) &&
           isEvenPositive(s.height & ~1) && s.averageBitRate >= 0;
}

bool AssetWriter::canApply(const AudioSettings& s) const {
    return status() == Status::unknown && s.formatID == audioFormatMPEG4AAC && s.numberOfChannels >= 1 &&
           s.numberOfChannels <= 8 && s.sampleRate >= 8000 && s.sampleRate <= 96000 && s.encoderBitRate >= 0;
}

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
    muxer_->encoderTimeBase[track] = codec->time_base;
    pipeline_ = p;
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
        // A file after the first may start its sound a fraction of a packet after its first
        // frame; the movie's time scale places that start to the sample, not to the millisecond.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movie_timescale", "90000", 0);
        err = avformat_write_header(ctx, &options);
        av_dict_free(&options);
    }
    if (err < 0) {
        fail(makeFFmpegError(err, "Cannot start " + path_.filename().string()));
        discard();
        return false;
    }
    muxer_->journal = std::make_unique<MovieJournal>(path_, *ctx);
    bytesWritten_ = static_cast<std::uint64_t>(avio_tell(ctx->pb));
    std::lock_guard lock(mutex_);
    status_ = Status::writing;
    return true;
}

void AssetWriter::startSession(MediaTime sourceTime) {
    auto p = pipeline();
    {
        std::lock_guard lock(mutex_);
        if (!p || status_ != Status::writing || attached_) {
            return;
        }
        attached_ = true;
    }
    p->begin(shared_from_this(), sourceTime);
}

void AssetWriter::fail(MediaError error) {
    std::lock_guard lock(mutex_);
    if (status_ == Status::unknown || status_ == Status::writing) {
        status_ = Status::failed;
        error_ = std::move(error);
    }
}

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
    if (status() == Status::writing && muxer_->fileOpen) {
        const int err = av_write_trailer(muxer_->ctx);
        bytesWritten_ = static_cast<std::uint64_t>(avio_tell(muxer_->ctx->pb));
        if (err < 0) {
            fail(makeFFmpegError(err, "Cannot finish " + path_.filename().string()));
        }
    }
    // Closed (or failed, which its owner hears of): no crash can interrupt this file any more.
    if (muxer_->journal) {
        muxer_->journal->remove();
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
            duration_ = MediaTime(muxer_->end[track], muxer_->encoderTimeBase[track].den);
        }
        completion = std::move(completion_);
    }
    if (completion) {
        completion();
    }
}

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

int AssetWriter::pendingBufferCount() const {
    auto p = pipeline();
    return p ? p->backlog(MediaType::video) + p->backlog(MediaType::audio) : 0;
}

} // namespace ov::platform
