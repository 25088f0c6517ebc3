/*
 * Turns the sound of a microphone into a meter level without recording it. The first start
 * configures the input and output on the caller's thread, then opens the device on sessionQueue.
 * Sample buffers arrive on audioSampleBufferQueue and end in processSampleBuffer, which publishes
 * their averaged level. The last error is written from the caller's thread as well as from the
 * session queue, so errorMutex_ guards it.
 */
#include "capture/AudioPreviewSession.h"

#include "foundation/FlagDefaults.h"
#include "foundation/NotificationNames.h"
#include "platform/Log.h"

#include <numeric>

namespace ov {

AudioPreviewSession::AudioPreviewSession(std::optional<platform::CaptureDevice> device)
    : captureDevice(std::move(device)) {}

AudioPreviewSession::~AudioPreviewSession() {
    for (auto token : observers_) {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    sessionQueue.sync([] {}); // queued starts and stops use the session, which goes first
    session.stopRunning();
}

AudioPreviewSession& AudioPreviewSession::shared() {
    static std::shared_ptr<AudioPreviewSession> instance =
        create(platform::CaptureDevice::defaultDevice(platform::MediaType::audio)); // lives as long as the process
    return *instance;
}

// Built in two steps because weak_from_this is empty inside the constructor: the observers can
// only be registered once a shared_ptr owns the object.
std::shared_ptr<AudioPreviewSession> AudioPreviewSession::create(std::optional<platform::CaptureDevice> device) {
    std::shared_ptr<AudioPreviewSession> self(new AudioPreviewSession(std::move(device)));
    self->registerObservers();
    return self;
}

void AudioPreviewSession::registerObservers() {
    std::weak_ptr<AudioPreviewSession> weak = weak_from_this();
    auto& center = platform::NotificationCenter::defaultCenter();
    // The notification center keeps this callback, so it holds a weak pointer; a strong one would
    // keep the session alive and its destructor would never remove the tokens.
    observers_.push_back(center.addObserver(NotificationName::stopMicInput, ObserverQueue::posting, [weak] {
        if (auto self = weak.lock()) {
            self->stop();
        }
    }));
    observers_.push_back(center.addObserver(NotificationName::startMicInput, ObserverQueue::posting, [weak] {
        if (auto self = weak.lock()) {
            self->start();
        }
    }));
}

void AudioPreviewSession::start() {
    // On Linux the microphone permission is the device opening, so there is nothing to ask first.
    if (session.isRunning()) {
        return;
    }
    // Inputs stay in the session after a stop, so a restart skips this. A new captureDevice
    // therefore takes effect only through an explicit configureInput.
    if (session.inputs().empty()) {
        configureInput();
    }
    sessionQueue.async([this] {
        // Checked again on the queue, since a start queued earlier may have opened the device
        // meanwhile. Without an input the block returns early and leaves the error set by
        // configureInput in place.
        if (session.isRunning() || session.inputs().empty()) {
            return;
        }
        const bool started = session.startRunning();
        std::lock_guard lock(errorMutex_);
        lastError_ = started ? std::string() : session.lastError();
        if (!started) {
            platform::log(platform::LogLevel::warning, "microphone preview", lastError_);
        }
    });
}

void AudioPreviewSession::stop() {
    sessionQueue.async([this] { session.stopRunning(); });
}

std::string AudioPreviewSession::lastError() const {
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

void AudioPreviewSession::configureInput() {
    session.beginConfiguration();
    if (auto replaced = session.replaceInputsWithDevice(captureDevice); !replaced) {
        std::lock_guard lock(errorMutex_);
        lastError_ = captureDevice ? replaced.error()->message : "There is no microphone to measure.";
    }
    // The previous output is taken out first, so repeated configuring does not pile up outputs
    // that each feed the meter.
    if (output_) {
        session.removeOutput(output_);
    }
    output_ = std::make_shared<platform::CaptureDataOutput>();
    output_->mediaType = platform::MediaType::audio;
    output_->queue = audioSampleBufferQueue;
    // This object owns output_ and output_ owns the handler, so capturing a shared pointer here
    // would form a cycle.
    std::weak_ptr<AudioPreviewSession> weak = weak_from_this();
    output_->handler = [weak](const platform::SampleBufferRef&, const platform::CaptureConnection& connection) {
        if (auto self = weak.lock()) {
            self->processSampleBuffer(connection);
        }
    };
    if (session.canAddOutput(*output_)) {
        session.addOutput(output_);
    }
    session.commitConfiguration();
}

void AudioPreviewSession::processSampleBuffer(const platform::CaptureConnection& connection) {
    const auto& powers = connection.averagePowerLevels;
    if (powers.empty()) {
        return;
    }
    // The mean over the channels, in the units the connection reports: levels of -20 and -30 give
    // -25. The empty case has returned above, so the division is never by zero.
    const float average = std::accumulate(powers.begin(), powers.end(), 0.0f) / static_cast<float>(powers.size());
    decibelBindable->setValue(meterTable.level(average));
    // Stores what the bindable now holds rather than the computed level, with 0.2 when it holds no
    // value.
    setReferenceNoiseLevel(decibelBindable->value().value_or(0.2f));
}

} // namespace ov
