/*
 * Keeps the recording options and forwards the recording operations to one VideoFileOutput, which
 * is made on first need. Setters of output options create that output, while status reads go
 * through existingOutput and answer with a default when there is none. prepareSession copies the
 * audio and video switches to the output, has it collect the inputs through configureInputs, and
 * starts the session. mutex_ guards the recorder's own fields and is not recursive, so no method
 * may call another locking method while holding it.
 */
#include "capture/BaseRecorder.h"

#include "platform/Log.h"

#include <system_error>

namespace ov {

using platform::CaptureDevice;
using platform::MediaError;
using platform::MediaType;

BaseRecorder::BaseRecorder(std::filesystem::path defaultFolder) : folderURL_(std::move(defaultFolder)) {
    createFolder(folderURL_);
}

void BaseRecorder::createFolder(const std::filesystem::path& url) {
    std::error_code ignored;
    std::filesystem::create_directories(url, ignored);
}

// The check and the creation share one lock, so two threads asking at once get the same output.
// folderURL_ is read directly because folderURL() would lock mutex_ a second time.
std::shared_ptr<VideoFileOutput> BaseRecorder::videoFileOutput() {
    std::lock_guard lock(mutex_);
    if (!videoFileOutput_) {
        videoFileOutput_ = VideoFileOutput::make(folderURL_);
    }
    return videoFileOutput_;
}

std::shared_ptr<VideoFileOutput> BaseRecorder::existingOutput() const {
    std::lock_guard lock(mutex_);
    return videoFileOutput_;
}

bool BaseRecorder::isAudioEnabled() const {
    std::lock_guard lock(mutex_);
    return isAudioEnabled_;
}

void BaseRecorder::setAudioEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    isAudioEnabled_ = enabled;
}

bool BaseRecorder::isVideoEnabled() const {
    std::lock_guard lock(mutex_);
    return isVideoEnabled_;
}

void BaseRecorder::setVideoEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    isVideoEnabled_ = enabled;
}

std::filesystem::path BaseRecorder::folderURL() const {
    std::lock_guard lock(mutex_);
    return folderURL_;
}

// The lock ends before videoFileOutput() is called, because that takes the same mutex and would
// deadlock. If this call is what makes the output, it is already made with the new folder, and
// setting it again changes nothing.
void BaseRecorder::setFolderURL(const std::filesystem::path& url) {
    createFolder(url);
    {
        std::lock_guard lock(mutex_);
        folderURL_ = url;
    }
    videoFileOutput()->setFolderURL(url);
}

std::optional<CaptureDevice> BaseRecorder::audioDevice() const {
    std::lock_guard lock(mutex_);
    // The outer optional says whether a device was ever read or set, the inner one whether there
    // is a device. A first read that finds no microphone is remembered too, so later reads do not
    // search again.
    if (!audioDevice_) {
        audioDevice_ = CaptureDevice::defaultDevice(MediaType::audio);
    }
    return *audioDevice_;
}

void BaseRecorder::setAudioDevice(std::optional<CaptureDevice> device) {
    std::lock_guard lock(mutex_);
    // Passing no device fills the outer optional with an empty inner one, so audioDevice() then
    // returns none instead of looking up the default. addAudioInput still falls back to the
    // default in that case.
    audioDevice_ = std::move(device);
}

bool BaseRecorder::canAllowChunkedRecording() const {
    auto output = existingOutput();
    // Without an output the answer is true, and asking does not create one.
    return output ? output->canAllowChunkedRecording() : true;
}

// The option lives in the output, not in the recorder, so setting it creates the output if needed.
void BaseRecorder::setCanAllowChunkedRecording(bool allow) { videoFileOutput()->setCanAllowChunkedRecording(allow); }

std::optional<SessionQuality> BaseRecorder::sessionQuality() const {
    auto output = existingOutput();
    return output ? output->sessionQuality() : std::nullopt;
}

void BaseRecorder::setSessionQuality(std::optional<SessionQuality> quality) {
    videoFileOutput()->setSessionQuality(quality);
}

std::optional<AspectRatio> BaseRecorder::aspectRatio() const {
    auto output = existingOutput();
    return output ? output->aspectRatio() : std::nullopt;
}

void BaseRecorder::setAspectRatio(std::optional<AspectRatio> ratio) { videoFileOutput()->setAspectRatio(ratio); }

bool BaseRecorder::isRecording() const {
    auto output = existingOutput();
    // False both when no output exists and when it is paused; a paused recording answers only to
    // isPaused.
    return output && output->status() == VideoFileOutput::Status::recording;
}

bool BaseRecorder::isPaused() const {
    auto output = existingOutput();
    return output && output->status() == VideoFileOutput::Status::paused;
}

