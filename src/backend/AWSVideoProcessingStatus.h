#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace ov {

// Where the back end's processing of a video stands. The raw values are the back end's, and
// not in case order: 51 is converting, 52 processing.
enum class AWSVideoConvertionStatus : int {
    toBeProcessed = 50,
    processing = 52,
    converting = 51,
    success = 53,
    failed = 54,
};

// The case for a raw value; none outside 50...54.
std::optional<AWSVideoConvertionStatus> convertionStatusFromRawValue(std::int64_t rawValue);
bool isInProgress(AWSVideoConvertionStatus status);

// One answer of the processing-status request.
struct AWSVideoProcessingStatus {
    AWSVideoConvertionStatus status = AWSVideoConvertionStatus::processing;
    std::string processingMessage;
    std::int64_t percentage = 0;
    std::optional<std::string> thumbnail;
    std::optional<std::string> referenceID;
    std::optional<std::string> videoURL;

    // How a finished answer without items names its thumbnail.
    enum class ThumbnailFallback { none, thumbnailLink };

    // Reads a status answer: a missing or non-integer "status", or one outside 50...54, reads
    // as processing. The message is "data.text", else the localised "processing" text. A
    // finished answer's thumbnail is "thumbnailurl" of the first item of "data.data"; without
    // one, "data.thumbnaillink" when `fallback` says so.
    static AWSVideoProcessingStatus fromAnswer(const nlohmann::json& answer,
                                               ThumbnailFallback fallback = ThumbnailFallback::none);
};

} // namespace ov
