/*
 * Receives the pictures of a PipeWire screen-sharing node and keeps a copy of the newest one,
 * cropped, for other threads to fetch. Opening connects a stream on a PipeWire thread of its own
 * and blocks until a first picture, an end or the timeout. From then on that thread's callbacks
 * learn the format, copy each usable picture and note why the stream ended. Readers share only the
 * newest frame, the count and the end reason with it, under one mutex. PipeWire's own objects are
 * touched from outside the thread only with the loop locked, or once the loop has stopped.
 */
#include "platform/media/ScreenCastStream.h"

#include "platform/LazyLibraries.h"
#include "platform/Log.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

// PipeWire's builder macros are C: compound literals and statement expressions.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wc99-extensions"
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#endif

namespace ov::platform {

// Lives on the heap behind the stream object, because PipeWire keeps the addresses of the listener
// and of this struct for its callbacks; neither may move while the stream exists.
struct ScreenCastStream::State {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    Crop crop;

    // Set on PipeWire's thread.
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
    PixelRect area; // the part of the picture kept
    // Set once pictures have begun to flow. Paused and unconnected are also states a stream can
    // pass through while it is being set up, and only after this do they count as the end.
    bool streamed = false;

    mutable std::mutex mutex;
    std::condition_variable changed;
    // Owned here and guarded by the mutex, as are the count and the end reason.
    AVFrame* newest = nullptr;
    std::int64_t count = 0;
    std::optional<std::string> ended;

