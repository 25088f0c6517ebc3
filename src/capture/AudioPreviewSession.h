#pragma once

#include "capture/DecibalMeterLevel.h"
#include "foundation/Bindable.h"
#include "platform/NotificationCenter.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/CaptureSession.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ov {

// Measures the chosen microphone outside a recording: its level goes to `decibelBindable` (on the
// main queue) and to the user default "kReferenceNoiseLevel". "Start Mic Input" and
// "Stop Mic Input" switch it on and off. Start and stop both run on the session queue, in the
// order they were asked for, so a stop right after a start leaves the microphone closed.
class AudioPreviewSession final : public std::enable_shared_from_this<AudioPreviewSession> {
public:
    // The shared instance on the system's default microphone, made on first use.
    static AudioPreviewSession& shared();
    // An instance of its own (tests, or a second meter); it answers the notifications too.
    static std::shared_ptr<AudioPreviewSession> create(std::optional<platform::CaptureDevice> device);

    ~AudioPreviewSession();

    void start();
    void stop();
    // Rebuilds the input and output for `captureDevice`; a running session keeps running on the
    // new device.
    void configureInput();
    void processSampleBuffer(const platform::CaptureConnection& connection);

    bool isRunning() const { return session.isRunning(); }
    // Why the last start could not open the microphone; empty after a good start.
    std::string lastError() const;
    // Waits until every start and stop asked for so far has run.
    void waitForSessionQueue() {
        sessionQueue.sync([] {});
    }

    const std::string sessionQueueIdentifier = "Audio Preview session queue";
    platform::SerialQueue sessionQueue{sessionQueueIdentifier};
    std::shared_ptr<platform::SerialQueue> audioSampleBufferQueue =
        std::make_shared<platform::SerialQueue>("Audio sample buffer queue");
    platform::CaptureSession session;
    std::optional<platform::CaptureDevice> captureDevice; // set from the main thread, then configureInput
    DecibalMeterLevel meterTable;
    std::shared_ptr<Bindables<float>> decibelBindable =
        Bindables<float>::create(std::nullopt, BindingOptions::mainQueue());
    float lowPassResults = 0.0f;
    std::optional<float> calibratedDB;

private:
    explicit AudioPreviewSession(std::optional<platform::CaptureDevice> device);
    void registerObservers();

    std::shared_ptr<platform::CaptureDataOutput> output_;
    mutable std::mutex errorMutex_;
    std::string lastError_;
    std::vector<platform::ObserverToken> observers_;
};

} // namespace ov
