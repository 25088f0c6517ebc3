#include "backend/AWSVideoProcessingStatus.h"

#include "Tessakit/Localized.h"

#include <nlohmann/json.hpp>

namespace ov {

namespace {

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

std::optional<AWSVideoConvertionStatus> convertionStatusFromRawValue(std::int64_t rawValue) {
    if (rawValue < 50 || rawValue > 54) return std::nullopt;
    return static_cast<AWSVideoConvertionStatus>(rawValue);
}

bool isInProgress(AWSVideoConvertionStatus status) {
    return status != AWSVideoConvertionStatus::success && status != AWSVideoConvertionStatus::failed;
}

AWSVideoProcessingStatus AWSVideoProcessingStatus::fromAnswer(const nlohmann::json& answer,
                                                              ThumbnailFallback fallback) {
    AWSVideoProcessingStatus result;
    std::int64_t raw = 52;
    if (const auto* status = member(answer, "status"); status && status->is_number_integer())
        raw = status->get<std::int64_t>();
    result.status = convertionStatusFromRawValue(raw).value_or(AWSVideoConvertionStatus::processing);

    const nlohmann::json* data = member(answer, "data");
    result.processingMessage = Tessakit::localized("ov.mobile.video.upload.status.processing");
    if (const auto* text = data ? member(*data, "text") : nullptr; text && text->is_string()) {
        result.processingMessage = *text;
    }
    if (const auto* reference = member(answer, "reference_id"); reference) {
        if (reference->is_string()) {
            result.referenceID = reference->get<std::string>();
        } else if (reference->is_number_integer()) {
            result.referenceID = std::to_string(reference->get<std::int64_t>());
        }
    }
    if (const auto* link = data ? member(*data, "link") : nullptr; link && link->is_string()) result.videoURL = *link;

    if (isInProgress(result.status)) {
        if (const auto* progress = data ? member(*data, "progress") : nullptr;
            progress && progress->is_number_integer()) {
            result.percentage = progress->get<std::int64_t>();
        }
        return result;
    }
    const auto* items = data ? member(*data, "data") : nullptr;
    if (items && items->is_array() && !items->empty()) {
        if (const auto* url = member(items->front(), "thumbnailurl"); url && url->is_string()) result.thumbnail = *url;
    }
    if (!result.thumbnail && fallback == ThumbnailFallback::thumbnailLink) {
        if (const auto* link = data ? member(*data, "thumbnaillink") : nullptr; link && link->is_string()) {
            result.thumbnail = *link;
        }
    }
    return result;
}

} // namespace ov
