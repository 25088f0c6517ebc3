#pragma once

#include "platform/media/MediaError.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace ov {

// What the capture output of one recording reports to its owner (the recording manager).
// Each call arrives on the thread where the event arose: the set-up thread for an output that
// cannot be added, the sample-buffer queue for the output size, the movie writer's queues for
// writer failures and finished files.
class VideoFileOutputDelegate {
public:
    virtual ~VideoFileOutputDelegate() = default;

    // The recording's output size, once per movie writer, from the first video buffer.
    virtual void updateVideoDimensions(double width, double height) = 0;
    // The recording could not start (an input or output that cannot be added, a session that
    // cannot run) or has ended in failure (the movie writer failed, a source was lost). Every file
    // finished before the failure has been reported by then; after a lost source that includes
    // the last one, finished as at a stop.
    virtual void recordingDidFail(const platform::MediaError& error) = 0;
    // A recording without chunks has been finished: its single file.
    virtual void recordingDidFinish(const std::filesystem::path& url) = 0;
    // A chunk file has been finished; isLast is true for the chunk that ends the recording.
    virtual void chunkDidFinish(const std::filesystem::path& url, bool isLast) = 0;
    // The microphone was wanted but there is none: the recording goes on without sound. Once,
    // while the session is set up.
    virtual void recordingHasNoSound(const std::string& reason) { (void)reason; }
    // Video frames of the recording left out because the machine could not keep up (sound never
    // is): once, when the recording's last file is finished and before it is reported; only
    // when some were.
    virtual void recordingLeftOutVideoFrames(std::uint64_t count) { (void)count; }
};

} // namespace ov
