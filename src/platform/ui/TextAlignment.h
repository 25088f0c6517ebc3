#pragma once

namespace ov::platform {

// Horizontal text alignment, with the raw values stored settings and callers use.
enum class NSTextAlignment { left = 0, right = 1, center = 2, justified = 3, natural = 4 };

} // namespace ov::platform
