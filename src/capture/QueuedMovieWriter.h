#pragma once

#include "capture/MovieWriterStatus.h"
#include "platform/media/AssetWriter.h"

#include <optional>

namespace ov {

// The next chunk's file, prepared ahead (its muxer made, its tracks added, nothing on disk yet),
// with the recording's inputs it takes its tracks from.
struct QueuedMovieWriter {
    platform::AssetWriterRef assetWriter;
    platform::AssetWriterInputRef videoWriterInput;
    platform::AssetWriterInputRef audioWriterInput;
    std::optional<MovieWriterStatus> status;
};

} // namespace ov
