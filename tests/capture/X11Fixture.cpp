/*
 * Starts a throwaway Xvfb process and creates bare windows over xcb for the capture tests.
 * PrivateXServer learns its display number through a pipe and reports failure only by leaving the
 * display name empty. TestWindows keeps one connection and the ids it created, and destroys those
 * windows before disconnecting. Its create() needs an open connection, so check isOpen() first.
 */
#include "X11Fixture.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace ov::test {

PrivateXServer::PrivateXServer(const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // The child: Xvfb writes its display number to our pipe once it accepts clients.
        dup2(fds[1], 3);
        // Descriptor 3 is the pipe's write end, set up by the dup2 above. Without -noreset the
        // server would reset itself when its last client disconnects.
        std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The loop must take references: argv points into the strings held by `args`, which stay
        // in place until execvp.
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const int devnull = ::open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        execvp("Xvfb", argv.data());
        // Reached only if execvp fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process.
        _exit(127);
    }
    // While the parent held a write end, a child that died early would never show up as end of
    // file.
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    std::string number;
    // The ten seconds apply to each wait, not to the whole number. Reading "99" and a newline
    // gives ":99".
    while (poll(&p, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) {
        display_ = ":" + number;
    }
}

PrivateXServer::~PrivateXServer() {
    // The guard matters: kill() with -1 would signal every process this user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

TestWindows::TestWindows() {
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        // xcb_connect returns an object even on failure, and it still has to be released.
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

TestWindows::~TestWindows() {
    if (!connection_) {
        return;
    }
    for (auto w : windows_) {
        xcb_destroy_window(connection_, w);
    }
    xcb_flush(connection_);
    xcb_disconnect(connection_);
}

namespace {
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    auto* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : 0;
    std::free(r);
    return atom;
}
} // namespace

std::uint32_t TestWindows::create(int width, int height, const std::string& title, const std::string& appClass,
                                  std::uint32_t colour, bool withPid) {
    const std::uint32_t w = xcb_generate_id(connection_);
    const std::uint32_t values[] = {colour};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL, values);
    // WM_CLASS holds two NUL-terminated strings, instance then class. The NULs are added as
    // one-character strings because a literal would be cut off at the first one.
    const std::string wmClass = "ovtest" + std::string(1, '\0') + appClass + std::string(1, '\0');
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, intern(connection_, "_NET_WM_NAME"),
                        intern(connection_, "UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()), title.data());
    if (withPid) {
        const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, intern(connection_, "_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    // Mapped last, so the properties are already set when the window manager first handles the
    // window.
    xcb_map_window(connection_, w);
    xcb_flush(connection_);
    windows_.push_back(w);
    return w;
}

} // namespace ov::test
