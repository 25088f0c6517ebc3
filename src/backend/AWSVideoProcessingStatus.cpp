/*
 * Turns one JSON answer about a video's processing into a status record, reading it leniently: a
 * field that is absent or of the wrong type gets a default or stays empty, and the rest is still
 * read. The status is settled first, because it decides whether the progress number or the
 * thumbnail is looked for.
 */
#include "backend/AWSVideoProcessingStatus.h"

#include "Tessakit/Localized.h"
#include "backend/JSONNumber.h"
#include "platform/UntrustedText.h"

#include <nlohmann/json.hpp>

namespace ov {

namespace {

// The result points into `object`, so it is usable only while the answer lives unchanged. A value
// that is not an object gives null, just as a missing key does.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A whole number that fits 64 bits; anything else reads as absent.
std::optional<std::int64_t> integerMember(const nlohmann::json* object, const char* key) {
    const auto* value = object ? member(*object, key) : nullptr;
    return value ? jsonInteger(*value) : std::nullopt;
}

} // namespace

// The range is checked on the full 64 bits before the cast, so that 4294967346 (2^32 + 50) cannot
// be narrowed to 50 and pass as a case.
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
    // A whole float counts as a number here: 53.0 reads as success, while the text "53" does not
    // and gives 52.
    const std::int64_t raw = integerMember(&answer, "status").value_or(52);
    result.status = convertionStatusFromRawValue(raw).value_or(AWSVideoConvertionStatus::processing);

    const nlohmann::json* data = member(answer, "data");
    result.processingMessage = Tessakit::localized("ov.mobile.video.upload.status.processing");
    if (const auto* text = data ? member(*data, "text") : nullptr; text && text->is_string()) {
        // Shown to the user: short plain text.
        if (auto excerpt = platform::plainTextExcerpt(text->get_ref<const std::string&>()); !excerpt.empty()) {
            result.processingMessage = std::move(excerpt);
        }
    }
    if (const auto* reference = member(answer, "reference_id"); reference) {
        // The id is accepted as text or as a whole number, so 42 and "42" both end up as "42";
        // another type leaves it empty.
        if (reference->is_string()) {
            result.referenceID = reference->get<std::string>();
        } else if (const auto number = jsonInteger(*reference)) {
            result.referenceID = std::to_string(*number);
        }
    }
    if (const auto* link = data ? member(*data, "link") : nullptr; link && link->is_string()) result.videoURL = *link;

    // The two outcomes fill different fields: a finished answer keeps percentage 0, even on
    // success, and one in progress never gets a thumbnail.
    if (isInProgress(result.status)) {
        result.percentage = integerMember(data, "progress").value_or(0);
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
