/*
 * Works out what a template card currently holds: its asset, the address to play, the kind of
 * content to show and the volume of its music. Several of the card's optional fields may be filled
 * at once, so the lookups test them in a fixed order and the first match wins.
 */
#include "templates/VideoMergeVideoTemplateCard.h"

namespace ov {

std::optional<std::int64_t> VideoMergeVideoTemplateCard::contentAssetID() const {
    if (videoTemplateCard.assetID) return videoTemplateCard.assetID;
    if (localVideo) return localVideo->assetID;
    if (libraryVideo) return libraryVideo->id;
    if (videoPreview && videoPreview->assetID) return videoPreview->assetID;
    if (uploadImage) return uploadImage->id;
    return std::nullopt;
}

std::optional<std::string> VideoMergeVideoTemplateCard::playbackURL() const {
    if (localVideo && !localVideo->url.empty()) return localVideo->url;
    if (libraryVideo) {
        // The preview address goes before the full one; a library clip with neither falls through
        // to the template card's own clip.
        if (libraryVideo->preview_video_url) return libraryVideo->preview_video_url;
        if (libraryVideo->url) return libraryVideo->url;
    }
    if (videoTemplateCard.videoURL) return videoTemplateCard.videoURL;
    if (videoPreview) return videoPreview->url;
    return std::nullopt;
}

void VideoMergeVideoTemplateCard::clearContent() {
    selectedOption.reset();
    localVideo.reset();
    libraryVideo.reset();
    videoPreview.reset();
    importedImage.reset();
    uploadImage.reset();
    imageName.clear();
    // A picture the template locks is the template's, not the user's.
    if (!(isLocked() && isImageAsset())) imageData.reset();
}

CardContentKind cardContentKind(const VideoMergeVideoTemplateCard& card) {
    using Option = VideoTemplateCard::OptionList;
    // Compared as an optional, so a locked card without an asset type matches neither kind and,
    // with no option selected, ends as the chooser.
    const auto& type = card.videoTemplateCard.assetType;
    if (card.selectedOption == Option::importImage ||
        (type == std::optional<std::string>("image") && card.isLocked())) {
        return CardContentKind::imageTile;
    }
    if (card.selectedOption == Option::importVideo ||
        (type == std::optional<std::string>("video") && card.isLocked())) {
        return CardContentKind::importedClip;
    }
    if (card.selectedOption == Option::recordVideo || card.selectedOption == Option::recordScreen ||
        card.selectedOption == Option::screenAndCam) {
        return CardContentKind::recordedClip;
    }
    return CardContentKind::chooser;
}

std::int64_t ensureMusicVolume(VideoMergeVideoTemplateCard& card, bool pictureTile) {
    auto& volume = card.videoTemplateCard.bgmVolumePercentage;
    // The test is for presence, so a stored 0 stays 0. A clip given 10 here also keeps 10 when a
    // later call passes pictureTile as true.
    if (!volume) volume = pictureTile ? 80 : 10;
    return *volume;
}

} // namespace ov
