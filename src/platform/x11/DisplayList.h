#pragma once

#include "platform/x11/Edid.h"
#include "platform/x11/XConnection.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov::platform {

// One display of an X server: a RandR monitor, a Xinerama screen, or the whole root window.
struct DisplayInfo {
    std::uint32_t displayID = 0; // never 0: the RandR output (or 1-based screen number)
    std::string name;            // the output name ("HDMI-1"), or "screen N"
    PixelRect bounds;            // in root-window pixels, origin at the top-left of the root
    bool isPrimary = false;
    std::vector<std::uint8_t> edid; // the raw EDID of the output, empty when it gives none
};

class DisplayList final {
public:
    // The displays, the primary one first, then left to right. The source is whichever of RandR
    // and Xinerama knows more displays (RandR on an ordinary desktop; Xinerama when a server
    // joins several screens), else the whole root window.
    static std::vector<DisplayInfo> displays(const std::string& displayName = {});
    // What is on screen inside `bounds`; nothing when it cannot be read.
    static std::optional<QImage> snapshot(PixelRect bounds, const std::string& displayName = {});
};

} // namespace ov::platform