    // Keeps the first reason: an error followed by a disconnect still reports the error. It also
    // wakes open(), which may be waiting for a picture that will not come.
    void end(std::string reason) {
        std::lock_guard lock(mutex);
        if (!ended) {
            ended = std::move(reason);
        }
        changed.notify_all();
    }
};

namespace {

// Covers the formats open() offers, all of four bytes a pixel, a size the copying in onProcess()
// relies on. A format added to one place needs the other too. NONE makes onProcess() drop the
// pictures.
AVPixelFormat pixelFormat(std::uint32_t spaFormat) {
    switch (spaFormat) {
    case SPA_VIDEO_FORMAT_BGRx:
        return AV_PIX_FMT_BGR0;
    case SPA_VIDEO_FORMAT_BGRA:
        return AV_PIX_FMT_BGRA;
    case SPA_VIDEO_FORMAT_RGBx:
        return AV_PIX_FMT_RGB0;
    case SPA_VIDEO_FORMAT_RGBA:
        return AV_PIX_FMT_RGBA;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// The area of a width x height picture to keep: the crop scaled from the size it was measured
// in, clipped, even-sized (video encoders need that).
PixelRect keptArea(const ScreenCastStream::Crop& crop, int width, int height) {
    if (crop.rect.isEmpty()) {
        // No crop means the whole picture, less an odd last column or row: 1367 x 769 becomes 1366
        // x 768.
        return PixelRect{0, 0, width & ~1, height & ~1};
    }
    const double sx = crop.fromWidth > 0 ? double(width) / crop.fromWidth : 1.0;
    const double sy = crop.fromHeight > 0 ? double(height) / crop.fromHeight : 1.0;
    int x = std::clamp(int(crop.rect.x * sx + 0.5), 0, width);
    int y = std::clamp(int(crop.rect.y * sy + 0.5), 0, height);
    // The edges are rounded, not the width, and clearing the lowest bit then makes the size even.
    // For a crop at x 101, 301 wide, measured in 1920 and applied to 2880, the scale is 1.5: left
    // is 152, right is 603, and the 451 between them become 450.
    const int right = std::clamp(int((crop.rect.x + crop.rect.width) * sx + 0.5), x, width);
    const int bottom = std::clamp(int((crop.rect.y + crop.rect.height) * sy + 0.5), y, height);
    return PixelRect{x, y, (right - x) & ~1, (bottom - y) & ~1};
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* s = static_cast<ScreenCastStream::State*>(data);
    if (state == PW_STREAM_STATE_STREAMING) {
        s->streamed = true;
    } else if (state == PW_STREAM_STATE_ERROR) {
        s->end(std::string("the screen sharing stream failed") + (error ? std::string(": ") + error : ""));
    } else if (state == PW_STREAM_STATE_UNCONNECTED && s->streamed) {
        s->end("the desktop closed the screen sharing");
    } else if (state == PW_STREAM_STATE_PAUSED && s->streamed) {
        // The compositor's side went away (its node was removed): nothing more will come.
        s->end("the desktop stopped the screen sharing");
    }
}

void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto* s = static_cast<ScreenCastStream::State*>(data);
    if (!param || id != SPA_PARAM_Format) {
        return;
    }
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
        return;
    }
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) {
        return;
    }
    s->format = pixelFormat(info.format);
    s->width = static_cast<int>(info.size.width);
    s->height = static_cast<int>(info.size.height);
    // Worked out again for each format, so the crop follows when the shared monitor changes its
    // resolution during the stream.
    s->area = keptArea(s->crop, s->width, s->height);
    // Pictures in memory this process can read: shared memory, not GPU buffers.
    std::uint8_t buffer[256];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
                                   SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    pw_stream_update_params(s->stream, params, 1);
}

void onProcess(void* data) {
    auto* s = static_cast<ScreenCastStream::State*>(data);
    // Only the newest buffer matters; older ones go straight back.
    pw_buffer* newest = nullptr;
    // Empties the queue and ends with the last buffer taken. Each buffer must be queued again,
    // here or below, or PipeWire would run out of buffers to fill.
    while (pw_buffer* b = pw_stream_dequeue_buffer(s->stream)) {
        if (newest) {
            pw_stream_queue_buffer(s->stream, newest);
        }
        newest = b;
    }
    if (!newest) {
        return;
    }
    const spa_buffer* buffer = newest->buffer;
    const spa_data& d = buffer->datas[0];
    const bool usable = buffer->n_datas > 0 && d.data && d.chunk && d.chunk->size > 0 &&
                        (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0 && s->format != AV_PIX_FMT_NONE &&
                        !s->area.isEmpty();
    AVFrame* frame = nullptr;
    if (usable) {
        // Without a stride the rows are taken as packed, four bytes a pixel.
        const int stride = d.chunk->stride > 0 ? d.chunk->stride : s->width * 4;
        const auto* base = static_cast<const std::uint8_t*>(d.data) + d.chunk->offset;
        // The inner minimum keeps the unsigned subtraction from wrapping when the offset lies
        // beyond the mapped size: the result is then 0 and the picture is dropped.
        const std::size_t available =
            std::min<std::size_t>(d.maxsize - std::min(d.maxsize, d.chunk->offset), d.chunk->size);
        // Counts up to the last kept pixel, not to the end of its row, which may lack padding.
        // With a stride of 7680 and a 200 x 100 area at (20, 10), that is 109 * 7680 + 220 * 4 =
        // 838000 bytes.
        const std::size_t needed =
            std::size_t(s->area.y + s->area.height - 1) * stride + std::size_t(s->area.x + s->area.width) * 4;
        frame = available >= needed ? av_frame_alloc() : nullptr;
        if (frame) {
            frame->format = s->format;
            frame->width = s->area.width;
            frame->height = s->area.height;
            if (av_frame_get_buffer(frame, 32) < 0) {
                av_frame_free(&frame);
            } else {
                // Copied row by row because the two strides may differ: the source has its own,
                // and the frame's rows are aligned, so 450 pixels (1800 bytes) may take 1824.
                for (int row = 0; row < s->area.height; ++row) {
                    std::memcpy(frame->data[0] + std::size_t(row) * frame->linesize[0],
                                base + std::size_t(s->area.y + row) * stride + std::size_t(s->area.x) * 4,
                                std::size_t(s->area.width) * 4);
                }
            }
        }
    }
    // The pixels have been copied, so the buffer goes back before the mutex is taken, and a slow
    // reader does not hold it up.
    pw_stream_queue_buffer(s->stream, newest);
    if (frame) {
        std::lock_guard lock(s->mutex);
        // Drops only this struct's reference. Clones given out by newestPicture() keep the old
        // picture's data alive.
        av_frame_free(&s->newest);
        s->newest = frame;
        ++s->count;
        s->changed.notify_all();
    }
}

// Static because PipeWire keeps a pointer to the table for as long as the listener is attached.
const pw_stream_events& streamEvents() {
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = onStateChanged;
        e.param_changed = onParamChanged;
        e.process = onProcess;
        return e;
    }();
    return events;
}

} // namespace

ScreenCastStream::ScreenCastStream() : state_(std::make_unique<State>()) {}

// Stopping the loop first waits for its thread to end, so no callback runs while the rest is taken
// down. Then each object goes before the one it was made from: stream, core, context, loop. The
// null checks serve open(), which drops a partly built object when it fails.
ScreenCastStream::~ScreenCastStream() {
    State& s = *state_;
    if (s.loop) {
        pw_thread_loop_stop(s.loop);
    }
    if (s.stream) {
        pw_stream_disconnect(s.stream);
        pw_stream_destroy(s.stream);
    }
    if (s.core) {
        pw_core_disconnect(s.core);
    }
    if (s.context) {
        pw_context_destroy(s.context);
    }
    if (s.loop) {
        pw_thread_loop_destroy(s.loop);
    }
    av_frame_free(&s.newest);
}

