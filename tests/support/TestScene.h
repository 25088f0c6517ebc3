#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ov::test {

// Makes a window of `connection` that the window manager manages as an ordinary window, at
// `frame` (the user's position and size), without decorations (Motif hints), mapped.
inline xcb_window_t makeManagedWindow(xcb_connection_t* connection, QRect frame, std::uint32_t rgb,
                                      std::uint32_t eventMask, const char* title) {
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t values[] = {rgb, eventMask};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(frame.x()),
                      static_cast<std::int16_t>(frame.y()), static_cast<std::uint16_t>(frame.width()),
                      static_cast<std::uint16_t>(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const std::uint32_t hints[18] = {1u | 2u | 4u | 8u, std::uint32_t(frame.x()), std::uint32_t(frame.y()),
                                     std::uint32_t(frame.width()), std::uint32_t(frame.height())};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        18, hints);
    const char motifName[] = "_MOTIF_WM_HINTS";
    auto* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof motifName - 1, motifName), nullptr);
    if (reply) {
        const std::uint32_t motif[5] = {2, 0, 0, 0, 0}; // decorations: none
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, reply->atom, reply->atom, 32, 5, motif);
        std::free(reply);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(std::strlen(title)), title);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    return window;
}

// A window of another X client (a connection of its own), managed by the window manager as an
// ordinary window without decorations, that a thread of its own keeps up: `tick` runs every
// `period` until the window goes. Derived windows call `stop` first in their destructor.
class ForeignWindow {
public:
    ForeignWindow(QRect frame, std::uint32_t rgb, std::uint32_t eventMask, const char* title) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        window_ = makeManagedWindow(connection_, frame, rgb, eventMask, title);
    }
    virtual ~ForeignWindow() {
        stop();
        if (connection_) xcb_disconnect(connection_);
    }
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    bool isShown() const { return connection_ && !xcb_connection_has_error(connection_); }
    std::uint32_t id() const { return window_; }

protected:
    void keepUp(std::chrono::milliseconds period, std::function<void()> tick) {
        if (!isShown()) return;
        thread_ = std::thread([this, period, tick = std::move(tick)] {
            while (running_) {
                tick();
                std::this_thread::sleep_for(period);
            }
        });
    }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;

private:
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// A known moving scene on the tests' X server: an ordinary window of another client (letting
// every click through) with eight colour bars over its upper part and, under them, a
// white block that slides along a grey strip, redrawn from a thread of its own fifty times a
// second. A recorded picture holds the scene when the bars have their colours and the block is
// found; pictures taken at different times show the block at different places.
class TestScene : public ForeignWindow {
public:
    static std::vector<QColor> barColours() {
        return {QColor(230, 230, 230), QColor(230, 230, 30), QColor(30, 230, 230), QColor(30, 200, 30),
                QColor(230, 30, 230),  QColor(230, 30, 30),  QColor(30, 30, 230),  QColor(130, 130, 130)};
    }
    static constexpr int blockWidth = 40;

