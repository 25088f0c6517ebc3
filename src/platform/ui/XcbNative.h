#pragma once

#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace ov::platform {

// Qt's own connection to the X server, for the window properties Qt does not set itself; null
// on other platforms (the offscreen platform of the widget tests).
xcb_connection_t* qtXcbConnection();
// The atom of a name on that connection (none when it cannot be had).
std::uint32_t internAtom(xcb_connection_t* connection, const char* name);
// The atoms a window's atom-list property holds (its EWMH state, ...); empty when it has none.
std::vector<std::uint32_t> atomListProperty(xcb_connection_t* connection, std::uint32_t window, std::uint32_t property);

} // namespace ov::platform
