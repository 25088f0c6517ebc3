#include "app/AppLaunch.h"
#include "app/UploadStartup.h"
#include "capture/StandardRecorders.h"
#include "foundation/OVFileManager.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "recording_ui/RecordingOverlays.h"

#include <QApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace {

int gSignalPipe[2] = {-1, -1};

void onSignal(int) {
    char c = 1;
    [[maybe_unused]] auto n = ::write(gSignalPipe[1], &c, 1);
}

// SIGINT and SIGTERM end the event loop cleanly (through a socket pair, since a signal handler
// may not touch Qt).
void installQuitSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char c;
        [[maybe_unused]] auto n = ::read(gSignalPipe[0], &c, 1);
        ov::platform::log("orbel-video: signal received, quitting");
        app.quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("orbel-video");
    QApplication::setApplicationDisplayName("Orbel Video");
    QApplication::setQuitOnLastWindowClosed(false); // a tray application
    installQuitSignals(app);
    // Before the store opens: files an earlier version left readable by others are tightened.
    ov::OVFileManager::protectProductFolders();

    ov::AppLaunch::startServices();

    // The recording manager lives for the whole run; making it resumes the uploads an earlier run
    // left unfinished, so a crash or a quit never loses a recording's way to the back end.
    ov::RecordingManagerEnvironment environment;
    environment.recorders = ov::standardRecorderFactory();
    // The countdown, the area cropper and the window chooser.
    ov::RecordingOverlays overlays;
    overlays.fillHooks(environment.ui);
    auto recordingManager = ov::UploadStartup::makeRecordingManager(std::move(environment));
    overlays.setManager(recordingManager);

    ov::platform::log("orbel-video: started");
    int rc = app.exec();
    ov::platform::UserDefaults::standard().synchronize();
    ov::platform::log("orbel-video: stopped");
    return rc;
}
