#pragma once

#include "capture/Recordable.h"
#include "capture/VideoFileOutput.h"

#include <mutex>

namespace ov {

// What the screen and webcam recorders share: the options kept in the capture output, the
// folder, the microphone input, the status reads and the recording operations. A subclass adds
// its own video input.
class BaseRecorder : public Recordable {
public:
    bool isAudioEnabled() const override;
    void setAudioEnabled(bool enabled) override;
    std::filesystem::path folderURL() const override;
    void setFolderURL(const std::filesystem::path& url) override;
    bool canAllowChunkedRecording() const override;
    void setCanAllowChunkedRecording(bool allow) override;
    bool isVideoEnabled() const override;
    void setVideoEnabled(bool enabled) override;
    std::optional<platform::CaptureDevice> audioDevice() const override;
    void setAudioDevice(std::optional<platform::CaptureDevice> device) override;
    std::optional<SessionQuality> sessionQuality() const override;
    void setSessionQuality(std::optional<SessionQuality> quality) override;
    std::optional<AspectRatio> aspectRatio() const override;
    void setAspectRatio(std::optional<AspectRatio> ratio) override;
    bool isRecording() const override;
    bool isPaused() const override;
    std::uint64_t droppedVideoFrameCount() const override;
    std::shared_ptr<VideoFileOutputDelegate> delegate() const override;
    void setDelegate(std::weak_ptr<VideoFileOutputDelegate> delegate) override;
    std::shared_ptr<VideoFileOutput> videoFileOutput() override;

    void prepareSession() override;
    void startRecording() override;
    void stopRecording() override;
    // Only from recording; a late toggle never revives a stopped or failed recording.
    void pauseRecording() override;
    // Only from paused.
    void resumeRecording() override;
    void cancelRecording() override;

    // Adds this recorder's inputs to the session: the video input when video is on, then the
    // microphone when audio is on. The error of an enabled input that cannot be added.
    std::optional<platform::MediaError> configureInputs(platform::CaptureSession& session);
    // The microphone: the chosen one when connected, else the system's default. With none at all
    // a recording with a picture goes on without sound (the delegate hears `recordingHasNoSound`);
    // a microphone-only recording cannot start.
    std::optional<platform::MediaError> addAudioInput(platform::CaptureSession& session);

    // Creates the folder with its parents; an existing folder or an error is ignored here (the
    // movie writer reports a folder it cannot write to).
    static void createFolder(const std::filesystem::path& url);

protected:
    explicit BaseRecorder(std::filesystem::path defaultFolder);

    // The texts of a device input's errors: the description, a device that is missing (none
    // chosen, or unplugged with no default), and an input that cannot be added.
    struct DeviceInputTexts {
        std::string description;
        std::string missing;
        std::string notAdded;
    };
    // Adds an input for the chosen device, or for the system's default one when the chosen one
    // is unplugged; the error when neither can be added.
    static std::optional<platform::MediaError> addDeviceInput(platform::CaptureSession& session,
                                                              std::optional<platform::CaptureDevice> chosen,
                                                              platform::MediaType type, const DeviceInputTexts& texts);
    virtual std::optional<platform::MediaError> addVideoInput(platform::CaptureSession& session) = 0;
    // The output made on first use, without touching it (status reads must not make one).
    std::shared_ptr<VideoFileOutput> existingOutput() const;

    mutable std::mutex mutex_;
    bool isVideoEnabled_ = true;
    bool isAudioEnabled_ = true;

private:
    std::filesystem::path folderURL_;
    // The first read of audioDevice takes the system's default microphone.
    mutable std::optional<std::optional<platform::CaptureDevice>> audioDevice_;
    std::shared_ptr<VideoFileOutput> videoFileOutput_;
};

} // namespace ov
