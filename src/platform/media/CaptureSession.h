#pragma once

#include "platform/Expected.h"
#include "platform/PixelRect.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/SampleBuffer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ov::platform {

using CaptureRect = PixelRect;

// One source of a capture session: a screen (an X display, or a rectangle of it) or a device.
class CaptureInput final {
public:
    // The screen area `bounds` (root-window pixels) of the X display `displayName` (empty: $DISPLAY).
    // `cropRect`, when not empty, is a rectangle inside those bounds, relative to their corner.
    static std::shared_ptr<CaptureInput> screen(std::string displayName, CaptureRect bounds, CaptureRect cropRect = {},
                                                int framesPerSecond = 30);
    // A camera or microphone. Fails with a clear message when the device is missing.
    static Expected<std::shared_ptr<CaptureInput>, Failure> device(const CaptureDevice& device);

    MediaType mediaType() const { return device_.mediaType; }
    const CaptureDevice& captureDevice() const { return device_; }
    bool isScreen() const { return isScreen_; }
    const std::string& displayName() const { return displayName_; }
    CaptureRect bounds() const { return bounds_; }
    CaptureRect cropRect() const { return cropRect_; }
    int framesPerSecond() const { return framesPerSecond_; }
    // The area actually grabbed, in root-window pixels.
    CaptureRect grabRect() const;
    bool capturesCursor = true;

private:
    CaptureInput() = default;
    CaptureDevice device_;
    bool isScreen_ = false;
    std::string displayName_;
    CaptureRect bounds_;
    CaptureRect cropRect_;
    int framesPerSecond_ = 30;
};

// The link between one input and one output. Compared by identity; a delivered connection also
// carries the average power of every audio channel of the buffer it came with (dB, -160 = silence).
struct CaptureConnection {
    int id = 0;
    MediaType mediaType = MediaType::video;
    std::vector<float> averagePowerLevels;
    bool operator==(const CaptureConnection& o) const { return id == o.id; }
};

// Where buffers of one medium go: the handler runs on `queue`, one buffer at a time. A video
// output that always discards late frames drops a new frame while the previous one is still
// queued or being handled; one given a held-bytes budget instead queues frames while the pictures
// it has handed out and that are still held anywhere (queued for the handler, or kept further on,
// e.g. waiting for a recording's conversion) fit in it, and discards only beyond.
struct CaptureDataOutput {
    using Handler = std::function<void(const SampleBufferRef&, const CaptureConnection&)>;
    MediaType mediaType = MediaType::video;
    Handler handler;
    std::shared_ptr<SerialQueue> queue;
    bool alwaysDiscardsLateVideoFrames = true;
    // When above zero: the bytes of captured pictures this output may have held at once (at
    // least two pictures, at most maxVideoFramesHeld). A captured picture lives in its source's
    // buffer pool, which keeps every buffer it ever had to hand out until the session stops: this
    // bounds that memory too.
    std::int64_t videoBytesHeldLimit = 0;
    static constexpr int maxVideoFramesHeld = 32;
    std::atomic<int> pending{0};
    // Captured pictures handed out and not yet let go, and the most there ever were at once
    // (counted with videoBytesHeldLimit only).
    std::shared_ptr<std::atomic<int>> videoFramesHeld = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> mostVideoFramesHeld{0};
};

// A capture session: inputs and data outputs, configured between begin and commit, then run.
// Every buffer carries a time on one monotonic clock shared by audio and video.
class CaptureSession final {
public:
    CaptureSession();
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Changes between begin and commit take effect together; a running session restarts its
    // readers at the commit (it stays running).
    void beginConfiguration();
    void commitConfiguration();

    // One video input and one audio input at most.
    bool canAddInput(const CaptureInput& input) const;
    bool addInput(std::shared_ptr<CaptureInput> input);
    void removeInput(const std::shared_ptr<CaptureInput>& input);
    std::vector<std::shared_ptr<CaptureInput>> inputs() const;
    // Removes every input and adds one for `device` (none when absent). Fails, with a message,
    // when the device is missing or cannot be added; the session is then left without input.
    Expected<NoValue, Failure> replaceInputsWithDevice(const std::optional<CaptureDevice>& device);

    // One output per medium.
    bool canAddOutput(const CaptureDataOutput& output) const;
    bool addOutput(std::shared_ptr<CaptureDataOutput> output);
    void removeOutput(const std::shared_ptr<CaptureDataOutput>& output);
    // The connection of the input of that medium, when there is one.
    std::optional<CaptureConnection> connection(MediaType type) const;

    const std::string& sessionPreset() const { return sessionPreset_; }
    void setSessionPreset(std::string preset) { sessionPreset_ = std::move(preset); }

    // Opens every input and starts delivering. Returns false, with lastError(), when an input
    // cannot be opened (missing, busy, refused); nothing then runs. Blocks for at most a few seconds.
    bool startRunning();
    // Stops and closes every input. Buffers already queued on an output still reach it.
    void stopRunning();
    bool isRunning() const { return running_.load(); }
    std::string lastError() const;

    // Called on a reader thread when an input fails while running (device unplugged, stalled),
    // or on the committing thread when a running session cannot start its new configuration.
    // The session then no longer counts as running. The handler must not stop the session itself:
    // hand the news to another queue first.
    void setRuntimeErrorHandler(std::function<void(const std::string&)> handler);

    std::int64_t deliveredVideoFrames() const { return delivered_.load(); }
    // Frames discarded because the previous one was still being handled. (The screen grab itself
    // never skips a tick: when it falls behind it grabs the next frames back to back.)
    std::int64_t droppedVideoFrames() const { return dropped_.load(); }

    // The clock of every buffer time stamp: monotonic nanoseconds.
    static std::int64_t hostTimeNanoseconds();

private:
    class Reader;
    // With runMutex_ held.
    bool startReadersLocked();
    void stopReadersLocked();
    void reportRuntimeError(const std::string& message);
    void setLastError(std::string message);

    // Lock order: runMutex_ (start, stop, restart; owns readers_) before mutex_ (the configuration).
    std::mutex runMutex_;
    mutable std::mutex mutex_;
    int configurationDepth_ = 0;
    bool changedDuringConfiguration_ = false;
    std::vector<std::shared_ptr<CaptureInput>> inputs_;
    std::vector<std::shared_ptr<CaptureDataOutput>> outputs_;
    std::vector<std::unique_ptr<Reader>> readers_;
    std::string sessionPreset_ = "high";
    mutable std::mutex errorMutex_; // lastError_ and the handler; taken by reader threads
    std::string lastError_;
    std::function<void(const std::string&)> runtimeErrorHandler_;
    std::atomic<bool> running_{false};
    std::atomic<std::int64_t> delivered_{0};
    std::atomic<std::int64_t> dropped_{0};
    int nextConnectionId_ = 1;
    std::vector<std::pair<const CaptureInput*, int>> connectionIds_;
};

} // namespace ov::platform
