#pragma once

#include "capture/MovieWriterStatus.h"
#include "platform/media/AssetWriter.h"

#include <optional>

namespace ov {

// The asset writer built ahead for the next chunk, with its inputs.
struct QueuedMovieWriter {
    platform::AssetWriterRef assetWriter;
    platform::AssetWriterInputRef videoWriterInput;
    platform::AssetWriterInputRef audioWriterInput;
    std::optional<MovieWriterStatus> status;
};

} // namespace ov
