#pragma once

// A child process that keeps the X screen changing for the capture benchmarks.

#include "BenchSupport.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include <unistd.h>

namespace ov::bench {

// The X screen's size (each side made even, as 4:2:0 pictures need), or none without an X server.
inline std::optional<std::pair<int, int>> screenSize() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::pair<int, int> size{screen->width_in_pixels & ~1, screen->height_in_pixels & ~1};
    xcb_disconnect(c);
    return size;
}

// The X screen to record, or none after saying why the benchmark is skipped.
inline std::optional<std::pair<int, int>> screenToRecord() {
    if (skippedWithoutDisplay()) return std::nullopt;
    const auto size = screenSize();
    if (!size) std::puts("skipped: cannot connect to the X server");
    return size;
}

// Forks a child showing a full-screen window repainted with moving coloured bands every `period`:
// full-height bands moving sideways, or with `bandsMoveDown`, third-height bands that also move
// down the screen. Answers the child's process id (the caller ends it).
inline pid_t startAnimation(int width, int height, std::chrono::milliseconds period, bool bandsMoveDown) {
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        _exit(1);
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::uint32_t window = xcb_generate_id(c);
    const std::uint32_t override[] = {1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT, override);
    xcb_map_window(c, window);
    const std::uint32_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    for (std::uint32_t tick = 0;; ++tick) {
        for (int band = 0; band < 16; ++band) {
            const std::uint32_t colour = ((tick * 7 + static_cast<std::uint32_t>(band) * 40) & 0xFF) << 16 |
                                         ((tick * 3 + static_cast<std::uint32_t>(band) * 90) & 0xFF) << 8 |
                                         ((tick * 11) & 0xFF);
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
            const int top = bandsMoveDown ? (static_cast<int>(tick) * 5 + band * 37) % height : 0;
            const xcb_rectangle_t r{static_cast<std::int16_t>((band * width / 16 + static_cast<int>(tick) * 8) % width),
                                    static_cast<std::int16_t>(top), static_cast<std::uint16_t>(width / 16),
                                    static_cast<std::uint16_t>(bandsMoveDown ? height / 3 : height)};
            xcb_poly_fill_rectangle(c, window, gc, 1, &r);
        }
        xcb_flush(c);
        std::this_thread::sleep_for(period);
    }
}

} // namespace ov::bench
