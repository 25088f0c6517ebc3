#pragma once

#include <string_view>

namespace ov::platform {

// Diagnostics: one plain line on standard output. Never pass a password, a token, a
// query or a request body.
void log(std::string_view line);

} // namespace ov::platform
