/*
 * Builds the merge request's dictionary in two stages: `of` copies what is needed out of a live
 * card and decodes its picture for the size, then `mergeRequestBody` works from those copies
 * alone. On the way, a card's volume goes from percent to whole tenths to a fraction. No state is
 * kept between calls.
 */
#include "templates/MergeRequestBody.h"

#include <QImage>

namespace ov {

namespace {
constexpr std::int64_t pictureVolumePercent = 80;
constexpr std::int64_t clipVolumePercent = 10;
} // namespace

MergeCardSnapshot MergeCardSnapshot::of(const VideoMergeVideoTemplateCard& card) {
    MergeCardSnapshot snapshot;
    snapshot.contentAssetID = card.contentAssetID();
    snapshot.imageAsset = card.isImageAsset();
    snapshot.hasImageData = card.imageData.has_value();
    if (card.imageData) {
        QImage image;
        // Bytes that fail to decode leave `imageSize` empty while `hasImageData` stays true, so
        // such a card still gets the picture's default volume.
        if (image.loadFromData(reinterpret_cast<const uchar*>(card.imageData->data()),
                               static_cast<int>(card.imageData->size()))) {
            snapshot.imageSize = image.size();
        }
    }
    snapshot.selectedOption = card.selectedOption;
    snapshot.bgmVolumePercentage = card.videoTemplateCard.bgmVolumePercentage;
    return snapshot;
}

std::int64_t volumeTenths(std::int64_t percent) {
    // The sign comes off first because integer division cuts toward zero: -25 becomes 25, then (25
    // + 5) / 10 = 3, then -3. Adding 5 to -25 directly would give -2.
    const std::int64_t magnitude = (percent < 0 ? -percent : percent);
    const std::int64_t tenths = (magnitude + 5) / 10;
    return percent < 0 ? -tenths : tenths;
}

std::int64_t musicVolumePercent(const MergeCardSnapshot& card) {
    if (card.bgmVolumePercentage) return *card.bgmVolumePercentage;
    // Either sign is enough: a card set to import a picture counts as one before it holds bytes.
    const bool picture = card.hasImageData || card.selectedOption == VideoTemplateCard::OptionList::importImage;
    return picture ? pictureVolumePercent : clipVolumePercent;
}

Dictionary mergeRequestBody(const MergeSnapshot& snapshot) {
    Dictionary assetMap = Dictionary::object();
    Dictionary imageMetaData = Dictionary::object();
    for (std::size_t i = 0; i < snapshot.cards.size(); ++i) {
        const auto& card = snapshot.cards[i];
        const std::int64_t id = card.contentAssetID.value_or(0);
        Dictionary entry = Dictionary::object();
        // An image asset 42 goes out as -42, while its `imageMetaData` key below stays "42".
        entry["id"] = card.imageAsset ? -id : id;
        entry["audio_map"] = {{"volume", static_cast<double>(volumeTenths(musicVolumePercent(card))) / 10.0}};
        assetMap[std::to_string(i + 1)] = std::move(entry);
        // A picture whose bytes do not decode has no size to send; the back end reads it itself.
        if (card.hasImageData && card.imageSize) {
            imageMetaData[std::to_string(id)] = {{"width", card.imageSize->width()},
                                                 {"height", card.imageSize->height()}};
        }
    }
    Dictionary body = Dictionary::object();
    body["asset_map"] = std::move(assetMap);
    body["video_title"] = snapshot.templateName.value_or("Template Name goes here");
    body["is_product_review"] = true;
    body["transition_enabled"] = snapshot.transitionEnabled;
    if (snapshot.audioID) body["audio_id"] = *snapshot.audioID;
    if (snapshot.audioDuration) body["audio_duration"] = *snapshot.audioDuration;
    if (!imageMetaData.empty()) body["imageMetaData"] = std::move(imageMetaData);
    return body;
}

} // namespace ov
