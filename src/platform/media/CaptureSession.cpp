/*
 * Captures one input per media type and hands its pictures and sound, stamped with capture times,
 * to the output of the same type. A Reader runs one thread per input. It opens the device, reads
 * and decodes its packets (or takes pictures from a PipeWire stream), works out when each was
 * taken and queues a SampleBuffer on the output's queue. CaptureSession keeps the configuration
 * under one lock, starts and stops the readers under a second, and keeps the last error under a
 * third. A reader must be opened before it is started, and all readers are joined before the
 * session goes, because they refer back to it.
 */
#include "platform/media/CaptureSession.h"

#include "platform/LazyLibraries.h"
#include "platform/Log.h"
#include "platform/media/AudioClock.h"
#include "platform/media/MediaEncoder.h"
#include "platform/media/ScreenCastPortal.h"
#include "platform/media/ScreenCastStream.h"
#include "platform/system/DisplayServer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <optional>
#include <thread>

namespace ov::platform {

namespace {

// Video times are counted in nanoseconds, so values from hostTimeNanoseconds() go into a MediaTime
// without conversion or rounding.
constexpr std::int32_t kVideoTimescale = 1'000'000'000;
// How long opening a device, or waiting for its next buffer, may take before it counts as failed.
constexpr std::chrono::seconds kOpenTimeout{5};
// The reader sets a new deadline from this before every read, so it limits one wait for data and
// not the length of a recording.
constexpr std::chrono::seconds kStallTimeout{4};

// The capture devices' libraries are loaded (the first time) and their formats registered.
Expected<NoValue, Failure> registerDevices() {
    // Loading comes before the once-only registration, so a failed load returns here without using
    // up the flag and a later call can try again.
    if (auto loaded = loadFFmpegDevices(); !loaded) return *loaded.error();
    static std::once_flag once;
    std::call_once(once, [] { avdevice_register_all(); });
    return NoValue{};
}

// Average power of each channel in dB (RMS against full scale), -160 for silence.
std::vector<float> channelPowers(const AVFrame* frame) {
    // One value per channel. No samples, or a sample format the switch does not know, leaves the
    // channels at -160. A full-scale square wave gives 0 dB; a sine of amplitude 1/8 has an RMS of
    // about 0.088 and gives about -21 dB.
    const int channels = frame->ch_layout.nb_channels;
    const int samples = frame->nb_samples;
    std::vector<float> out(static_cast<std::size_t>(std::max(channels, 0)), -160.0f);
    if (channels <= 0 || samples <= 0) {
        return out;
    }
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    for (int c = 0; c < channels; ++c) {
        double sum = 0.0;
        for (int i = 0; i < samples; ++i) {
            // Planar audio has a plane for each channel. Interleaved audio has everything in plane
            // 0: for stereo, sample 3 of channel 1 is at index 3 * 2 + 1 = 7.
            const int plane = planar ? c : 0;
            const int index = planar ? i : i * channels + c;
            const std::uint8_t* data = frame->extended_data[plane];
            double v = 0.0;
            switch (av_get_packed_sample_fmt(format)) {
            case AV_SAMPLE_FMT_U8:
                // Unsigned 8-bit audio is centred on 128, so that is taken off first; otherwise
                // silence would measure as full scale.
                v = (reinterpret_cast<const std::uint8_t*>(data)[index] - 128) / 128.0;
                break;
            case AV_SAMPLE_FMT_S16:
                v = reinterpret_cast<const std::int16_t*>(data)[index] / 32768.0;
                break;
            case AV_SAMPLE_FMT_S32:
                v = reinterpret_cast<const std::int32_t*>(data)[index] / 2147483648.0;
                break;
            case AV_SAMPLE_FMT_FLT:
                v = reinterpret_cast<const float*>(data)[index];
                break;
            case AV_SAMPLE_FMT_DBL:
                v = reinterpret_cast<const double*>(data)[index];
                break;
            default:
                return out;
            }
            sum += v * v;
        }
        const double rms = std::sqrt(sum / samples);
        // An RMS of 1e-8 is exactly -160 dB, so the floor joins the curve without a jump and log10
        // never sees zero.
        out[static_cast<std::size_t>(c)] = rms > 1e-8 ? static_cast<float>(20.0 * std::log10(rms)) : -160.0f;
    }
    return out;
}

} // namespace

// The steady clock does not jump when the system time is set, so capture times keep their order.
// Its values compare only with other steady times; wall-clock stamps have to be turned into a
// distance from arrival first.
std::int64_t CaptureSession::hostTimeNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- CaptureInput

std::shared_ptr<CaptureInput> CaptureInput::screen(std::string displayName, CaptureRect bounds, CaptureRect cropRect,
                                                   int framesPerSecond) {
    std::shared_ptr<CaptureInput> input(new CaptureInput());
    input->isScreen_ = true;
    input->device_.mediaType = MediaType::video;
    // A Wayland session lets no client read the screen: it comes through the desktop's screen
    // sharing. The bounds are still the display's place on the (XWayland) X screen.
    input->device_.backend = displayServer() == DisplayServer::wayland ? "pipewire" : "x11grab";
    // The variable is tested before use because building a std::string from a null pointer is
    // undefined. With neither a name nor DISPLAY, the name stays empty.
    input->displayName_ = displayName.empty() ? (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") : displayName;
    input->device_.uniqueID = input->displayName_;
    input->device_.localizedName = "Screen " + input->displayName_;
    input->bounds_ = bounds;
    input->cropRect_ = cropRect;
    // At least 1, because opening a screen divides one second by this rate.
    input->framesPerSecond_ = std::max(1, framesPerSecond);
    return input;
}

Expected<std::shared_ptr<CaptureInput>, Failure> CaptureInput::device(const CaptureDevice& device) {
    // This check gives an early, readable message only. The device can still vanish before a
    // reader opens it, and the reader then reports its own failure.
    if (!device.isConnected()) {
        return Failure{(device.mediaType == MediaType::video ? "The camera \"" : "The microphone \"") +
                       (device.localizedName.empty() ? device.uniqueID : device.localizedName) +
                       "\" is not connected."};
    }
    std::shared_ptr<CaptureInput> input(new CaptureInput());
    input->device_ = device;
    return input;
}

// Gives the area in X screen coordinates, while the crop is relative to the display. For a
// 1920x1080 display at (1920, 0), a crop at (1800, -10) of 301x101 starts as (3720, -10), is cut
// to the right edge 3840 and the top edge 0, and ends as 120x90 at (3720, 0).
CaptureRect CaptureInput::grabRect() const {
    if (cropRect_.isEmpty()) {
        return bounds_;
    }
    // The crop is clipped to the display and kept to even sizes, which video encoders need.
    CaptureRect r{bounds_.x + cropRect_.x, bounds_.y + cropRect_.y, cropRect_.width, cropRect_.height};
    // The far edges are taken before x and y move. A crop that starts 10 pixels left of the
    // display then loses those 10 pixels of width instead of reaching 10 pixels further right.
    const int right = std::min(r.x + r.width, bounds_.x + bounds_.width);
    const int bottom = std::min(r.y + r.height, bounds_.y + bounds_.height);
    r.x = std::max(r.x, bounds_.x);
    r.y = std::max(r.y, bounds_.y);
    // A crop wholly outside the display would give a negative size. It becomes 0 here, and opening
    // the reader refuses the empty area.
    r.width = std::max(0, right - r.x) & ~1;
    r.height = std::max(0, bottom - r.y) & ~1;
    return r;
}

// ---- Reader: one input, one thread, demux + decode + deliver

class CaptureSession::Reader final {
public:
    // The session is held by reference and has to outlive the reader; the input and output are
    // shared, so removing them from the session does not take them from a running reader.
    Reader(CaptureSession& session, std::shared_ptr<CaptureInput> input, std::shared_ptr<CaptureDataOutput> output,
           int connectionId)
        : session_(session), input_(std::move(input)), output_(std::move(output)), connectionId_(connectionId) {}

    ~Reader() {
        // The thread uses everything released below, so it has to be joined first. This also means
        // a reader cannot be destroyed from its own thread.
        stop();
        screenCast_.reset(); // the stream before the session that carries it
        portal_.reset();
        dropHeldAudio();
        avcodec_free_context(&decoder_);
        avformat_close_input(&format_);
    }

    // Opens the device, or says why it cannot: a message for people and FFmpeg's reason.
    Expected<NoValue, Failure> open() {
        // Runs on the caller's thread before start(). A failure may leave some members set; the
        // destructor releases whatever was reached.
        const CaptureDevice& device = input_->captureDevice();
        if (device.backend == "pipewire") {
            return openScreenCast();
        }
        if (auto registered = registerDevices(); !registered) return *registered.error();
        const AVInputFormat* inputFormat = av_find_input_format(device.backend.c_str());
        if (!inputFormat) {
            return Failure{"This system has no \"" + device.backend + "\" capture support."};
        }
        AVDictionary* options = nullptr;
        std::string url = device.uniqueID;
        if (input_->isScreen()) {
            const CaptureRect r = input_->grabRect();
            if (r.isEmpty()) {
                return Failure{"The screen area to capture is empty."};
            }
            // The X grabber takes the top-left corner as part of the address: display ":0" with an
            // area at (3720, 0) becomes ":0+3720,0".
            url = input_->displayName() + "+" + std::to_string(r.x) + "," + std::to_string(r.y);
            av_dict_set(&options, "video_size", (std::to_string(r.width) + "x" + std::to_string(r.height)).c_str(), 0);
            av_dict_set(&options, "framerate", std::to_string(input_->framesPerSecond()).c_str(), 0);
            av_dict_set(&options, "draw_mouse", input_->capturesCursor ? "1" : "0", 0);
            // The requested rate sets the interval, 33,333,333 ns at 30 frames per second. Because
            // it is no longer 0, the stream's own rate is not consulted further down.
            frameInterval_ = 1'000'000'000LL / input_->framesPerSecond();
        } else if (device.backend == "v4l2") {
            if (offersMjpeg_) {
                av_dict_set(&options, "input_format", "mjpeg", 0);
            }
        } else if (device.backend == "pulse") {
            av_dict_set(&options, "fragment_size", "3840", 0); // about 20 ms of 48 kHz stereo s16
            av_dict_set(&options, "name", "Orbel Video", 0);
        }
        paced_ = device.backend == "lavfi";
        // Only these backends have their packet stamps read as wall-clock time. Frames from the
        // others are placed by when they arrived.
        wallClockStamps_ = device.backend == "pulse" || device.backend == "alsa" || device.backend == "x11grab";
        // The context is allocated here rather than by avformat_open_input so that the interrupt
        // callback and its deadline are already in place while the device opens.
        format_ = avformat_alloc_context();
        format_->interrupt_callback.callback = &Reader::interrupt;
        format_->interrupt_callback.opaque = this;
        deadline_ = std::chrono::steady_clock::now() + kOpenTimeout;
        int rc = avformat_open_input(&format_, url.c_str(), inputFormat, &options);
        // FFmpeg leaves the options it did not use in the dictionary, so it has to be freed on
        // success and on failure alike.
        av_dict_free(&options);
        if (rc < 0) {
            // avformat_open_input frees the context and clears the pointer when it fails, so the
            // destructor has nothing left to close.
            return Failure{describeOpenFailure(rc), ffmpegReason(rc), rc};
        }
        // Capture devices describe their stream in the header; probing would only hold back frames.
        const AVMediaType wanted = input_->mediaType() == MediaType::video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
        stream_ = av_find_best_stream(format_, wanted, -1, -1, nullptr, 0);
        if (stream_ < 0) {
            return Failure{describeOpenFailure(stream_), ffmpegReason(stream_), stream_};
        }
        const AVCodecParameters* par = format_->streams[stream_]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        decoder_ = codec ? avcodec_alloc_context3(codec) : nullptr;
        // Each step runs only if those before it succeeded. A missing decoder and failed memory
        // get FFmpeg codes of their own, so all four cases share one message; std::min turns a
        // positive result into plain success.
        int decoderError = !codec ? AVERROR_DECODER_NOT_FOUND : !decoder_ ? AVERROR(ENOMEM) : 0;
        if (decoderError == 0) {
            decoderError = std::min(0, avcodec_parameters_to_context(decoder_, par));
        }
        if (decoderError == 0) {
            decoderError = std::min(0, avcodec_open2(decoder_, codec, nullptr));
        }
        if (decoderError < 0) {
            return Failure{"The data of \"" + name() + "\" cannot be read (" + avcodec_get_name(par->codec_id) + ").",
                           ffmpegReason(decoderError), decoderError};
        }
        timeBase_ = format_->streams[stream_]->time_base;
        const AVRational rate = format_->streams[stream_]->avg_frame_rate.num > 0
                                    ? format_->streams[stream_]->avg_frame_rate
                                    : format_->streams[stream_]->r_frame_rate;
        // Only for video whose interval is not yet set. A rate of 30000/1001 gives 1,000,000,000 *
        // 1001 / 30000, rounded to 33,366,667 ns. With no usable rate the interval stays 0, which
        // means unknown.
        if (frameInterval_ == 0 && input_->mediaType() == MediaType::video && rate.num > 0 && rate.den > 0) {
            frameInterval_ = av_rescale(1'000'000'000, rate.den, rate.num);
        }
        return NoValue{};
    }

    void start() {
        // Cleared before the thread exists, so the new thread cannot see a stop left from earlier.
        stop_ = false;
        thread_ = std::thread([this] { run(); });
    }

    void stop() {
        // The flag ends the loops and also makes the interrupt callback answer 1, so a blocked
        // FFmpeg read can give up before the join. A second call finds no thread to join and
        // changes nothing.
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void setOffersMjpeg(bool v) { offersMjpeg_ = v; }

private:
    // FFmpeg polls this during blocking work, and a 1 makes the call fail with AVERROR_EXIT. That
    // code therefore means either a stop or a passed deadline, and the reader has to tell them
    // apart itself.
    static int interrupt(void* opaque) {
        auto* self = static_cast<Reader*>(opaque);
        return self->stop_.load() || std::chrono::steady_clock::now() > self->deadline_.load() ? 1 : 0;
    }

    std::string name() const {
        const CaptureDevice& d = input_->captureDevice();
        return d.localizedName.empty() ? d.uniqueID : d.localizedName;
    }

    std::string describeOpenFailure(int rc) const {
        std::string what = input_->isScreen()                        ? "The screen \"" + input_->displayName() + "\""
                           : input_->mediaType() == MediaType::video ? "The camera \"" + name() + "\""
                                                                     : "The microphone \"" + name() + "\"";
        if (rc == AVERROR(EBUSY)) {
            return what + " is in use by another application.";
        }
        // Opening happens before start(), when no stop has been asked for, so this code can only
        // come from the deadline here.
        if (rc == AVERROR_EXIT) {
            return what + " did not answer within " + std::to_string(kOpenTimeout.count()) + " seconds.";
        }
        return what + " could not be opened: " + ffmpegReason(rc) + ".";
    }

    // The screen through the desktop's screen sharing: the user's permission (asked once), then
    // its PipeWire stream, cropped to the area to record.
    Expected<NoValue, Failure> openScreenCast() {
        // The area is checked before the portal opens, so the user is not asked for permission to
        // record nothing.
        const CaptureRect r = input_->grabRect();
        if (r.isEmpty()) {
            return Failure{"The screen area to capture is empty."};
        }
        auto portal = ScreenCastPortal::open(input_->capturesCursor);
        if (!portal) {
            return *portal.error();
        }
        portal_ = std::move(*portal);
        const CaptureRect bounds = input_->bounds();
        ScreenCastStream::Crop crop;
        if (!input_->cropRect().isEmpty()) {
            // The grab area is in X coordinates and the shared picture starts at its own corner,
            // so the display's origin is taken off again: 3720 on a display at 1920 becomes 1800.
            // The display's size goes along as the scale these numbers are measured in. Without a
            // crop, the default Crop is passed.
            crop.rect = CaptureRect{r.x - bounds.x, r.y - bounds.y, r.width, r.height};
            crop.fromWidth = bounds.width;
            crop.fromHeight = bounds.height;
        }
        auto stream = ScreenCastStream::open(portal_->takePipeWireFd(), portal_->nodeId(), crop, kOpenTimeout);
        if (!stream) {
            return *stream.error();
        }
        screenCast_ = std::move(*stream);
        frameInterval_ = 1'000'000'000LL / input_->framesPerSecond();
        return NoValue{};
    }

    // The newest picture of the shared screen at every tick of the frame rate, the same picture
    // again while the screen does not change (a compositor sends pictures only then). A tick
    // missed while the machine was busy is skipped rather than made up with copies.
    void runScreenCast() {
        const auto interval = std::chrono::nanoseconds(frameInterval_);
        // The first tick is due at once; later ones are counted from the due time, not from the
        // end of the work, so small delays do not add up.
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            if (auto reason = screenCast_->endReason()) {
                session_.reportRuntimeError("The screen recording stopped: " + *reason + ".");
                break;
            }
            // Null means there is no picture to give, and the tick passes without a delivery. A
            // picture that is returned belongs to this loop, which frees it.
            if (AVFrame* picture = screenCast_->newestPicture()) {
                deliverVideo(picture, hostTimeNanoseconds());
                av_frame_free(&picture);
            }
            next += interval;
            const auto now = std::chrono::steady_clock::now();
            // If a tick due at 100 ms finishes at 180 ms with a 33 ms interval, the next was due
            // at 133 ms and is moved to 180 ms. One picture follows at once and the rhythm goes on
            // from there.
            if (next < now) {
                next = now;
            }
            // Sleeping in slices of at most 5 ms lets stop() end the wait quickly even at a low
            // frame rate.
            while (!stop_ && std::chrono::steady_clock::now() < next) {
                std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(next - std::chrono::steady_clock::now(),
                                                                               std::chrono::milliseconds(5)));
            }
        }
    }

    void run() {
        if (screenCast_) {
            runScreenCast();
            return;
        }
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        const std::int64_t startHost = hostTimeNanoseconds();
        while (!stop_) {
            // Without a new deadline for each read, the one set for opening would pass and end a
            // healthy recording after a few seconds.
            deadline_ = std::chrono::steady_clock::now() + kStallTimeout;
            const int rc = av_read_frame(format_, packet);
            // Tested before the result, because a stop makes the read fail with AVERROR_EXIT too,
            // and that must not be reported as a device that fell silent.
            if (stop_) {
                break;
            }
            if (rc == AVERROR(EAGAIN)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            // The end of the stream counts as a failure as well. The thread only reports and
            // leaves; its Reader stays in the session until the next start or stop removes it.
            if (rc < 0) {
                std::string message = "\"";
                message.append(name()).append(rc == AVERROR_EXIT ? "\" stopped delivering data." : "\" failed: ");
                if (rc != AVERROR_EXIT) {
                    message.append(ffmpegReason(rc)).append(".");
                }
                session_.reportRuntimeError(message);
                break;
            }
            // Both clocks are read together and before decoding, so decoding time does not shift
            // the capture time and a wall-clock stamp can be turned into a distance from this
            // arrival.
            const std::int64_t arrival = hostTimeNanoseconds();
            const std::int64_t arrivalWall = std::chrono::duration_cast<std::chrono::microseconds>(
                                                 std::chrono::system_clock::now().time_since_epoch())
                                                 .count();
            // A packet may yield no frame, one or several, so the decoder is drained each time. A
            // packet the decoder refuses is skipped and reading goes on.
            if (packet->stream_index == stream_ && avcodec_send_packet(decoder_, packet) >= 0) {
                while (avcodec_receive_frame(decoder_, frame) >= 0) {
                    if (paced_) {
                        pace(frame, startHost);
                    }
                    // Paced frames are read ahead of their time, so they are stamped after the
                    // wait instead of with their arrival.
                    deliver(frame, paced_ ? hostTimeNanoseconds() : arrival, arrivalWall);
                    av_frame_unref(frame);
                }
            }
            av_packet_unref(packet);
        }
        // Every way out of the loop passes here, so sound still waiting for a start time is
        // delivered after a stop and after a failure.
        flushAudio();
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    // Synthetic sources produce as fast as they are read; hold each frame until its time.
    void pace(const AVFrame* frame, std::int64_t startHost) {
        if (frame->pts == AV_NOPTS_VALUE) {
            return;
        }
        // With a time base of 1/30, a frame with pts 90 is due 3 seconds after the thread began. A
        // frame without a pts is not held at all.
        const std::int64_t due = startHost + av_rescale_q(frame->pts, timeBase_, AVRational{1, 1'000'000'000});
        while (!stop_ && hostTimeNanoseconds() < due) {
            std::this_thread::sleep_for(
                std::chrono::nanoseconds(std::min<std::int64_t>(due - hostTimeNanoseconds(), 5'000'000)));
        }
    }

    void deliver(AVFrame* frame, std::int64_t arrival, std::int64_t arrivalWallMicroseconds) {
        if (input_->mediaType() == MediaType::video) {
            deliverVideo(frame, pictureTaken(frame, arrival, arrivalWallMicroseconds));
            return;
        }
        const int rate = frame->sample_rate;
        if (rate <= 0) {
            return;
        }
        // Starts are counted in samples of one rate, so a new rate needs a new clock. Buffers held
        // under the old one have no place on it and are dropped.
        if (!audioClock_ || audioRate_ != rate) {
            dropHeldAudio();
            audioClock_.emplace(rate);
            audioRate_ = rate;
        }
        // PulseAudio's and ALSA's inputs stamp a packet with the wall-clock time of its first
        // sample, what the server still held taken off.
        std::optional<std::int64_t> takenBefore;
        if (wallClockStamps_ && frame->pts != AV_NOPTS_VALUE) {
            const std::int64_t stamp = av_rescale_q(frame->pts, timeBase_, AVRational{1, 1'000'000});
            // A stamp 20,000 microseconds before the wall-clock arrival becomes 20,000,000 ns.
            // Only this difference is passed on, so wall-clock and steady times are never mixed.
            takenBefore = (arrivalWallMicroseconds - stamp) * 1000;
        }
        const auto placement = audioClock_->place(frame->nb_samples, arrival, takenBefore);
        // Held buffers are older than this one, so they go out first; the handler would otherwise
        // get sound out of order.
        deliverHeldAudio(placement.heldStarts);
        if (placement.start) {
            deliverAudio(frame, *placement.start);
        } else if (AVFrame* held = av_frame_clone(frame)) {
            heldAudio_.push_back(held); // until the buffers after it say where it belongs
        }
    }

    // When a picture was taken: the X screen grabber stamps a packet with the wall-clock time just
    // before it copies the screen, which takes milliseconds for a large screen; the picture is
    // the screen as it was then, not when the copy came back. A stamp that says more than a frame
    // interval before its arrival (or after it) is not used, and pictures never go backwards.
    std::int64_t pictureTaken(const AVFrame* frame, std::int64_t arrival, std::int64_t arrivalWallMicroseconds) {
        std::int64_t taken = arrival;
        if (wallClockStamps_ && frame->pts != AV_NOPTS_VALUE) {
            const std::int64_t stamp = av_rescale_q(frame->pts, timeBase_, AVRational{1, 1'000'000});
            const std::int64_t before = (arrivalWallMicroseconds - stamp) * 1000;
            // At 30 frames per second, a stamp 8 ms before arrival moves the picture back by
            // 8,000,000 ns, while one 40 ms before is ignored and the arrival is used. An unknown
            // interval sets no upper bound.
            if (before > 0 && (frameInterval_ == 0 || before < frameInterval_)) taken = arrival - before;
        }
        // Adding 1 ns makes times strictly increase, so two pictures never share one.
        taken = std::max(taken, lastPicture_ + 1);
        lastPicture_ = taken;
        return taken;
    }

    // The buffers the audio clock held, oldest first, at the starts it gave them.
    void deliverHeldAudio(const std::vector<std::int64_t>& starts) {
        // Starts and held buffers are matched by position, and the loop ends with the shorter of
        // the two.
        for (std::size_t i = 0; i < starts.size() && !heldAudio_.empty(); ++i) {
            AVFrame* held = heldAudio_.front();
            heldAudio_.pop_front();
            deliverAudio(held, starts[i]);
            av_frame_free(&held);
        }
    }

    // The buffers the audio clock still holds when the reader ends.
    void flushAudio() {
        if (audioClock_) {
            deliverHeldAudio(audioClock_->flush());
        }
        dropHeldAudio();
    }

    void dropHeldAudio() {
        for (AVFrame* held : heldAudio_) {
            // This clears only the loop's copy of the pointer, so the queue must be emptied
            // afterwards or it would keep pointers to freed frames.
            av_frame_free(&held);
        }
        heldAudio_.clear();
    }

    void deliverVideo(AVFrame* frame, std::int64_t arrival) {
        if (!output_) {
            return;
        }
        // Two ways to drop late pictures. With a byte budget, a picture is dropped when too many
        // earlier ones are still referenced anywhere, even after their handler returned. Without
        // one, it is dropped while any delivery is still pending, if the output asks for that.
        const bool counted = output_->videoBytesHeldLimit > 0;
        if (counted) {
            if (output_->videoFramesHeld->load() >= framesHeldLimit(*frame)) {
                ++session_.dropped_;
                return;
            }
        } else if (output_->alwaysDiscardsLateVideoFrames && output_->pending.load() > 0) {
            ++session_.dropped_;
            return;
        }
        const std::int64_t duration = frameInterval_ > 0 ? frameInterval_ : 0;
        // If the counted reference cannot be made, the picture is still delivered, only without
        // being counted.
        AVFrame* held = counted ? heldPicture(frame) : nullptr;
        auto buffer = SampleBuffer::make(held ? held : frame, MediaType::video, MediaTime(arrival, kVideoTimescale),
                                         duration > 0 ? MediaTime(duration, kVideoTimescale) : MediaTime::invalid());
        av_frame_free(&held);
        ++session_.delivered_;
        handOver(std::move(buffer), CaptureConnection{connectionId_, MediaType::video, {}});
    }

    // How many captured pictures of this size the output's budget holds.
    int framesHeldLimit(const AVFrame& frame) const {
        std::int64_t bytes = 0;
        for (const AVBufferRef* buf : frame.buf) {
            bytes += buf ? static_cast<std::int64_t>(buf->size) : 0;
        }
        if (bytes <= 0) {
            // Frames without reference-counted buffers are estimated from the first plane alone.
            bytes = static_cast<std::int64_t>(std::max(frame.linesize[0], 0)) * frame.height;
        }
        // A 1920x1080 picture at 4 bytes a pixel takes 8,294,400 bytes, so a budget of 100,000,000
        // holds 12. A budget below one picture gives 0, raised to 2 so that capture does not stop
        // altogether.
        return static_cast<int>(std::clamp<std::int64_t>(
            output_->videoBytesHeldLimit / std::max<std::int64_t>(bytes, 1), 2, CaptureDataOutput::maxVideoFramesHeld));
    }

    // A reference to `frame` whose first buffer counts it as held by the output until the last
    // reference to it goes, wherever that is (the caller frees the reference it gets).
    AVFrame* heldPicture(const AVFrame* frame) {
        AVFrame* copy = av_frame_clone(frame);
        if (!copy || !copy->buf[0]) {
            av_frame_free(&copy);
            return nullptr;
        }
        struct Hold {
            AVBufferRef* picture;
            std::shared_ptr<std::atomic<int>> held;
        };
        // The holder takes over the clone's reference to the real data and shares the counter, so
        // the count can still go down after the output itself is gone.
        auto* hold = new Hold{copy->buf[0], output_->videoFramesHeld};
        // The new buffer covers the same bytes without a copy. Marking it read-only makes FFmpeg
        // treat the data as not writable, so code that asks for a writable frame gets its own
        // copy.
        AVBufferRef* counted = av_buffer_create(
            copy->buf[0]->data, copy->buf[0]->size,
            [](void* opaque, std::uint8_t*) {
                auto* h = static_cast<Hold*>(opaque);
                av_buffer_unref(&h->picture);
                --*h->held;
                delete h;
            },
            hold, AV_BUFFER_FLAG_READONLY);
        if (!counted) {
            // The release callback never runs for a buffer that was not created. The clone still
            // owns the picture reference here, so only the holder is deleted and freeing the clone
            // releases the data once.
            delete hold;
            av_frame_free(&copy);
            return nullptr;
        }
        copy->buf[0] = counted;
        // Counted only once the release callback is in place, so every increase has its decrease.
        // That callback can run on any thread, hence the atomic counter.
        const int now = ++*output_->videoFramesHeld;
        int most = output_->mostVideoFramesHeld.load();
        // Raises the recorded peak without a lock. A failed exchange reloads the current peak, and
        // the loop ends once that is at least as high as this count.
        while (now > most && !output_->mostVideoFramesHeld.compare_exchange_weak(most, now)) {}
        return copy;
    }

    void deliverAudio(AVFrame* frame, std::int64_t start) {
        CaptureConnection connection{connectionId_, MediaType::audio, channelPowers(frame)};
        if (!output_) {
            return;
        }
        const int rate = frame->sample_rate;
        // Audio times count samples: 960 samples at 48,000 Hz last 960/48000, or 20 ms, with no
        // rounding.
        handOver(
            SampleBuffer::make(frame, MediaType::audio, MediaTime(start, rate), MediaTime(frame->nb_samples, rate)),
            std::move(connection));
    }

    void handOver(SampleBufferRef buffer, CaptureConnection connection) {
        if (!buffer || !output_->handler || !output_->queue) {
            return;
        }
        // Raised before queueing and lowered after the handler returns, so a delivery counts as
        // pending while it waits and while it runs. The block shares ownership of the output and
        // does not touch the session, so it can run after both the reader and the session are
        // gone.
        ++output_->pending;
        output_->queue->async([output = output_, buffer = std::move(buffer), connection = std::move(connection)] {
            output->handler(buffer, connection);
            --output->pending;
        });
    }

    CaptureSession& session_;
    std::shared_ptr<CaptureInput> input_;
    std::shared_ptr<CaptureDataOutput> output_;
    int connectionId_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    int stream_ = -1;
    AVRational timeBase_{1, 1};
    bool paced_ = false;
    bool offersMjpeg_ = false;
    std::int64_t frameInterval_ = 0;
    bool wallClockStamps_ = false; // packets carry the wall-clock time they were taken
    std::int64_t lastPicture_ = 0;
    std::optional<AudioClock> audioClock_;
    int audioRate_ = 0;
    // These frames are owned here, oldest first, and have to be freed by hand.
    std::deque<AVFrame*> heldAudio_;
    std::unique_ptr<ScreenCastPortal> portal_;
    std::unique_ptr<ScreenCastStream> screenCast_;
    std::atomic<bool> stop_{false};
    std::atomic<std::chrono::steady_clock::time_point> deadline_{};
    std::thread thread_;
};

// ---- CaptureSession

CaptureSession::CaptureSession() = default;

// Joins the readers while the locks, counters and error handler they use still exist.
CaptureSession::~CaptureSession() { stopRunning(); }

void CaptureSession::beginConfiguration() {
    std::lock_guard lock(mutex_);
    ++configurationDepth_;
}

void CaptureSession::commitConfiguration() {
    {
        std::lock_guard lock(mutex_);
        if (configurationDepth_ > 0) {
            --configurationDepth_;
        }
        // Only the outermost commit acts, and only if something changed. Changes made outside a
        // begin and commit pair just set the flag, so running readers keep the old setup until
        // some commit.
        if (configurationDepth_ != 0 || !changedDuringConfiguration_) {
            return;
        }
        changedDuringConfiguration_ = false;
    }
    // Taken after the configuration lock is released, because starting readers takes that lock
    // again while holding this one. Keeping this order prevents two threads from waiting for each
    // other.
    std::lock_guard run(runMutex_);
    // A session that is not running needs no restart; it reads the configuration when it next
    // starts.
    if (running_) {
        stopReadersLocked();
        if (!startReadersLocked()) {
            // The session has stopped: its owner hears of it like of any failure while running.
            reportRuntimeError(lastError());
        }
    }
}

bool CaptureSession::canAddInput(const CaptureInput& input) const {
    // At most one input per media type, so a screen and a camera cannot be in the session
    // together.
    std::lock_guard lock(mutex_);
    return std::none_of(inputs_.begin(), inputs_.end(),
                        [&](const auto& i) { return i->mediaType() == input.mediaType(); });
}

bool CaptureSession::addInput(std::shared_ptr<CaptureInput> input) {
    if (!input || !canAddInput(*input)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    // The id is stored before the pointer is moved away. Ids only count up, so a removed and
    // re-added input gets a new one.
    connectionIds_.emplace_back(input.get(), nextConnectionId_++);
    inputs_.push_back(std::move(input));
    changedDuringConfiguration_ = true;
    return true;
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureInput>& input) {
    std::lock_guard lock(mutex_);
    std::erase(inputs_, input);
    // The ids are keyed by plain pointers, so the entry must go with the input or connection()
    // would follow a pointer that may no longer be valid.
    std::erase_if(connectionIds_, [&](const auto& p) { return p.first == input.get(); });
    changedDuringConfiguration_ = true;
}

std::vector<std::shared_ptr<CaptureInput>> CaptureSession::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

Expected<NoValue, Failure> CaptureSession::replaceInputsWithDevice(const std::optional<CaptureDevice>& device) {
    beginConfiguration();
    // inputs() returns a copy, so removing while looping is allowed. All inputs go, the screen
    // included, and they stay gone if the new device cannot be added.
    for (const auto& input : inputs()) {
        removeInput(input);
    }
    Expected<NoValue, Failure> outcome = Failure{"There is no such device."};
    if (device) {
        auto input = CaptureInput::device(*device);
        if (!input) {
            outcome = *input.error();
        } else if (addInput(*input)) {
            outcome = NoValue{};
        } else {
            outcome = Failure{"\"" + device->localizedName + "\" cannot be added to the session."};
        }
    }
    // Reached on every path to balance the begin. On a running session this restarts the readers,
    // so trouble opening the new device goes to the runtime error handler and not into the
    // returned outcome.
    commitConfiguration();
    return outcome;
}

bool CaptureSession::canAddOutput(const CaptureDataOutput& output) const {
    std::lock_guard lock(mutex_);
    // An output without a queue is refused, as there would be nowhere to run its handler.
    return output.queue && std::none_of(outputs_.begin(), outputs_.end(),
                                        [&](const auto& o) { return o->mediaType == output.mediaType; });
}

bool CaptureSession::addOutput(std::shared_ptr<CaptureDataOutput> output) {
    if (!output || !canAddOutput(*output)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    outputs_.push_back(std::move(output));
    changedDuringConfiguration_ = true;
    return true;
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureDataOutput>& output) {
    std::lock_guard lock(mutex_);
    std::erase(outputs_, output);
    changedDuringConfiguration_ = true;
}

std::optional<CaptureConnection> CaptureSession::connection(MediaType type) const {
    std::lock_guard lock(mutex_);
    for (const auto& [input, id] : connectionIds_) {
        if (input->mediaType() == type) {
            return CaptureConnection{id, type, {}};
        }
    }
    return std::nullopt;
}

bool CaptureSession::startRunning() {
    std::lock_guard run(runMutex_);
    if (running_) {
        return true;
    }
    // After a runtime failure the session counts as stopped but still holds its readers, and their
    // devices must be closed before they are opened again.
    stopReadersLocked(); // readers left over from a runtime failure
    if (!startReadersLocked()) {
        return false;
    }
    running_ = true;
    return true;
}

void CaptureSession::stopRunning() {
    std::lock_guard run(runMutex_);
    // Waits for the reader threads while holding the run lock, so nothing a reader calls may take
    // that lock.
    stopReadersLocked();
    running_ = false;
}

std::string CaptureSession::lastError() const {
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

void CaptureSession::setLastError(std::string message) {
    std::lock_guard lock(errorMutex_);
    lastError_ = std::move(message);
}

void CaptureSession::setRuntimeErrorHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(errorMutex_);
    runtimeErrorHandler_ = std::move(handler);
}

void CaptureSession::reportRuntimeError(const std::string& message) {
    log(LogLevel::error, "capture", message);
    // Called from reader threads, and from a commit that holds the run lock. A handler must
    // therefore leave starting or stopping the session to another thread.
    running_ = false;
    std::function<void(const std::string&)> handler;
    {
        // Not the run lock: stopRunning holds that while it joins this reader.
        std::lock_guard lock(errorMutex_);
        lastError_ = message;
        handler = runtimeErrorHandler_;
    }
    // The handler is called from a copy and outside the error lock, so it can call lastError() or
    // replace itself without blocking.
    if (handler) {
        handler(message);
    }
}

bool CaptureSession::startReadersLocked() {
    // The caller must hold the run lock. The old error is cleared first, so after a failure
    // lastError() tells about this attempt.
    setLastError({});
    // The configuration as it stands; devices open without the configuration lock, so readers of
    // the configuration never wait for a slow device.
    struct Link {
        std::shared_ptr<CaptureInput> input;
        std::shared_ptr<CaptureDataOutput> output;
        int connectionId = 0;
    };
    std::vector<Link> links;
    {
        std::lock_guard lock(mutex_);
        for (const auto& input : inputs_) {
            // An input with no matching output is still opened and read; its data is then
            // discarded.
            Link link{input, nullptr, 0};
            for (const auto& o : outputs_) {
                if (o->mediaType == input->mediaType()) {
                    link.output = o;
                }
            }
            for (const auto& [in, id] : connectionIds_) {
                if (in == input.get()) {
                    link.connectionId = id;
                }
            }
            links.push_back(std::move(link));
        }
    }
    if (links.empty()) {
        setLastError("The capture session has no input.");
        return false;
    }
    std::vector<std::unique_ptr<Reader>> readers;
    for (const auto& [input, output, id] : links) {
        auto reader = std::make_unique<Reader>(*this, input, output, id);
        if (input->captureDevice().backend == "v4l2") {
            reader->setOffersMjpeg(input->captureDevice().isConnected() &&
                                   CaptureDevice::cameraOffersMjpeg(input->captureDevice().uniqueID));
        }
        if (auto opened = reader->open(); !opened) {
            const Failure& failure = *opened.error();
            // Most messages already name FFmpeg's reason; the others get it added.
            const bool named = failure.message.find(failure.detail) != std::string::npos;
            log(LogLevel::error, "capture", named ? failure.message : failure.text());
            setLastError(failure.message);
            return false; // readers opened so far close as `readers` goes
        }
        readers.push_back(std::move(reader));
    }
    // Threads start only after every device has opened. One failure therefore stops the whole
    // start before anything is delivered, and a slow microphone does not leave the camera running
    // ahead.
    for (auto& r : readers) {
        r->start();
    }
    readers_ = std::move(readers);
    return true;
}

void CaptureSession::stopReadersLocked() {
    for (auto& r : readers_) {
        r->stop();
    }
    // Destroying the readers closes their devices, which lets the next start open the same ones
    // again.
    readers_.clear();
}

} // namespace ov::platform
