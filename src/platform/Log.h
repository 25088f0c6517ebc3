#pragma once

#include <string_view>

namespace ov::platform {

// How much a diagnostic line matters. `debug` lines are written only when OV_LOG_LEVEL asks
// for them; the default threshold is `info`.
enum class LogLevel { debug, info, warning, error };

// Diagnostics: one line on standard error with the local time, the level and the module
// ("2024-05-03 14:02:11.043 warning uploader: chunk 3 failed: ..."). Thread-safe; lines from
// different threads never interleave. Never pass a password, a token, a URL with its query or
// a request body.
void log(LogLevel level, std::string_view module, std::string_view text);

// The lowest level written: OV_LOG_LEVEL ("debug", "info", "warning", "error") read once, or
// `info`. Tests may change it.
LogLevel logThreshold();
void setLogThreshold(LogLevel level);

// "debug", "info", "warning", "error".
std::string_view logLevelName(LogLevel level);

} // namespace ov::platform
