#include "Composition.h"

#include "app/AppDelegate.h"
#include "foundation/OVFileManager.h"
#include "platform/Log.h"
#include "platform/media/Player.h"
#include "platform/system/AppBundle.h"
#include "platform/system/DisplayServer.h"
#include "platform/system/SingleInstance.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QSessionManager>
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

// SIGINT, SIGTERM and SIGHUP quit as the menu does (through a socket pair, since a signal
// handler may not touch Qt).
void installQuitSignals(QApplication& app, ov::AppDelegate& delegate) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&delegate] {
        char c;
        [[maybe_unused]] auto n = ::read(gSignalPipe[0], &c, 1);
        ov::platform::log(ov::platform::LogLevel::info, "orbel-video", "signal received, quitting");
        delegate.terminate();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &sa, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    // The administrator's half of moving the application into /opt: no window, no instance.
    if (const std::optional<int> status = ov::platform::AppBundle::runPrivilegedInstallIfAsked(argc, argv)) {
        return *status;
    }
    ov::platform::Player::chooseMediaBackend(); // before any thread starts
    ov::platform::ensureX11Windows();           // before the QApplication picks its platform
    QApplication app(argc, argv);
    QApplication::setApplicationName("orbel-video");
    QApplication::setApplicationDisplayName("Orbel Video");
    QApplication::setApplicationVersion(OV_APP_VERSION);
    QApplication::setQuitOnLastWindowClosed(false); // a tray application
    // The application logs through its own log. Qt's multimedia back end prints its decoder
    // probing ("Checking HW context: vaapi", ...) as uncategorised debug output each time a
    // player opens: that is not for the user's terminal. QT_LOGGING_RULES still turns it on.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    // The addresses to open ("orbelvideo://signin?..." from the browser) follow Qt's options.
    std::vector<std::string> arguments;
    for (const QString& argument : QApplication::arguments().mid(1)) arguments.push_back(argument.toStdString());

    // One instance per home folder: a later launch, on any display, hands its addresses over and
    // ends.
    ov::platform::SingleInstance instance("orbel-video");
    if (instance.start() == ov::platform::SingleInstance::Role::secondary) {
        ov::platform::log(ov::platform::LogLevel::info, "orbel-video",
                          "already running; the launch's arguments are handed over");
        return instance.sendArguments(arguments) ? 0 : 1;
    }

    // Before the store opens: files an earlier version left readable by others are tightened.
    ov::OVFileManager::protectProductFolders();

    ov::Composition::registerScreens();
    ov::Composition::connectServices();
    ov::AppDelegate delegate({.makeRecordingManager = &ov::Composition::makeRecordingManager,
                              .crashReportFolder = {},
                              .version = OV_APP_VERSION});
    ov::Composition::connectDelegate(delegate);
    installQuitSignals(app, delegate);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager&) { delegate.commitData(); });
    instance.setArgumentsHandler([&delegate](const std::vector<std::string>& urls) { delegate.handleOpenURLs(urls); });

    delegate.setUpApplication();
    if (!arguments.empty()) {
        delegate.handleOpenURLs(arguments);
    }
    ov::platform::log(ov::platform::LogLevel::info, "orbel-video", "started");
    const int rc = app.exec();
    delegate.applicationWillTerminate();
    ov::platform::log(ov::platform::LogLevel::info, "orbel-video", "stopped");
    return rc;
}
