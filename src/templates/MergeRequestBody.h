#pragma once

#include "backend/RequestEncoding.h"
#include "backend/VideoTemplate.h"
#include "templates/VideoMergeVideoTemplateCard.h"

#include <QSize>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// What the merge request needs of one card, copied on the main thread so the request can be
// built anywhere without reading cards the screens may change meanwhile.
struct MergeCardSnapshot {
    std::optional<std::int64_t> contentAssetID;
    bool imageAsset = false; // the template card's asset type is "image": the id travels negated
    bool hasImageData = false;
    std::optional<QSize> imageSize; // the picture's size, when its bytes decode
    std::optional<VideoTemplateCard::OptionList> selectedOption;
    std::optional<std::int64_t> bgmVolumePercentage;

    static MergeCardSnapshot of(const VideoMergeVideoTemplateCard& card);
};

struct MergeSnapshot {
    std::vector<MergeCardSnapshot> cards;
    std::optional<std::string> templateName;
    bool transitionEnabled = false;
    std::optional<std::int64_t> audioID;
    std::optional<double> audioDuration;
};

// The body of "api/recorder/chapters/merge_videos" (without the default parameters):
// "asset_map" (card position from 1 to {"id", "audio_map": {"volume"}}), "video_title",
// "is_product_review", "transition_enabled", and "audio_id", "audio_duration" and
// "imageMetaData" (picture asset id to its width and height) when known.
Dictionary mergeRequestBody(const MergeSnapshot& snapshot);

// A card's music volume in percent: the template card's, else 80 for a picture, 10 otherwise.
std::int64_t musicVolumePercent(const MergeCardSnapshot& card);
// The volume in tenths, halves away from zero (25 % gives 3, 35 % gives 4), so the volume sent is
// tenths / 10 exactly as written (0.3, not the nearest float).
std::int64_t volumeTenths(std::int64_t percent);

} // namespace ov
