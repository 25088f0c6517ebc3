/*
 * Installs, once per process, a callback that formats each FFmpeg message into a stack buffer,
 * trims its line ending and hands it to the application's log.
 */
#include "platform/media/FFmpegLog.h"

#include "platform/Log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace ov::platform {

namespace {

void toLog(void* object, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_VERBOSE || logThreshold() != LogLevel::debug) return;
    char line[1024];
    // Local, so a message that continues an earlier line gets its context prefix again.
    int prefix = 1;
    va_list copy;
    va_copy(copy, arguments);
    av_log_format_line2(object, level, format, copy, line, sizeof line, &prefix);
    va_end(copy);
    // At most 1023 bytes survive; a message of bare line breaks ends up empty and is dropped.
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (!text.empty()) log(LogLevel::debug, "ffmpeg", text);
}

} // namespace

void routeFFmpegLog() {
    static std::atomic<bool> routed{false};
    // exchange returns the old value, so of several racing threads one goes on.
    if (routed.exchange(true)) return;
    av_log_set_level(AV_LOG_VERBOSE);
    av_log_set_callback(toLog);
}

} // namespace ov::platform
