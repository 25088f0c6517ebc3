#pragma once

#include "foundation/SessionQuality.h"
#include "platform/media/MediaError.h"

#include <filesystem>
#include <optional>

namespace ov {

// The owner of a MovieWriter (the capture output): receives its reports and tells it how to write.
class MovieWriterDelegate {
public:
    virtual ~MovieWriterDelegate() = default;

    // The recording status has been taken up; appended buffers are written from now on.
    virtual void movieWriterDidStartRecording() = 0;
    // The single file (chunking off) is finished.
    virtual void movieWriterDidFinish(const std::filesystem::path& url) = 0;
    // A chunk file is finished; isLast tells whether it ends the recording.
    virtual void movieWriterDidFinishChunk(const std::filesystem::path& url, bool isLast) = 0;
    // Writing failed; arrives on the callback queue, after every file finished before the
    // failure.
    virtual void movieWriterDidFail(const platform::MediaError& error) = 0;

    virtual bool canAllowChunkedRecording() const = 0;
    virtual std::optional<SessionQuality> sessionQuality() const = 0;
};

} // namespace ov
