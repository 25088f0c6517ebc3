#pragma once

#include <QColor>

#include <optional>
#include <string>

namespace ov::platform {

// The application's named colours (what an asset catalog holds on other systems). Only the
// light appearance is defined. Unknown names give nothing.
std::optional<QColor> namedColorAsset(const std::string& name);

} // namespace ov::platform