std::uint64_t BaseRecorder::droppedVideoFrameCount() const {
    auto output = existingOutput();
    return output ? output->droppedVideoFrameCount() : 0;
}

std::shared_ptr<VideoFileOutputDelegate> BaseRecorder::delegate() const {
    auto output = existingOutput();
    return output ? output->delegate() : nullptr;
}

void BaseRecorder::setDelegate(std::weak_ptr<VideoFileOutputDelegate> delegate) {
    videoFileOutput()->setDelegate(std::move(delegate));
}

// ---- Inputs

std::optional<MediaError> BaseRecorder::configureInputs(platform::CaptureSession& session) {
    // Video goes first, and its error ends the setup before the microphone is touched. With both
    // switches off no input is added and no error is returned.
    if (isVideoEnabled()) {
        if (auto error = addVideoInput(session)) {
            return error;
        }
    }
    return addAudioInput(session);
}

std::optional<MediaError> BaseRecorder::addAudioInput(platform::CaptureSession& session) {
    if (!isAudioEnabled()) {
        return std::nullopt;
    }
    const DeviceInputTexts texts{"Unable to begin recording. Unknown Error",
                                 "Unable to add audio input: there is no microphone.", "Unable to add audio input"};
    auto microphone = audioDevice();
    // Looked up afresh here, because the remembered device may have been unplugged, or a
    // microphone connected since the first read found none.
    if (!microphone || !microphone->isConnected()) {
        microphone = CaptureDevice::defaultDevice(MediaType::audio);
    }
    if (!microphone && isVideoEnabled()) {
        // No microphone at all: the picture is recorded without sound, and the owner is told.
        auto output = videoFileOutput();
        // Only the output's switch is turned off. isAudioEnabled_ keeps the user's choice, so the
        // next prepareSession tries the microphone again.
        output->setAudioEnabled(false);
        platform::log(platform::LogLevel::warning, "recorder", "there is no microphone; recording without sound");
        if (auto delegate = output->delegate()) {
            delegate->recordingHasNoSound(texts.missing);
        }
        return std::nullopt;
    }
    // A microphone-only recording without a device also comes here, and addDeviceInput turns the
    // empty device into the "there is no microphone" error.
    return addDeviceInput(session, microphone, MediaType::audio, texts);
}

std::optional<MediaError> BaseRecorder::addDeviceInput(platform::CaptureSession& session,
                                                       std::optional<CaptureDevice> chosen, MediaType type,
                                                       const DeviceInputTexts& texts) {
    const auto failed = [&](std::string reason) {
        return VideoFileOutput::makeError(texts.description, std::move(reason));
    };
    if (!chosen) {
        return failed(texts.missing);
    }
    // Also covers a device unplugged after the caller looked at it, and callers that do no check
    // of their own.
    if (!chosen->isConnected()) {
        chosen = CaptureDevice::defaultDevice(type); // unplugged: the system's default of its kind
        if (!chosen) {
            return failed(texts.missing);
        }
    }
    auto made = platform::CaptureInput::device(*chosen);
    if (!made) {
        // The device's own message is preferred as it is more specific; the general text only
        // stands in when that message is empty.
        return failed(made.error()->message.empty() ? texts.notAdded : made.error()->message);
    }
    const auto& input = *made;
    // canAddInput is asked first, so addInput runs only for an input the session accepts. Either
    // refusal gives the same error.
    if (!session.canAddInput(*input) || !session.addInput(input)) {
        return failed(texts.notAdded);
    }
    return std::nullopt;
}

// ---- Recording

void BaseRecorder::prepareSession() {
    auto output = videoFileOutput();
    // The switches are copied before setupSession, because addAudioInput may turn the output's
    // sound off when there is no microphone. Copying them afterwards could turn it on again with
    // no input behind it.
    output->setAudioEnabled(isAudioEnabled());
    output->setVideoEnabled(isVideoEnabled());
    // The callback captures this without owning it, so the recorder must still exist when the
    // output runs it.
    output->setupSession([this](platform::CaptureSession& session) { return configureInputs(session); });
    output->startSession();
}

void BaseRecorder::startRecording() { videoFileOutput()->startRecording(); }

void BaseRecorder::stopRecording() { videoFileOutput()->stopRecording(); }

void BaseRecorder::pauseRecording() { videoFileOutput()->pause(); }

void BaseRecorder::resumeRecording() { videoFileOutput()->resume(); }

// Unlike stopRecording, this also asks the output to stop its session. The recording is cancelled
// first, while the session has not yet been told to stop; prepareSession starts a session again.
void BaseRecorder::cancelRecording() {
    auto output = videoFileOutput();
    output->cancelRecording();
    output->stopSession();
}

} // namespace ov
