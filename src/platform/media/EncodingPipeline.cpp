/*
 * Carries each buffer through two queues and two threads: push fills incoming_, convertLoop turns
 * pictures into encoder input and passes the jobs to converted_, and encodeLoop hands them to
 * process. Begin and finish are jobs in the same queues, so each takes effect at its place among
 * the buffers. Encoders are bound before start, because the threads read video_ and audio_ without
 * a lock. The slots and held packets belong to the encoding thread; cancel and the destructor stop
 * and join the threads before touching them.
 */
#include "platform/media/EncodingPipeline.h"

#include <algorithm>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace ov::platform {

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

// An input fits while its medium has no encoder here and the threads have not started. bind moves
// the encoder out of the input, so the same input cannot be bound twice.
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

// Stop is tested under the lock with which stopQueues sets it, so a job is either refused here or
// queued where stopQueues will find it.
bool EncodingPipeline::push(Job job) {
    {
        std::lock_guard lock(incoming_->mutex);
        if (incoming_->stop) {
            return false;
        }
        if (job.kind == Job::Kind::finish) {
            ++incoming_->finishesQueued;
            // The pipeline now owns itself through its own queue, so the inputs may let go before
            // the file is finished. encodeLoop or cancel breaks this cycle.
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
                // A converted picture has no buffer left and counts only in the backlog. With 3
                // pictures in incoming_ and 2 in converted_, the backlog falls by 5 and
                // unconverted_ by 3.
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
    // Counted before the push, since the threads may take the job and count it off before push
    // returns; a refused job is taken back below.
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

void EncodingPipeline::start() {
    if (!threadStarted_.exchange(true)) {
        accepting_ = true;
        // The threads get a weak reference and their own shares of the queues: they do not keep
        // the pipeline alive, and can still reach the queues after it is gone.
        converter_ = std::thread(convertLoop, weak_from_this(), incoming_, converted_);
        encoder_ = std::thread(encodeLoop, weak_from_this(), converted_, incoming_);
    }
}

void EncodingPipeline::begin(const AssetWriterRef& file, MediaTime sourceTime) {
    start();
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
            // The times are copied because encodeBuffer needs them after the captured buffer has
            // been let go. Sound keeps its buffer and is timed from it there.
            job.time = job.buffer->presentationTimeStamp();
            job.duration = job.buffer->duration();
            if (self->video_) {
                // An error travels with the job, since ending the recording touches the slots,
                // which belong to the encoding thread.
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
                // A finish may be handled while its file still waits for late packets, so an empty
                // count is not enough: no open slot may be waiting either. The reference is moved
                // out, not reset, because the destructor locks this same mutex.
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
        // Buffers ahead of the first begin or after the end are discarded, but still leave the
        // backlog.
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
        // The next file must open on a key frame to be decodable by itself. With a cut at tick
        // 6000, a frame at 5980 passes as usual, one at 6020 is forced to be a key frame and
        // clears the cut, and one at 6040 is ordinary again.
        if (pendingCut_ && ticks >= *pendingCut_) {
            key = true; // the first frame of the next file
            pendingCut_.reset();
        }
        lastVideoIn_ = std::max(lastVideoIn_, ticks);
        const MediaTime d = job.duration;
        // An unknown length goes in as 0; onVideoPacket sets the step when a later packet follows.
        const std::int64_t duration =
            d.isValid() && d.value > 0 ? d.convertScale(VideoEncoder::timescale).value : std::int64_t{0};
        if (int err = video_->encode(std::move(job.picture), ticks, duration, key, videoSink()); err < 0) {
            failEncoding(makeFFmpegError(err, "Cannot encode a video frame"));
            return;
        }
        // Sound is held while it lies past lastVideoIn_, so each picture that advances may free
        // some, even when no new sound arrives.
        releaseAudio(false);
    } else if (job.type == MediaType::audio && audio_) {
        const auto now = std::chrono::steady_clock::now();
        if (lastSoundIn_) {
            // Pauses are measured by arrival here, not by time stamps. fillStalledSound adds the
            // longest to its 2 s limit: sound coming in blocks every 3 s is given 5 s before it
            // counts as stalled.
            longestSoundPause_ = std::max(longestSoundPause_, std::chrono::nanoseconds(now - *lastSoundIn_));
        }
        lastSoundIn_ = now;
        const MediaTime rel = job.buffer->presentationTimeStamp() - sessionStart_;
        // Sound without a valid time continues where the encoder stands, whereas such a picture is
        // skipped.
        const std::int64_t position = rel.isValid() ? rel.convertScale(audio_->sampleRate()).value : audio_->position();
        if (int err = audio_->encode(*job.buffer->frame(), position, audioSink()); err < 0) {
            failEncoding(makeFFmpegError(err, "Cannot encode sound"));
        }
    }
}

// The picture is flushed first because its end decides where the sound stops. Once ended_ is set,
// closeCompletedFiles closes every remaining slot.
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
        // No later packet will push the last one out, so it is written with the length it has.
        writeHeldVideo();
    }
    ended_ = true;
    if (audio_) {
        // The sound ends with the last frame: no track outlasts the picture, and the joined
        // copy's sound is as long as its time line.
        if (video_ && lastVideoEnd_) {
            // A picture ending 2.5 s into the recording gives 120000 at 48000 Hz; routeAudio drops
            // packets starting there or later.
            soundEnd_ = av_rescale(*lastVideoEnd_, audio_->sampleRate(), VideoEncoder::timescale);
        }
        if (int err = audio_->finish(soundEnd_, audioSink()); err < 0) {
            // Held sound may still belong to open files, so it is written before failEncoding
            // closes them.
            releaseAudio(true);
            failEncoding(makeFFmpegError(err, "Cannot flush the sound encoder"));
            return;
        }
        releaseAudio(true);
    }
}

void EncodingPipeline::failEncoding(const MediaError& error) {
    // An encoder that fails ends the recording: the files before the latest keep what they
    // hold and close as usual; the latest fails.
    ended_ = true;
    accepting_ = false;
    // With files A, B and C open, A and B just close and C fails first. Packets that still come
    // out afterwards find no slot, and write ignores them.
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
    // Only after this may slots_ be touched from the calling thread.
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
    // Declared outside the lock's scope so that the reference is let go after the mutex is
    // unlocked.
    std::shared_ptr<EncodingPipeline> released;
    {
        std::lock_guard lock(incoming_->mutex);
        released = std::move(incoming_->keepAlive);
    }
}

} // namespace ov::platform
