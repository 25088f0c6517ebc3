#pragma once

#include "platform/Expected.h"
#include "platform/PixelRect.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct AVFrame;

namespace ov::platform {

// The pictures of a screen-sharing session: a PipeWire stream (shared memory, 32-bit BGRx, BGRA,
// RGBx or RGBA) read on PipeWire's own thread. Only the newest picture is kept; the screen reader
// takes it at its own frame rate. A compositor sends a picture when the screen changes, so the
// newest one stays the screen's picture while nothing moves.
class ScreenCastStream final {
public:
    ~ScreenCastStream();
    ScreenCastStream(const ScreenCastStream&) = delete;
    ScreenCastStream& operator=(const ScreenCastStream&) = delete;

    // Connects to the node `nodeId` over the PipeWire connection `fd` (taken, closed by the
    // stream) and waits for the first picture. `crop` (stream pixels, empty: the whole picture)
    // is cut out of every picture; a size is set once the stream's size is known (scaled from
    // `cropOf` when that is the size the crop was measured in).
    struct Crop {
        PixelRect rect;    // empty: the whole picture
        int fromWidth = 0; // the width and height `rect` was measured in (0: the stream's own)
        int fromHeight = 0;
    };
    static Expected<std::unique_ptr<ScreenCastStream>, Failure> open(int fd, std::uint32_t nodeId, Crop crop,
                                                                     std::chrono::milliseconds firstPictureTimeout);

    // A new reference to the newest picture (the cropped area), or null when there is none.
    AVFrame* newestPicture() const;
    // Pictures received so far.
    std::int64_t pictures() const;
    // Why the stream ended (the portal or the compositor closed it), once it has.
    std::optional<std::string> endReason() const;

    struct State;

private:
    ScreenCastStream();
    std::unique_ptr<State> state_;
};

} // namespace ov::platform
