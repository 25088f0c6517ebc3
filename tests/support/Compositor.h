#pragma once

// The tests' compositing manager (xcompmgr, started with the X server by tests/services/xvfb.sh,
// which keeps its process id in $OV_TEST_COMPOSITOR_PIDFILE): a test that looks at the desktop
// without one stops it and starts it again. Such tests run while no other test does.

#include <xcb/xcb.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

extern char** environ;

namespace ov::test {

class Compositor {
public:
    // Whether a compositing manager owns the screen's selection now.
    static bool isRunning() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return false;
        }
        const char name[] = "_NET_WM_CM_S0";
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        bool owned = false;
        if (atom) {
            auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
            std::free(atom);
        }
        xcb_disconnect(c);
        return owned;
    }

    // Whether the tests can switch it (the service says where its process id is kept).
    static bool isSwitchable() { return pidFile().has_value(); }

    // Stops it and waits until its selection is free; true when none runs afterwards.
    static bool stop() {
        const auto file = pidFile();
        if (!file) return !isRunning();
        pid_t pid = 0;
        std::ifstream(*file) >> pid;
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            // Reaped here when this process started it; otherwise its own parent does.
            for (int i = 0; i < 100 && ::waitpid(pid, nullptr, WNOHANG) == 0 && ::kill(pid, 0) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return waitFor(false);
    }

    // Starts a new one (its id kept for the service to stop at the end) and waits until it
    // owns the selection.
    static bool start() {
        if (isRunning()) return true;
        const auto file = pidFile();
        if (!file) return false;
        char program[] = "/usr/bin/xcompmgr";
        char* argv[] = {program, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int failed = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed) return false;
        std::ofstream(*file) << pid << "\n";
        return waitFor(true);
    }

    // Stops it where it is (SIGSTOP) or lets it go on (SIGCONT): while it is stopped the screen
    // keeps the last picture it drew, as a compositor lagging behind on a busy machine does.
    static bool freeze() { return signal(SIGSTOP); }
    static bool thaw() { return signal(SIGCONT); }

private:
    static bool signal(int number) {
        const auto file = pidFile();
        if (!file) return false;
        pid_t pid = 0;
        std::ifstream(*file) >> pid;
        return pid > 0 && ::kill(pid, number) == 0;
    }
    static std::optional<std::string> pidFile() {
        const char* file = std::getenv("OV_TEST_COMPOSITOR_PIDFILE");
        if (!file || !*file) return std::nullopt;
        return std::string(file);
    }
    static bool waitFor(bool running) {
        for (int i = 0; i < 200; ++i) {
            if (isRunning() == running) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

// The desktop a test runs on: with the compositor, or without it for the life of the object
// (started again afterwards).
class Desktop {
public:
    explicit Desktop(bool composited) : composited_(composited) {
        ok_ = composited ? Compositor::start() : Compositor::stop();
    }
    ~Desktop() {
        if (!composited_) Compositor::start();
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    bool isReady() const { return ok_; }

private:
    bool composited_;
    bool ok_ = false;
};

} // namespace ov::test