    explicit TestScene(QRect frame)
        : ForeignWindow(frame, 0x808080, XCB_EVENT_MASK_NO_EVENT, "Test scene"), frame_(frame) {
        if (!isShown()) return;
        xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window_, 0,
                             0, 0, nullptr);
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, window_, 0, nullptr);
        xcb_flush(connection_);
        keepUp(std::chrono::milliseconds(20), [this] { draw(step_++); });
    }
    ~TestScene() override { stop(); }

    QRect frame() const { return frame_; }

    // The bars' part and the strip's part of the scene (screen coordinates).
    QRect barsArea() const { return QRect(frame_.x(), frame_.y(), frame_.width(), frame_.height() * 2 / 3); }
    QRect stripArea() const { return QRect(frame_.x(), barsArea().bottom() + 1, frame_.width(), frame_.height() / 3); }

    // What a picture of part of the screen (`picture`, of any size, shows `area` in screen
    // coordinates) shows of the scene: how far each bar's colour is from what it should be (the
    // largest difference of one channel, middle of the bar), and where the block is (its left
    // edge, screen x), if it is found.
    struct Seen {
        int worstBar = 255;
        std::optional<int> blockX;
    };
    Seen seenIn(const QImage& picture, QRect area) const {
        const qreal sx = picture.width() / qreal(area.width());
        const qreal sy = picture.height() / qreal(area.height());
        const auto at = [&](int x, int y) {
            return picture.pixelColor(qBound(0, qRound((x - area.x()) * sx), picture.width() - 1),
                                      qBound(0, qRound((y - area.y()) * sy), picture.height() - 1));
        };
        Seen seen;
        seen.worstBar = 0;
        const auto colours = barColours();
        const int barWidth = frame_.width() / int(colours.size());
        for (int i = 0; i < int(colours.size()); ++i) {
            // The mean over a small square in the middle of the bar.
            const QPoint centre(frame_.x() + i * barWidth + barWidth / 2, barsArea().center().y());
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = -6; dy <= 6; dy += 3) {
                for (int dx = -6; dx <= 6; dx += 3) {
                    const QColor c = at(centre.x() + dx, centre.y() + dy);
                    r += c.red();
                    g += c.green();
                    b += c.blue();
                    ++n;
                }
            }
            const QColor want = colours[std::size_t(i)];
            const int worst =
                std::max({std::abs(r / n - want.red()), std::abs(g / n - want.green()), std::abs(b / n - want.blue())});
            seen.worstBar = std::max(seen.worstBar, worst);
        }
        // The block: the run of white along the middle of the strip.
        const int y = stripArea().center().y();
        int run = 0;
        for (int x = frame_.x(); x < frame_.x() + frame_.width(); ++x) {
            const QColor c = at(x, y);
            run = (c.red() > 200 && c.green() > 200 && c.blue() > 200) ? run + 1 : 0;
            if (run == blockWidth / 2) {
                seen.blockX = x - run + 1;
                break;
            }
        }
        return seen;
    }

    // Recorded pictures (each shows `area` of the screen) hold the scene: every one, the first
    // included, shows the bars in their colours and the block (nothing of the countdown is left
    // over it), and the block is met at three places at least. `desktop` names the desktop in
    // failures.
    void expectRecordedIn(const std::vector<QImage>& pictures, QRect area, const std::string& desktop) const {
        ASSERT_GE(pictures.size(), 8u) << "too short a recording on the " << desktop << " desktop";
        std::set<int> places;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const auto seen = seenIn(pictures[i], area);
            EXPECT_LT(seen.worstBar, 48) << "picture " << i << " of " << pictures.size() << " on the " << desktop
                                         << " desktop";
            EXPECT_TRUE(seen.blockX.has_value())
                << "no moving block in picture " << i << " on the " << desktop << " desktop";
            if (seen.blockX) places.insert(*seen.blockX / 8);
        }
        EXPECT_GE(places.size(), 3u) << "the recorded scene does not move on the " << desktop << " desktop";
    }

    // The scene as `screen` shows it (a picture of the whole screen now) beside the scene in a
    // recorded picture that shows `area` of the screen, ten pixels apart.
    QImage besideRecorded(const QImage& screen, const QImage& recorded, QRect area) const {
        const qreal sx = recorded.width() / qreal(area.width());
        const qreal sy = recorded.height() / qreal(area.height());
        const QRect inRecorded(qRound((frame_.x() - area.x()) * sx), qRound((frame_.y() - area.y()) * sy),
                               qRound(frame_.width() * sx), qRound(frame_.height() * sy));
        QImage both(frame_.width() * 2 + 10, frame_.height(), QImage::Format_RGB32);
        both.fill(Qt::white);
        QPainter painter(&both);
        painter.drawImage(QPoint(0, 0), screen.copy(frame_));
        painter.drawImage(QRect(frame_.width() + 10, 0, frame_.width(), frame_.height()), recorded.copy(inRecorded));
        return both;
    }

private:
    void draw(std::uint32_t step) {
        const auto colours = barColours();
        const int barWidth = frame_.width() / int(colours.size());
        const auto fill = [&](QColor colour, int x, int y, int w, int h) {
            const std::uint32_t pixel = (std::uint32_t(colour.red()) << 16) | (std::uint32_t(colour.green()) << 8) |
                                        std::uint32_t(colour.blue());
            xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &pixel);
            const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                    static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
            xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &r);
        };
        const int barsHeight = barsArea().height();
        for (int i = 0; i < int(colours.size()); ++i) {
            fill(colours[std::size_t(i)], i * barWidth, 0, barWidth, barsHeight);
        }
        const int stripHeight = frame_.height() - barsHeight;
        fill(QColor(70, 70, 70), 0, barsHeight, frame_.width(), stripHeight);
        const int travel = std::max(1, frame_.width() - blockWidth);
        const int x = int((step * 6) % std::uint32_t(travel));
        fill(QColor(255, 255, 255), x, barsHeight + stripHeight / 4, blockWidth, stripHeight / 2);
        xcb_flush(connection_);
    }

    QRect frame_;
    std::uint32_t gc_ = 0;
    std::uint32_t step_ = 0;
};

// A plain window of another X client (a connection of its own), managed by the window manager
// without decorations, in one colour, that counts the presses it receives: what lies under the
// overlays in tests where the application's own windows would get its pointer events as usual.
class ForeignTarget : public ForeignWindow {
public:
    explicit ForeignTarget(QRect frame, std::uint32_t rgb = 0x3366CC)
        : ForeignWindow(frame, rgb, XCB_EVENT_MASK_BUTTON_PRESS, "Foreign target") {
        keepUp(std::chrono::milliseconds(5), [this] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS) ++presses_;
                std::free(event);
            }
        });
    }
    ~ForeignTarget() override { stop(); }

    int presses() const { return presses_; }

private:
    std::atomic<int> presses_{0};
};

} // namespace ov::test
