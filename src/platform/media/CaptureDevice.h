#pragma once

#include "platform/media/SampleBuffer.h"

#include <optional>
#include <string>
#include <vector>

namespace ov::platform {

// A camera or microphone as the capture session opens it: the FFmpeg input device ("v4l2",
// "pulse", "alsa", or "lavfi" for the synthetic test sources) and the name that device takes.
struct CaptureDevice {
    MediaType mediaType = MediaType::video;
    std::string backend;       // "v4l2", "pulse", "alsa", "lavfi"
    std::string uniqueID;      // what the backend opens: "/dev/video0", a PulseAudio source, a filter graph
    std::string localizedName; // what the user sees

    bool operator==(const CaptureDevice& o) const { return backend == o.backend && uniqueID == o.uniqueID; }

    // Whether the device is still there (a camera node that exists and answers as a capture
    // device; a microphone listed by its sound server).
    bool isConnected() const;
    // Whether another program holds the camera (it refuses to stream); microphones are shared.
    bool isInUseByAnotherApplication() const;

    // Every camera (V4L2 video-capture nodes) or microphone (PulseAudio sources other than
    // monitors of outputs; ALSA's capture devices when no sound server answers), in the system's order.
    static std::vector<CaptureDevice> devices(MediaType type);
    // The system's default camera (the first one) or microphone (the sound server's default
    // source; none when the server has only monitors of its outputs; ALSA's default when no
    // sound server answers).
    static std::optional<CaptureDevice> defaultDevice(MediaType type);

    // Synthetic sources behind the same interface, for tests and benchmarks: a moving test picture
    // and a sine tone (amplitude 1/8, about -21 dB per channel).
    static CaptureDevice testPicture(int width, int height, int framesPerSecond);
    static CaptureDevice testTone(int frequency, int sampleRate, int channels);
    // A camera at a device node path (which may not exist: opening it then fails clearly).
    static CaptureDevice camera(const std::string& devicePath);
    // Whether the camera at that node can deliver MJPG (cheaper over USB at high sizes).
    static bool cameraOffersMjpeg(const std::string& devicePath);
};

} // namespace ov::platform
