#pragma once

#include <QObject>

#include <filesystem>
#include <functional>

class QSocketNotifier;

namespace ov::platform {

// Tells when a camera may have been connected or disconnected: a V4L2 node ("video<N>") appears,
// goes or changes its rights (as udev sets them after making it) in the device folder, watched
// with inotify. The callback runs on the thread that made the watcher (the main thread), once per
// burst of changes; it checks what is there itself. Nothing is watched when inotify is not
// available.
class CameraWatcher final : public QObject {
public:
    explicit CameraWatcher(std::function<void()> changed, const std::filesystem::path& folder = "/dev",
                           QObject* parent = nullptr);
    ~CameraWatcher() override;
    CameraWatcher(const CameraWatcher&) = delete;
    CameraWatcher& operator=(const CameraWatcher&) = delete;

    bool isWatching() const { return fd_ >= 0; }

private:
    void readEvents();

    std::function<void()> changed_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace ov::platform
