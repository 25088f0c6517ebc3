#include "platform/media/StillFrameReader.h"

#include "platform/Log.h"
#include "platform/media/FrameImage.h"
#include "platform/media/MediaEncoder.h"
#include "platform/media/RemoteMedia.h"

#include <QUrl>
#include <QVideoFrameFormat>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace ov::platform {

namespace {

using Clock = std::chrono::steady_clock;

QVideoFrameFormat::ColorSpace colorSpaceOf(AVColorSpace space) {
    switch (space) {
    case AVCOL_SPC_BT709:
        return QVideoFrameFormat::ColorSpace_BT709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
        return QVideoFrameFormat::ColorSpace_BT601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return QVideoFrameFormat::ColorSpace_BT2020;
    default:
        return QVideoFrameFormat::ColorSpace_Undefined; // the view chooses by the picture's height
    }
}

// Copies `rows` rows of `bytes` each into plane `plane` of a mapped frame.
void copyRows(QVideoFrame& frame, int plane, const std::uint8_t* from, int fromStride, int rows, std::size_t bytes) {
    const int stride = frame.bytesPerLine(plane);
    bytes = std::min(bytes, static_cast<std::size_t>(std::min(stride, fromStride)));
    for (int y = 0; y < rows; ++y) {
        std::memcpy(frame.bits(plane) + static_cast<std::ptrdiff_t>(y) * stride,
                    from + static_cast<std::ptrdiff_t>(y) * fromStride, bytes);
    }
}

// A decoded 4:2:0 picture as it is, planes copied: the view converts it to RGB exactly as it
// converts the frames the player plays, so a still and the played frame at its time look alike.
QVideoFrame planarFrameOf(const AVFrame* decoded) {
    QVideoFrameFormat format(QSize(decoded->width, decoded->height), QVideoFrameFormat::Format_YUV420P);
    format.setColorSpace(colorSpaceOf(decoded->colorspace));
    const bool full = decoded->color_range == AVCOL_RANGE_JPEG || decoded->format == AV_PIX_FMT_YUVJ420P;
    format.setColorRange(full                                       ? QVideoFrameFormat::ColorRange_Full
                         : decoded->color_range == AVCOL_RANGE_MPEG ? QVideoFrameFormat::ColorRange_Video
                                                                    : QVideoFrameFormat::ColorRange_Unknown);
    QVideoFrame frame(format);
    if (!frame.map(QVideoFrame::WriteOnly)) return {};
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? decoded->height : (decoded->height + 1) / 2;
        const int width = plane == 0 ? decoded->width : (decoded->width + 1) / 2;
        copyRows(frame, plane, decoded->data[plane], decoded->linesize[plane], rows, static_cast<std::size_t>(width));
    }
    frame.unmap();
    return frame;
}

// The picture of a decoded frame as a frame the player's view takes: 4:2:0 pictures (nearly every
// video) as they are, any other kind converted to packed 32-bit RGB here.
QVideoFrame videoFrameOf(const AVFrame* decoded) {
    if (decoded->format == AV_PIX_FMT_YUV420P || decoded->format == AV_PIX_FMT_YUVJ420P) {
        return planarFrameOf(decoded);
    }
    const QImage image = imageFromFrame(decoded); // RGB32: B, G, R, 0xff in memory
    if (image.isNull()) return {};
    QVideoFrame frame(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_BGRX8888));
    if (!frame.map(QVideoFrame::WriteOnly)) return {};
    copyRows(frame, 0, image.constBits(), static_cast<int>(image.bytesPerLine()), image.height(),
             static_cast<std::size_t>(image.width()) * 4);
    frame.unmap();
    return frame;
}

} // namespace

