/*
 * Starts a private pulseaudio process on a Unix socket in a temporary folder and stops it with the
 * object. The constructor writes the start script, launches the server and polls it with pactl
 * until it replies, so construction can block for seconds. The destructor ends the process before
 * it deletes the folder that holds its socket, script and log. Check `started()` before using the
 * address.
 */
#pragma once

#include "support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace ov::test {

// A PulseAudio server of its own that has speakers and no microphone: its only sources are the
// monitors of its outputs. Point PULSE_SERVER at `address()` while it runs.
class MonitorOnlySoundServer {
public:
    MonitorOnlySoundServer() : folder_(makeTempDir("ov-pulse-monitors")) {
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before the server reads it. Anonymous access lets clients in without the server's
        // cookie, and the null sink brings the one monitor source.
        std::ofstream(folder_ / "default.pa")
            << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << (folder_ / "native").string()
            << "\n"
            << "load-module module-null-sink sink_name=speakers\n";
        auto environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "PULSE_STATE_PATH"}) {
            environment.insert(name, QString::fromStdString(folder_.string()));
        }
        // Off the session bus, where the test run's own server holds the sound server's name.
        for (const char* name : {"PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"}) {
            environment.remove(name);
        }
        process_.setProcessEnvironment(environment);
        // Staying in the foreground keeps the server this object's direct child, which the
        // destructor can stop; -n with -F loads only the script above.
        process_.start("pulseaudio", {"--daemonize=no", "--exit-idle-time=-1", "--system=false", "-n", "-F",
                                      QString::fromStdString((folder_ / "default.pa").string()), "--disallow-exit",
                                      "--log-target=file:" + QString::fromStdString((folder_ / "pulse.log").string())});
        if (!process_.waitForStarted(5000)) {
            return;
        }
        started_ = waitUntil([&] { return answers(); }, std::chrono::seconds(10));
    }
    ~MonitorOnlySoundServer() {
        process_.terminate();
        // Waits again after a kill, so the server is gone before its folder is removed.
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    MonitorOnlySoundServer(const MonitorOnlySoundServer&) = delete;
    MonitorOnlySoundServer& operator=(const MonitorOnlySoundServer&) = delete;

    bool started() const { return started_; }
    // Must name the same socket path as the script in the constructor.
    std::string address() const { return "unix:" + (folder_ / "native").string(); }

private:
    // One connection attempt by a fresh pactl, pointed at this server through its own environment;
    // the test process's PULSE_SERVER stays as it is.
    bool answers() {
        QProcess info;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PULSE_SERVER", QString::fromStdString(address()));
        info.setProcessEnvironment(environment);
        info.start("pactl", {"info"});
        return info.waitForFinished(3000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0;
    }

    std::filesystem::path folder_;
    QProcess process_;
    bool started_ = false;
};

} // namespace ov::test
