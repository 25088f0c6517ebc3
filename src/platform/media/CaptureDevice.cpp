/*
 * Finds cameras through V4L2 and sound sources through FFmpeg's device lists, and describes each
 * by a backend name and an id that the backend understands. The backend string steers the later
 * questions; for V4L2 and PulseAudio devices the system is asked anew at each call, so answers
 * follow what is plugged in. A camera node is held open only while a question is answered. Test
 * sources carry a filter graph as their id and need no hardware.
 */
#include "platform/media/CaptureDevice.h"

#include "platform/LazyLibraries.h"
#include "platform/Log.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace ov::platform {

namespace {

// Holds a node open for one scope, so the early returns below close it too. A failed open leaves
// fd negative with errno set, which the caller must read before any other call.
struct Fd {
    int fd;
    explicit Fd(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Repeats a request that a signal interrupted; on any other failure errno is left for the caller,
// which isInUseByAnotherApplication relies on.
int xioctl(int fd, unsigned long request, void* arg) {
    int rc;
    do {
        rc = ::ioctl(fd, request, arg);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// The card name of a V4L2 node that captures video, or nothing.
std::optional<std::string> videoCaptureCard(const std::string& path) {
    Fd f(path);
    if (f.fd < 0) {
        return std::nullopt;
    }
    v4l2_capability cap{};
    if (xioctl(f.fd, VIDIOC_QUERYCAP, &cap) < 0) {
        return std::nullopt;
    }
    // One driver may serve several nodes, and capabilities then covers them all. device_caps
    // describes just the opened node, but is filled in only when the flag says so; without this a
    // camera's metadata node would pass for a second camera.
    const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) {
        return std::nullopt; // metadata nodes and outputs
    }
    return std::string(reinterpret_cast<const char*>(cap.card));
}

// The capture sources of a sound system, without the monitors of its outputs unless asked.
std::vector<CaptureDevice> listSources(const char* backend, bool withMonitors = false) {
    std::vector<CaptureDevice> out;
    if (auto loaded = loadFFmpegDevices(); !loaded) {
        logged(LogLevel::warning, "capture", *loaded.error());
        return out;
    }
    static std::once_flag once;
    // Comes after the libraries have loaded: a failed load returns above and leaves the flag
    // unset, so a later call can still register.
    std::call_once(once, [] { avdevice_register_all(); });
    const AVInputFormat* format = av_find_input_format(backend);
    AVDeviceInfoList* list = nullptr;
    if (!format || avdevice_list_input_sources(format, nullptr, nullptr, &list) < 0 || !list) {
        avdevice_free_list_devices(&list);
        return out;
    }
    for (int i = 0; i < list->nb_devices; ++i) {
        const AVDeviceInfo* info = list->devices[i];
        const std::string name = info->device_name ? info->device_name : "";
        if (name.empty() || (name.ends_with(".monitor") && !withMonitors)) {
            continue; // what an output plays is not a microphone
        }
        CaptureDevice d;
        d.mediaType = MediaType::audio;
        d.backend = backend;
        d.uniqueID = name;
        d.localizedName = info->device_description ? info->device_description : name;
        out.push_back(std::move(d));
    }
    avdevice_free_list_devices(&list);
    return out;
}

// Together these tell apart two cases with no microphone: a server listing only "x.monitor" gives
// false here and true below, while one that cannot be reached gives false for both. Each call
// lists the sources again.
bool pulseHasMicrophone() { return !listSources("pulse").empty(); }
bool pulseAnswers() { return !listSources("pulse", true).empty(); }

} // namespace

bool CaptureDevice::isConnected() const {
    if (backend == "lavfi") {
        return true;
    }
    if (backend == "v4l2") {
        return videoCaptureCard(uniqueID).has_value();
    }
    if (backend == "pulse") {
        // "default" is an alias that the server resolves, not a listed source name, so any source
        // that is no monitor counts.
        if (uniqueID == "default") {
            return pulseHasMicrophone();
        }
        const auto sources = listSources("pulse");
        return std::any_of(sources.begin(), sources.end(), [&](const auto& d) { return d.uniqueID == uniqueID; });
    }
    if (backend == "alsa") {
        return true; // ALSA's default PCM always opens or fails at start with its own message
    }
    return false;
}

bool CaptureDevice::isInUseByAnotherApplication() const {
    if (backend != "v4l2") {
        return false;
    }
    // A camera streaming for another program refuses to change its format.
    Fd f(uniqueID);
    if (f.fd < 0) {
        return errno == EBUSY;
    }
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(f.fd, VIDIOC_G_FMT, &fmt) < 0) {
        return false;
    }
    // Sets the very format just read, so a free camera keeps its settings. Errors other than EBUSY
    // do not count as use by another program.
    return xioctl(f.fd, VIDIOC_S_FMT, &fmt) < 0 && errno == EBUSY;
}

bool CaptureDevice::cameraOffersMjpeg(const std::string& devicePath) {
    Fd f(devicePath);
    if (f.fd < 0) {
        return false;
    }
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver refuses the first index past its last format, which ends the loop.
    for (desc.index = 0; xioctl(f.fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        if (desc.pixelformat == V4L2_PIX_FMT_MJPEG) {
            return true;
        }
    }
    return false;
}

std::vector<CaptureDevice> CaptureDevice::devices(MediaType type) {
    std::vector<CaptureDevice> out;
    if (type == MediaType::video) {
        std::vector<std::string> nodes;
        std::error_code ec;
        // With the error code, a folder that cannot be opened gives an empty loop instead of an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("video")) {
                nodes.push_back(entry.path().string());
            }
        }
        // /dev/video2 before /dev/video10
        std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        for (const auto& node : nodes) {
            if (auto card = videoCaptureCard(node)) {
                out.push_back(CaptureDevice{MediaType::video, "v4l2", node, *card});
            }
        }
        return out;
    }
    out = listSources("pulse");
    if (out.empty()) {
        out = listSources("alsa"); // no sound server: the ALSA capture devices
    }
    return out;
}

std::optional<CaptureDevice> CaptureDevice::defaultDevice(MediaType type) {
    if (type == MediaType::video) {
        auto cameras = devices(MediaType::video);
        if (cameras.empty()) {
            return std::nullopt;
        }
        return cameras.front();
    }
    // The order matters: PulseAudio is preferred, and ALSA is considered only when the server
    // lists nothing, not even a monitor.
    if (pulseHasMicrophone()) {
        return CaptureDevice{MediaType::audio, "pulse", "default", "Default microphone"};
    }
    if (pulseAnswers()) {
        return std::nullopt; // only monitors of outputs: what the speakers play is no microphone
    }
    // Needs both the kernel's card list and the device folder; the PCM itself is not opened, so a
    // failure to open it shows only at start.
    if (std::filesystem::exists("/proc/asound/cards") && std::filesystem::exists("/dev/snd")) {
        return CaptureDevice{MediaType::audio, "alsa", "default", "Default microphone"};
    }
    return std::nullopt;
}

// The id is the graph itself: 640, 480 and 30 give "testsrc2=size=640x480:rate=30".
CaptureDevice CaptureDevice::testPicture(int width, int height, int framesPerSecond) {
    const std::string graph = "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                              ":rate=" + std::to_string(framesPerSecond);
    return CaptureDevice{MediaType::video, "lavfi", graph, "Test picture"};
}

CaptureDevice CaptureDevice::testTone(int frequency, int sampleRate, int channels) {
    std::string graph = "sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(sampleRate) +
                        ":samples_per_frame=1024";
    // The sine source is mono, so further channels are copies of its channel 0: two channels
    // append ",pan=2c|c0=c0|c1=c0", and one channel needs no pan filter.
    if (channels > 1) {
        graph += ",pan=" + std::to_string(channels) + "c";
        for (int c = 0; c < channels; ++c) {
            graph += "|c" + std::to_string(c) + "=c0";
        }
    }
    return CaptureDevice{MediaType::audio, "lavfi", graph, "Test tone"};
}

// The path is not probed here and serves as the name too; isConnected tells whether a capturing
// camera is behind it.
CaptureDevice CaptureDevice::camera(const std::string& devicePath) {
    return CaptureDevice{MediaType::video, "v4l2", devicePath, devicePath};
}

} // namespace ov::platform