// One open address: its container and the decoder of its video stream. Used on one thread.
class StillFrameReader::Source {
public:
    Source(std::string address, const std::atomic<bool>& stopping)
        : address_(std::move(address)), stopping_(stopping) {}
    ~Source() {
        avcodec_free_context(&decoder_);
        avformat_close_input(&format_);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    const std::string& address() const { return address_; }

    bool open(std::chrono::milliseconds timeLimit) {
        deadline_ = Clock::now() + timeLimit;
        std::string location = address_;
        AVDictionary* options = nullptr;
        if (isWebAddress(address_)) {
            static std::once_flag network;
            std::call_once(network, [] { avformat_network_init(); });
            // Only the web: an answer naming a file or another protocol is not followed.
            av_dict_set(&options, "protocol_whitelist", "http,https,tcp,tls", 0);
            av_dict_set_int(&options, "rw_timeout",
                            std::chrono::duration_cast<std::chrono::microseconds>(timeLimit).count(), 0);
        } else {
            const QUrl url(QString::fromStdString(address_));
            if (!url.isLocalFile()) return false;
            location = "file:" + url.toLocalFile().toStdString();
            av_dict_set(&options, "protocol_whitelist", "file", 0);
        }
        format_ = avformat_alloc_context();
        if (!format_) {
            av_dict_free(&options);
            return false;
        }
        format_->interrupt_callback.callback = &Source::interrupted;
        format_->interrupt_callback.opaque = this;
        // On failure FFmpeg frees the context itself.
        int err = avformat_open_input(&format_, location.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (err >= 0) err = avformat_find_stream_info(format_, nullptr);
        if (err >= 0) err = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (err < 0) {
            // The address may carry a signature in its query: it is not written out.
            log(LogLevel::warning, "media", "a video could not be opened for a still picture: " + ffmpegReason(err));
            return false;
        }
        index_ = err;
        const AVCodecParameters* parameters = format_->streams[index_]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        decoder_ = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!decoder_ || avcodec_parameters_to_context(decoder_, parameters) < 0 ||
            avcodec_open2(decoder_, codec, nullptr) < 0) {
            log(LogLevel::warning, "media", "no decoder opens for the video's still pictures");
            return false;
        }
        return true;
    }

    // The last frame starting at or before `seconds` from the start (the first one when none does).
    QVideoFrame frameAt(double seconds, std::chrono::milliseconds timeLimit) {
        deadline_ = Clock::now() + timeLimit;
        const AVStream* stream = format_->streams[index_];
        std::int64_t target = av_rescale_q(std::llround(std::max(0.0, seconds) * AV_TIME_BASE),
                                           AVRational{1, AV_TIME_BASE}, stream->time_base);
        if (stream->start_time != AV_NOPTS_VALUE) target += stream->start_time;
        if (const int err = av_seek_frame(format_, index_, target, AVSEEK_FLAG_BACKWARD); err < 0) {
            log(LogLevel::warning, "media", "a still picture's seek failed: " + ffmpegReason(err));
            return {};
        }
        avcodec_flush_buffers(decoder_);

        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        AVFrame* chosen = av_frame_alloc();
        bool haveChosen = false;
        bool past = false; // a frame after the target has been decoded
        // Takes the frames the decoder has ready; false on an error other than "needs more".
        const auto takeFrames = [&] {
            while (!past) {
                const int got = avcodec_receive_frame(decoder_, frame);
                if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
                if (got < 0) return false;
                const std::int64_t start = frame->best_effort_timestamp;
                if (haveChosen && start != AV_NOPTS_VALUE && start > target) {
                    past = true;
                } else {
                    av_frame_unref(chosen);
                    av_frame_move_ref(chosen, frame);
                    haveChosen = true;
                    past = start != AV_NOPTS_VALUE && start >= target;
                }
                av_frame_unref(frame);
            }
            return true;
        };
        bool ok = true;
        while (ok && !past) {
            const int read = av_read_frame(format_, packet);
            if (read < 0) {
                // The end (or a failed read): the frames still in the decoder count too.
                avcodec_send_packet(decoder_, nullptr);
                ok = takeFrames();
                break;
            }
            if (packet->stream_index == index_) {
                const int sent = avcodec_send_packet(decoder_, packet);
                ok = (sent >= 0 || sent == AVERROR(EAGAIN)) && takeFrames();
            }
            av_packet_unref(packet);
        }
        avcodec_flush_buffers(decoder_); // ready for the next seek, also after draining
        QVideoFrame picture = haveChosen ? videoFrameOf(chosen) : QVideoFrame();
        av_frame_free(&chosen);
        av_frame_free(&frame);
        av_packet_free(&packet);
        return picture;
    }

private:
    // FFmpeg asks this while it waits: the reader stops, or the request is past its time.
    static int interrupted(void* opaque) {
        const auto* source = static_cast<const Source*>(opaque);
        return source->stopping_.load() || Clock::now() >= source->deadline_ ? 1 : 0;
    }

    const std::string address_;
    const std::atomic<bool>& stopping_;
    Clock::time_point deadline_{};
    AVFormatContext* format_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    int index_ = -1;
};

StillFrameReader::StillFrameReader(std::chrono::milliseconds timeLimit) : timeLimit_(timeLimit) {}

StillFrameReader::~StillFrameReader() {
    cancel();
    stopping_ = true;
}

void StillFrameReader::request(std::string address, double seconds, Done done) {
    std::lock_guard lock(mutex_);
    waiting_ = Request{std::move(address), seconds, std::move(done)};
    if (draining_) return; // the running task takes it when its decode ends
    draining_ = true;
    queue_.async([this] { drain(); });
}

void StillFrameReader::cancel() {
    std::lock_guard lock(mutex_);
    waiting_.reset();
}

void StillFrameReader::drain() {
    for (;;) {
        Request request;
        {
            std::lock_guard lock(mutex_);
            if (!waiting_ || stopping_) {
                waiting_.reset();
                draining_ = false;
                return;
            }
            request = std::move(*waiting_);
            waiting_.reset();
        }
        if (!source_ || source_->address() != request.address) {
            source_ = std::make_unique<Source>(request.address, stopping_);
            if (!source_->open(timeLimit_)) source_.reset();
        }
        QVideoFrame picture = source_ ? source_->frameAt(request.seconds, timeLimit_) : QVideoFrame();
        // A read that failed on the network is opened afresh next time.
        if (!picture.isValid()) source_.reset();
        if (!stopping_) request.done(picture);
    }
}

} // namespace ov::platform
