#pragma once

#include "platform/x11/DisplayList.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// One display as the display chooser shows it.
struct Screen {
    std::optional<QImage> image; // its contents at the time of listing
    int order = 0;               // position in the list, from 1
    std::uint32_t displayID = 0;
    std::string name;           // the output's name ("HDMI-1")
    platform::PixelRect bounds; // in root-window pixels
};

// One monitor as its EDID describes it.
struct Monitor {
    int productID = 0;
    std::string productName = "LCD Screen";
    std::int64_t serialNumber = 0;
    int vendorID = 0;

    // Nothing when the bytes are not a readable EDID block.
    static std::optional<Monitor> fromEdid(const std::vector<std::uint8_t>& edid);
};

// The attached displays. Every call asks the X server afresh; any thread may call.
class ScreenListUtil final {
public:
    static bool hasMultipleScreens();
    static std::vector<Screen> screensWithSnapshots();
    // One record per display whose EDID can be read, in display order.
    static std::vector<Monitor> monitors();
};

} // namespace ov
