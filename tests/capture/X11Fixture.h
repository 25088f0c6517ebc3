#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace ov::test {

// A private X server (Xvfb) on a display number it picks itself; stopped when destroyed.
class PrivateXServer {
public:
    explicit PrivateXServer(const std::vector<std::string>& arguments);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    bool isRunning() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

private:
    int pid_ = -1;
    std::string display_;
};

// Plain top-level windows on the test's X server, made without any toolkit.
class TestWindows {
public:
    TestWindows();
    ~TestWindows();
    TestWindows(const TestWindows&) = delete;
    TestWindows& operator=(const TestWindows&) = delete;
    bool isOpen() const { return connection_ != nullptr; }
    // Maps a window of that size with the given title and application class; returns its id.
    // Without `withPid` the window does not name its process (_NET_WM_PID), as many X clients do.
    std::uint32_t create(int width, int height, const std::string& title, const std::string& appClass,
                         std::uint32_t colour = 0x3366CC, bool withPid = true);

private:
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::vector<std::uint32_t> windows_;
};

} // namespace ov::test