// Takes over the descriptor whatever the outcome: the failures before the connection close it
// here, and from pw_context_connect_fd() on it belongs to PipeWire. Blocks for up to `timeout`
// while it waits for the first picture.
Expected<std::unique_ptr<ScreenCastStream>, Failure> ScreenCastStream::open(int fd, std::uint32_t nodeId, Crop crop,
                                                                            std::chrono::milliseconds timeout) {
    if (auto loaded = loadPipeWire(); !loaded) {
        ::close(fd);
        return Failure{"The screen cannot be recorded on this desktop without PipeWire.", loaded.error()->text()};
    }
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
    std::unique_ptr<ScreenCastStream> self(new ScreenCastStream());
    State& s = *self->state_;
    s.crop = crop;
    s.loop = pw_thread_loop_new("ov-screencast", nullptr);
    if (!s.loop) {
        ::close(fd);
        return Failure{"The screen sharing stream could not be read.", "pw_thread_loop_new"};
    }
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
    if (!s.context || pw_thread_loop_start(s.loop) < 0) {
        ::close(fd);
        return Failure{"The screen sharing stream could not be read.", "pw_context_new"};
    }
    // The loop's thread is running from here on, so its objects may be used only under this lock.
    // Each failure below unlocks before returning, since destroying `self` waits for that thread,
    // which could not finish while the lock is held.
    pw_thread_loop_lock(s.loop);
    s.core = pw_context_connect_fd(s.context, fd, nullptr, 0); // takes the descriptor
    if (!s.core) {
        pw_thread_loop_unlock(s.loop);
        return Failure{"The screen sharing stream could not be reached.", "pw_context_connect_fd"};
    }
    // Declared by its own macro; the pictures are taken as they come, not on a clock.
    pw_properties* properties = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                  PW_KEY_MEDIA_ROLE, "Screen", static_cast<const char*>(nullptr));
    s.stream = pw_stream_new(s.core, "Orbel Video screen", properties);
    if (!s.stream) {
        pw_thread_loop_unlock(s.loop);
        return Failure{"The screen sharing stream could not be read.", "pw_stream_new"};
    }
    // Attached before connecting, so that the first state and format changes are not missed.
    pw_stream_add_listener(s.stream, &s.listener, &streamEvents(), &s);

    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    spa_rectangle defaultSize{1920, 1080};
    spa_rectangle minSize{1, 1};
    spa_rectangle maxSize{16384, 16384};
    spa_fraction defaultRate{30, 1};
    spa_fraction minRate{0, 1};
    spa_fraction maxRate{1000, 1};
    const spa_pod* params[1];
    // Offers what the copying can handle and lets the other side choose. The enumeration lists
    // five values for four formats because the first is the default and is repeated among the
    // choices.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
    // MAP_BUFFERS has shared memory mapped into this process; without it onProcess() could find no
    // data pointer and would drop the picture.
    const int rc = pw_stream_connect(
        s.stream, SPA_DIRECTION_INPUT, nodeId,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    // Must come before the wait below: callbacks run with the loop locked, so no picture could
    // arrive otherwise.
    pw_thread_loop_unlock(s.loop);
    if (rc < 0) {
        return Failure{"The screen sharing stream could not be read.", "pw_stream_connect: " + std::to_string(rc)};
    }
    std::unique_lock lock(s.mutex);
    // The condition is checked before sleeping too, so a picture or an end that came before this
    // line is not missed. On a failure return `lock`, declared after `self`, is released before
    // the mutex is destroyed.
    s.changed.wait_for(lock, timeout, [&] { return s.count > 0 || s.ended.has_value(); });
    if (s.ended) {
        return Failure{"The screen sharing stream ended at once.", *s.ended};
    }
    if (s.count == 0) {
        return Failure{"The desktop's screen sharing sent no picture within " +
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + " seconds."};
    }
    lock.unlock();
    return self;
}

// Gives the caller a reference of its own, to be released with av_frame_free(). The pixels are
// shared with the stream and other callers, so they are to be read, not changed.
AVFrame* ScreenCastStream::newestPicture() const {
    std::lock_guard lock(state_->mutex);
    return state_->newest ? av_frame_clone(state_->newest) : nullptr;
}

// Grows by one with each picture kept, not with those dropped, so a caller can compare it with an
// earlier value to see whether a new one has come.
std::int64_t ScreenCastStream::pictures() const {
    std::lock_guard lock(state_->mutex);
    return state_->count;
}

// Empty while the stream runs; once set it stays. The last picture can still be fetched after the
// end.
std::optional<std::string> ScreenCastStream::endReason() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended;
}

} // namespace ov::platform

#ifdef __clang__
#pragma clang diagnostic pop
#endif
