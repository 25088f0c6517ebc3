#pragma once

#include "capture/VideoFileOutputDelegate.h"
#include "foundation/SessionQuality.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureSession.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace ov {

class VideoFileOutput;

// The id of a display to record (DisplayInfo::displayID of the display list).
using DisplayID = std::uint32_t;

// A recorder: owns the capture output of one recording, sets its options and adds its inputs
// to the capture session. The recording manager drives every recording through this interface,
// in this order: create; set the options; set folderURL; prepareSession; set the delegate;
// startRecording; any number of pauseRecording / resumeRecording; then stopRecording, or
// cancelRecording when the recording is thrown away. isRecording and isPaused may be asked at
// any time and from any thread; pause and resume may come from any thread too.
class Recordable {
public:
    virtual ~Recordable() = default;

    virtual bool isAudioEnabled() const = 0;
    virtual void setAudioEnabled(bool enabled) = 0;

    // The recording folder; setting it creates the folder (with its parents) and points the
    // capture output at it.
    virtual std::filesystem::path folderURL() const = 0;
    virtual void setFolderURL(const std::filesystem::path& url) = 0;

    // Cut the recording into chunk files.
    virtual bool canAllowChunkedRecording() const = 0;
    virtual void setCanAllowChunkedRecording(bool allow) = 0;

    virtual bool isVideoEnabled() const = 0;
    virtual void setVideoEnabled(bool enabled) = 0;

    // The camera (ignored by a screen recorder) and the microphone.
    virtual std::optional<platform::CaptureDevice> videoDevice() const = 0;
    virtual void setVideoDevice(std::optional<platform::CaptureDevice> device) = 0;
    virtual std::optional<platform::CaptureDevice> audioDevice() const = 0;
    virtual void setAudioDevice(std::optional<platform::CaptureDevice> device) = 0;

    // Size class of a screen recording.
    virtual std::optional<SessionQuality> sessionQuality() const = 0;
    virtual void setSessionQuality(std::optional<SessionQuality> quality) = 0;

    // The display to record; none means the primary display.
    virtual std::optional<DisplayID> displayID() const = 0;
    virtual void setDisplayID(std::optional<DisplayID> id) = 0;

    // The part of the display to record, in the display's own pixels; none: the whole display.
    virtual std::optional<platform::CaptureRect> captureRect() const = 0;
    virtual void setCaptureRect(std::optional<platform::CaptureRect> rect) = 0;

    // Aspect ratio of a camera recording.
    virtual std::optional<AspectRatio> aspectRatio() const = 0;
    virtual void setAspectRatio(std::optional<AspectRatio> ratio) = 0;

    // The capture output is recording / paused (read under the capture output's lock).
    virtual bool isRecording() const = 0;
    virtual bool isPaused() const = 0;
    // Video frames of the recording that were left out because the machine could not keep up
    // (sound never is); final once the recording has stopped. To report with the recording.
    virtual std::uint64_t droppedVideoFrameCount() const { return 0; }

    // Receives the capture output's reports; held weakly.
    virtual std::shared_ptr<VideoFileOutputDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<VideoFileOutputDelegate> delegate) = 0;

    // The recorder's capture output, made on first use.
    virtual std::shared_ptr<VideoFileOutput> videoFileOutput() = 0;

    // Configure the capture session and start it running.
    virtual void prepareSession() = 0;
    // Start writing.
    virtual void startRecording() = 0;
    // Stop and finish writing (the last chunk then goes to the delegate).
    virtual void stopRecording() = 0;
    virtual void pauseRecording() = 0;
    virtual void resumeRecording() = 0;
    // Throw the recording away: the writer is cancelled and the session stopped.
    virtual void cancelRecording() = 0;
};

// The three kinds of recorder the recording manager builds. `app` fills this with the screen
// and webcam recorders; tests give fakes.
struct RecorderFactory {
    enum class Kind { screen, webcam };
    // Makes a screen or webcam recorder with its own defaults (a microphone-only recording is a
    // webcam recorder with video off); the manager then sets the options of the recording.
    std::function<std::shared_ptr<Recordable>(Kind)> makeRecorder;
};

} // namespace ov
