// Where the recording's time line is cut into files: each packet out of the encoders goes to the
// open file whose part of the time line holds it, and a file before the latest closes once it has
// its last picture and its sound.

#include "platform/media/EncodingPipeline.h"

#include <algorithm>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace ov::platform {

void EncodingPipeline::beginFile(const AssetWriterRef& file, MediaTime sourceTime) {
    if (ended_) {
        file->fail(makeFFmpegError(AVERROR_EOF, "The recording has already ended"));
        file->close();
        return;
    }
    if (!started_) {
        started_ = true;
        sessionStart_ = sourceTime;
        slots_.push_back(Slot{file, 0, 0});
        return;
    }
    const MediaTime rel = sourceTime - sessionStart_;
    Slot slot{file, rel.isValid() ? rel.convertScale(VideoEncoder::timescale).value : 0, 0};
    if (audio_) {
        slot.audioOrigin = av_rescale(slot.videoOrigin, audio_->sampleRate(), VideoEncoder::timescale);
    }
    slots_.push_back(std::move(slot));
    if (video_) {
        pendingCut_ = slots_.back().videoOrigin;
    }
}

void EncodingPipeline::finishFile(const AssetWriterRef& file) {
    auto it = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.file == file; });
    if (it == slots_.end()) {
        file->close(); // already closed, or never part of the time line
    } else if (std::next(it) == slots_.end()) {
        endRecording();
    } else {
        it->finishRequested = true;
    }
}

int EncodingPipeline::onVideoPacket(AVPacket* pkt) {
    if (hasHeldVideo_) {
        if (pkt->pts > heldVideo_->pts) {
            heldVideo_->duration = pkt->pts - heldVideo_->pts; // up to the next frame, without a gap
        }
        writeHeldVideo();
    }
    av_packet_move_ref(heldVideo_, pkt);
    hasHeldVideo_ = true;
    const std::int64_t t = heldVideo_->pts;
    for (std::size_t i = 0; i + 1 < slots_.size(); ++i) {
        if (slots_[i + 1].videoOrigin <= t) {
            slots_[i].videoDone = true;
        }
    }
    fillStalledSound(t);
    return 0;
}

void EncodingPipeline::writeHeldVideo() {
    if (!hasHeldVideo_) {
        return;
    }
    hasHeldVideo_ = false;
    const std::size_t index = slotFor(heldVideo_->pts, MediaType::video);
    if (index + 1 < slots_.size()) {
        // A file's last picture ends at the cut, where the next file's time line begins, even
        // when the frame at the cut was left out and the next file's first picture comes later:
        // the files' pictures then add up to the recording's time line, without an overlap.
        const std::int64_t cut = slots_[index + 1].videoOrigin;
        if (heldVideo_->pts + heldVideo_->duration > cut) {
            heldVideo_->duration = cut - heldVideo_->pts;
        }
    }
    write(index, heldVideo_, MediaType::video);
    av_packet_unref(heldVideo_);
}

int EncodingPipeline::onAudioPacket(AVPacket* pkt) {
    AVPacket* copy = av_packet_alloc();
    if (!copy) {
        return AVERROR(ENOMEM);
    }
    av_packet_move_ref(copy, pkt);
    heldAudio_.push_back(copy);
    releaseAudio(false);
    return 0;
}

void EncodingPipeline::releaseAudio(bool all) {
    while (!heldAudio_.empty()) {
        AVPacket* p = heldAudio_.front();
        if (!all && video_ && !ended_ && heldAudio_.size() <= maxHeldSoundPackets) {
            const std::int64_t t = av_rescale(p->pts, VideoEncoder::timescale, audio_->sampleRate());
            if (t > lastVideoIn_) {
                break; // a frame not yet encoded may still start a file before it
            }
        }
        heldAudio_.pop_front();
        routeAudio(p);
        av_packet_free(&p);
    }
}

void EncodingPipeline::routeAudio(AVPacket* pkt) {
    if (soundEnd_ && pkt->pts >= *soundEnd_) {
        return;
    }
    const std::int64_t t = pkt->pts;
    write(slotFor(t, MediaType::audio), pkt, MediaType::audio);
    for (std::size_t i = 0; i + 1 < slots_.size(); ++i) {
        if (slots_[i + 1].audioOrigin <= t) {
            slots_[i].audioDone = true;
        }
    }
}

std::size_t EncodingPipeline::slotFor(std::int64_t time, MediaType type) const {
    std::size_t found = 0;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const std::int64_t origin = type == MediaType::video ? slots_[i].videoOrigin : slots_[i].audioOrigin;
        if (origin <= time) {
            found = i;
        }
    }
    return found;
}

void EncodingPipeline::write(std::size_t index, AVPacket* pkt, MediaType type) {
    if (index >= slots_.size()) {
        return;
    }
    const Slot& slot = slots_[index];
    AssetWriter& file = *slot.file;
    auto& m = *file.muxer_;
    const int track = trackOf(type);
    if (file.status() != AssetWriter::Status::writing || m.streamIndex[track] < 0) {
        return;
    }
    const std::int64_t origin = type == MediaType::video ? slot.videoOrigin : slot.audioOrigin;
    pkt->pts -= origin;
    if (pkt->dts != AV_NOPTS_VALUE) {
        pkt->dts -= origin;
    }
    const std::int64_t end = pkt->pts + pkt->duration;
    if (type == MediaType::video) {
        lastVideoEnd_ = origin + end;
    }
    AVStream* st = m.ctx->streams[m.streamIndex[track]];
    pkt->stream_index = st->index;
    av_packet_rescale_ts(pkt, m.encoderTimeBase[track], st->time_base);
    if (m.journal) {
        m.journal->write(*pkt);
    }
    const int err = av_write_frame(m.ctx, pkt);
    file.bytesWritten_ = static_cast<std::uint64_t>(avio_tell(m.ctx->pb));
    if (err < 0) {
        file.fail(makeFFmpegError(err, "Cannot write " + file.path_.filename().string()));
        return;
    }
    m.end[track] = std::max(m.end[track], end);
}

void EncodingPipeline::fillStalledSound(std::int64_t videoTime) {
    if (!audio_ || ended_) {
        return;
    }
    if (lastSoundIn_ && std::chrono::steady_clock::now() - *lastSoundIn_ < soundStallTime + longestSoundPause_) {
        return; // the sound still comes, only late
    }
    for (std::size_t i = 0; i + 1 < slots_.size(); ++i) {
        const Slot& next = slots_[i + 1];
        if (slots_[i].audioDone || videoTime - next.videoOrigin < soundStallTicks) {
            continue;
        }
        if (int err = audio_->fillTo(next.audioOrigin + 2 * audio_->frameSize(), audioSink()); err < 0) {
            failEncoding(makeFFmpegError(err, "Cannot encode sound"));
        }
        return;
    }
}

void EncodingPipeline::closeCompletedFiles() {
    while (!slots_.empty()) {
        Slot& s = slots_.front();
        if (!ended_) {
            if (slots_.size() == 1) {
                break; // the latest file closes with the recording
            }
            const auto& m = *s.file->muxer_;
            const bool videoOk = !video_ || m.streamIndex[0] < 0 || s.videoDone;
            const bool audioOk = !audio_ || m.streamIndex[1] < 0 || s.audioDone;
            if (!s.finishRequested || !videoOk || !audioOk) {
                break;
            }
        }
        auto file = std::move(s.file);
        slots_.pop_front();
        file->close();
    }
}

} // namespace ov::platform
