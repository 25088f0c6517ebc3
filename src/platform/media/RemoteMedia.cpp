#include "platform/media/RemoteMedia.h"

#include "platform/Log.h"
#include "platform/media/MediaEncoder.h"

#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
}

namespace ov::platform {

namespace {

using Clock = std::chrono::steady_clock;

// FFmpeg asks this while it waits on the network: past the deadline the read gives up.
int pastDeadline(void* deadline) { return Clock::now() >= *static_cast<Clock::time_point*>(deadline) ? 1 : 0; }

} // namespace

bool isWebAddress(const std::string& address) {
    return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

std::optional<double> remoteMediaDuration(const std::string& address, std::chrono::milliseconds timeLimit) {
    if (!isWebAddress(address)) return std::nullopt;
    static std::once_flag network;
    std::call_once(network, [] { avformat_network_init(); });

    Clock::time_point deadline = Clock::now() + timeLimit;
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return std::nullopt;
    ctx->interrupt_callback.callback = &pastDeadline;
    ctx->interrupt_callback.opaque = &deadline;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "http,https,tcp,tls", 0);
    // Each read waits no longer than the whole limit (microseconds).
    av_dict_set_int(&options, "rw_timeout", std::chrono::duration_cast<std::chrono::microseconds>(timeLimit).count(),
                    0);
    // On failure FFmpeg frees the context itself.
    const int opened = avformat_open_input(&ctx, address.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // The address may carry a signature in its query: it is not written out.
        log(LogLevel::warning, "media", "a remote track could not be opened: " + ffmpegReason(opened));
        return std::nullopt;
    }
    if (ctx->duration == AV_NOPTS_VALUE || ctx->duration <= 0) {
        // The header does not say (a stream without an index): FFmpeg estimates from a few packets.
        if (const int found = avformat_find_stream_info(ctx, nullptr); found < 0) {
            log(LogLevel::warning, "media", "a remote track's streams could not be read: " + ffmpegReason(found));
        }
    }
    std::optional<double> seconds;
    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0) seconds = ctx->duration / double(AV_TIME_BASE);
    avformat_close_input(&ctx);
    return seconds;
}

} // namespace ov::platform
