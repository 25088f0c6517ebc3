#pragma once

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace ov::test {

// Something that moves: a window that slides along the bottom left of the screen and changes
// colour, outside any window manager's control, driven from its own thread. Tests on the same X
// server may run beside it: it keeps out of the areas their pictures are read from (the middle
// band, the top right, the bottom-right corner) and lets every click through.
class MovingPattern {
public:
    MovingPattern() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {0x3366CC, 1}; // background, override-redirect
        const int top = std::max(0, int(screen->height_in_pixels) - 340);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, static_cast<std::int16_t>(top),
                          320, 320, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        // An empty input shape: clicks reach whatever lies below.
        xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window_, 0,
                             0, 0, nullptr);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
        const int width = std::max(1, std::min(int(screen->width_in_pixels) / 2, 1100) - 320);
        thread_ = std::thread([this, width] {
            for (std::uint32_t step = 0; running_; ++step) {
                const std::uint32_t position[] = {(step * 12) % static_cast<std::uint32_t>(width)};
                xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_X, position);
                const std::uint32_t colour[] = {(step * 0x050301) & 0xFFFFFF};
                xcb_change_window_attributes(connection_, window_, XCB_CW_BACK_PIXEL, colour);
                xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
                xcb_flush(connection_);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~MovingPattern() {
        running_ = false;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (connection_) {
            xcb_disconnect(connection_);
        }
    }
    bool isShown() const { return connection_ && !xcb_connection_has_error(connection_); }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

} // namespace ov::test
