#pragma once

// Drives a MovieWriter the way the capture output does, with synthetic frames and a tone, and
// records what it reports.

#include "capture/MovieWriter.h"
#include "platform/media/SyntheticMedia.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ov::test {

namespace syn = platform::synthetic;
using platform::MediaTime;
using platform::MediaType;
using namespace std::chrono_literals;

// Records every report of the writer, in arrival order.
class RecordingDelegate final : public MovieWriterDelegate {
public:
    bool chunking = true;
    std::optional<SessionQuality> quality;
    std::function<void()> onStart; // runs inside the start's report

    void movieWriterDidStartRecording() override {
        add("start");
        if (onStart) {
            onStart();
        }
    }
    void movieWriterDidFinish(const std::filesystem::path& url) override { add("finished " + url.filename().string()); }
    void movieWriterDidFinishChunk(const std::filesystem::path& url, bool isLast) override {
        add("chunk " + url.filename().string() + (isLast ? " last" : ""));
    }
    void movieWriterDidFail(const platform::MediaError& error) override {
        std::lock_guard lock(mutex_);
        failures_.push_back(error);
        events_.push_back("failed");
    }
    bool canAllowChunkedRecording() const override { return chunking; }
    std::optional<SessionQuality> sessionQuality() const override { return quality; }

    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<platform::MediaError> failures() const {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    bool has(const std::string& e) const {
        auto all = events();
        return std::find(all.begin(), all.end(), e) != all.end();
    }
    std::size_t count(const std::string& prefix) const {
        auto all = events();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
    }

private:
    void add(std::string e) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<platform::MediaError> failures_;
};

// Drives a MovieWriter the way the capture output does.
class Recording {
public:
    explicit Recording(bool chunking, std::filesystem::path folder = test::makeTempDir())
        : folder_(std::move(folder)), delegate_(std::make_shared<RecordingDelegate>()) {
        delegate_->chunking = chunking;
        writer_ = MovieWriter::make(folder_, delegate_);
    }

    // Hands over the formats of the enabled media and builds the first writer.
    void setUp(std::optional<std::pair<int, int>> video, bool audio,
               platform::VideoSettings settings = platform::VideoSettings{},
               platform::AudioSettings audioSettings = platform::AudioSettings{}) {
        video_ = video;
        writer_->writerQueue().sync([&] {
            if (video) {
                writer_->videoFormatDescription = frame(0)->formatDescription();
                writer_->videoCompressionSettings = settings;
            }
            if (audio) {
                writer_->audioFormatDescription = sound(0)->formatDescription();
                writer_->audioCompressionSettings = audioSettings;
            }
        });
        bool needed = false;
        writer_->writerQueue().sync([&] { needed = writer_->needsWriterSetup(video.has_value(), audio); });
        ASSERT_TRUE(needed);
        writer_->switchToQueuedWriter();
    }

    void start() {
        {
            platform::RecursiveLockGuard guard(writer_->lock());
            writer_->setStatus(MovieWriter::Status::recording());
        }
        ASSERT_TRUE(test::waitUntil([&] { return writer_->isRecording(); }));
    }

    // One thirtieth of a second: a frame (when video is on) and the sound that goes with it. The
    // feed waits for the writer, so no buffer is dropped for being early.
    void feed(bool withAudio = true) {
        ASSERT_TRUE(test::waitUntil([&] { return writer_->pendingBufferCount() < 6; }, 60s));
        if (video_) {
            writer_->append(frame(frames_), MediaType::video);
        }
        if (withAudio) {
            writer_->append(sound(frames_), MediaType::audio);
        }
        ++frames_;
    }

    // A frame, and the sound of `lag` frames before it: a microphone whose buffers come later
    // than the picture.
    void feedWithSoundLag(int lag) {
        ASSERT_TRUE(test::waitUntil([&] { return writer_->pendingBufferCount() < 6; }, 60s));
        writer_->append(frame(frames_), MediaType::video);
        if (frames_ >= lag) {
            writer_->append(sound(frames_ - lag), MediaType::audio);
        }
        ++frames_;
    }

    // A frame and its sound at once, without waiting for the writer (a writer that falls behind).
    // One picture is made once and given again at each frame's time: as fast as a capture.
    void feedWithoutWaiting() {
        if (!picture_) {
            picture_ = frame(0);
        }
        writer_->append(picture_->copyWithNewTiming(MediaTime(clockStart * 30 + frames_, 30), MediaTime(1, 30)),
                        MediaType::video);
        writer_->append(sound(frames_), MediaType::audio);
        ++frames_;
    }

    void stopChunked() {
        auto w = writer_;
        writer_->writerQueue().async([w] {
            w->didFinishChunkedRecording = true;
            w->rotateChunk();
        });
    }

    bool waitFor(const std::string& event, std::chrono::milliseconds timeout = 60s) {
        return test::waitUntil([&] { return delegate_->has(event); }, timeout);
    }
    bool waitIdle() {
        return test::waitUntil(
            [&] { return writer_->status() == MovieWriter::Status::idle() && !writer_->isRecording(); }, 30s);
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder_)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    const std::filesystem::path& folder() const { return folder_; }
    RecordingDelegate& delegate() { return *delegate_; }
    MovieWriter& writer() { return *writer_; }
    int frames() const { return frames_; }

private:
    static constexpr std::int64_t clockStart = 123'456; // capture clocks do not start at zero
    platform::SampleBufferRef frame(int i) const {
        const auto [w, h] = video_ ? *video_ : std::pair{16, 16};
        return syn::videoFrame(w, h, syn::PixelFormat::bgr0, static_cast<std::uint32_t>(i),
                               MediaTime(clockStart * 30 + i, 30), MediaTime(1, 30));
    }
    static platform::SampleBufferRef sound(int i) {
        return syn::tone(440, 48000, 2, syn::SampleFormat::fltp, i * 1600, 1600, MediaTime(clockStart * 30 + i, 30));
    }

    std::filesystem::path folder_;
    std::shared_ptr<RecordingDelegate> delegate_;
    std::shared_ptr<MovieWriter> writer_;
    std::optional<std::pair<int, int>> video_;
    platform::SampleBufferRef picture_;
    int frames_ = 0;
};

} // namespace ov::test
