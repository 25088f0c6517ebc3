#pragma once

// The recording's encoding pipeline behind AssetWriter and AssetWriterInput: not for use outside
// the media layer. EncodingPipeline.cpp runs the encoders on their threads, ChunkCut.cpp routes
// their packets to the files of the time line and cuts it between them.

#include "platform/media/AssetWriter.h"
#include "platform/media/MediaEncoder.h"
#include "platform/media/MovieJournal.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace ov::platform {

inline int trackOf(MediaType type) { return type == MediaType::video ? 0 : 1; }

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

    // Starts both threads (once).
    void start();
    void begin(const AssetWriterRef& file, MediaTime sourceTime);
    void finish(const AssetWriterRef& file);
    void cancel(AssetWriter& file);

    // Sound that has not reached the next file this long after its first frame, and has not come
    // at all for as long beyond the longest pause between its buffers so far, is taken to have
    // stopped (a device that stalled): silence then ends the file before. Sound that only comes
    // late (a source with a large latency, or one that delivers its sound in blocks of seconds)
    // keeps coming, and is waited for: silence written in its place would have cut as much of it
    // when it came.
    static constexpr std::int64_t soundStallTicks = 2 * VideoEncoder::timescale;
    static constexpr std::chrono::nanoseconds soundStallTime{2'000'000'000};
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
    std::optional<std::int64_t> soundEnd_;                             // at the end: sound from here on has no picture
    std::optional<std::chrono::steady_clock::time_point> lastSoundIn_; // the last sound buffer taken
    std::chrono::nanoseconds longestSoundPause_{0};                    // between two sound buffers
};

} // namespace ov::platform
