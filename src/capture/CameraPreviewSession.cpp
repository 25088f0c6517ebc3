/*
 * Runs one camera and hands each frame to every registered observer. start configures the input on
 * the caller's thread when there is none, then opens the camera on sessionQueue; frames arrive on
 * frameQueue_, where the handler calls the observers. mutex_ guards the observer map and the error
 * text, which are used from several threads.
 */
#include "capture/CameraPreviewSession.h"

#include "platform/Log.h"

namespace ov {

CameraPreviewSession& CameraPreviewSession::shared() {
    // Allocated and never deleted, so its destructor does not run during process exit, when other
    // statics may already be gone.
    static auto* instance = [] {
        auto* session = new CameraPreviewSession(platform::CaptureDevice::defaultDevice(platform::MediaType::video));
        session->followsDefaultCamera = true;
        return session;
    }();
    return *instance; // lives as long as the process
}

CameraPreviewSession::CameraPreviewSession(std::optional<platform::CaptureDevice> device)
    : captureDevice(std::move(device)) {
    output_ = std::make_shared<platform::CaptureDataOutput>();
    output_->mediaType = platform::MediaType::video;
    output_->queue = frameQueue_;
    output_->handler = [this](const platform::SampleBufferRef& buffer, const platform::CaptureConnection&) {
        std::map<std::uint64_t, FrameObserver> observers;
        {
            std::lock_guard lock(mutex_);
            // Works on a copy so that an observer can add or remove observers without deadlocking
            // on mutex_. An observer removed while a frame is being handed out may therefore still
            // receive that frame.
            observers = observers_;
        }
        for (auto& [token, observer] : observers) {
            observer(buffer);
        }
    };
}

CameraPreviewSession::~CameraPreviewSession() {
    // The order matters: queued starts finish first, so none can reopen the camera after
    // stopRunning.
    sessionQueue.sync([] {});
    session.stopRunning();
    frameQueue_->sync([] {}); // frames already queued reach the observers before they go
}

void CameraPreviewSession::start() {
    if (session.isRunning()) {
        return;
    }
    if (session.inputs().empty()) {
        // A camera connected since the session was made.
        if (!captureDevice && followsDefaultCamera) {
            captureDevice = platform::CaptureDevice::defaultDevice(platform::MediaType::video);
        }
        configure();
    }
    sessionQueue.async([this] {
        if (session.isRunning()) {
            return;
        }
        if (session.inputs().empty()) {
            // A text from configure says more about the cause, so the general one is used only
            // when there is none.
            if (lastError().empty()) {
                setError("There is no camera to show.");
            }
            return;
        }
        setError(session.startRunning() ? std::string() : session.lastError());
    });
}

void CameraPreviewSession::stop() {
    sessionQueue.async([this] { session.stopRunning(); });
}

void CameraPreviewSession::configure() {
    session.beginConfiguration();
    if (auto replaced = session.replaceInputsWithDevice(captureDevice)) {
        session.setSessionPreset("high");
        setError({});
    } else {
        setError(captureDevice ? replaced.error()->message : "There is no camera to show.");
    }
    // The same output_, with the handler set in the constructor, serves each configuration, so
    // registered observers carry over to a new camera.
    if (session.canAddOutput(*output_)) {
        session.addOutput(output_);
    }
    session.commitConfiguration();
}

std::string CameraPreviewSession::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void CameraPreviewSession::setError(std::string error) {
    if (!error.empty()) {
        // Logged before the lock is taken, so mutex_ is not held during the log call. An empty
        // error only clears the text.
        platform::log(platform::LogLevel::warning, "camera preview", error);
    }
    std::lock_guard lock(mutex_);
    lastError_ = std::move(error);
}

std::uint64_t CameraPreviewSession::addFrameObserver(FrameObserver observer) {
    std::lock_guard lock(mutex_);
    observers_[nextToken_] = std::move(observer);
    // Tokens count up from 1, so the first observer gets 1 and the second 2. CameraPreviewView
    // relies on 0 meaning "not registered".
    return nextToken_++;
}

void CameraPreviewSession::removeFrameObserver(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

} // namespace ov
