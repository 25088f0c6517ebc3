/*
 * Turns inotify events of one folder into a plain callback: the constructor opens a non-blocking
 * descriptor and gives it to a Qt notifier, whose signal leads to a read that empties the queue
 * first. If the watch cannot be set up, the descriptor stays -1 and no notifier exists.
 */
#include "platform/media/CameraWatcher.h"

#include "platform/Log.h"

#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ov::platform {

CameraWatcher::CameraWatcher(std::function<void()> changed, const std::filesystem::path& folder, QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 ||
        ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM) < 0) {
        log(LogLevel::warning, "cameras", "cannot watch " + folder.string() + ": " + std::strerror(errno));
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

CameraWatcher::~CameraWatcher() {
    // The notifier goes before its descriptor is closed, so it never watches a number the system
    // may already have reused.
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}

void CameraWatcher::readEvents() {
    alignas(inotify_event) char buffer[4096];
    bool camera = false;
    for (;;) {
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length <= 0) break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::strncmp(event->name, "video", 5) == 0) camera = true;
            // Events vary in size: the name's padded length follows the fixed header.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (camera && changed_) changed_();
}

} // namespace ov::platform
