/*
 * Turns the platform's display list into the records a display chooser or a monitor listing needs.
 * Nothing is kept between calls, so two calls can differ when a display comes or goes. Displays
 * without an id or an area are dropped for counting and snapshots, while monitor records are drawn
 * from the unfiltered list.
 */
#include "capture/ScreenListUtil.h"

#include <algorithm>

namespace ov {

namespace {
std::vector<platform::DisplayInfo> usableDisplays() {
    auto displays = platform::DisplayList::displays();
    std::erase_if(displays,
                  [](const auto& d) { return d.displayID == 0 || d.bounds.width <= 0 || d.bounds.height <= 0; });
    return displays;
}
} // namespace

std::optional<Monitor> Monitor::fromEdid(const std::vector<std::uint8_t>& edid) {
    const auto parsed = platform::Edid::parse(edid);
    if (!parsed) {
        return std::nullopt;
    }
    Monitor m;
    m.productID = parsed->productID;
    m.vendorID = parsed->vendorID;
    m.serialNumber = parsed->serialNumber.value_or(0);
    if (parsed->productName) {
        m.productName = *parsed->productName;
    }
    return m;
}

bool ScreenListUtil::hasMultipleScreens() { return usableDisplays().size() > 1; }

std::vector<Screen> ScreenListUtil::screensWithSnapshots() {
    std::vector<Screen> out;
    // Counts usable displays only: if the second of three is dropped, the third gets order 2.
    int order = 1;
    for (const auto& d : usableDisplays()) {
        out.push_back(Screen{platform::DisplayList::snapshot(d.bounds), order++, d.displayID, d.name, d.bounds});
    }
    return out;
}

std::vector<Monitor> ScreenListUtil::monitors() {
    std::vector<Monitor> out;
    for (const auto& d : platform::DisplayList::displays()) {
        if (auto m = Monitor::fromEdid(d.edid)) {
            out.push_back(std::move(*m));
        }
    }
    return out;
}

} // namespace ov
