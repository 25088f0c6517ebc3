#include "templates/VideoMergeVideoTemplateCard.h"

namespace ov {

std::optional<std::int64_t> VideoMergeVideoTemplateCard::contentAssetID() const {
    if (videoTemplateCard.assetID) return videoTemplateCard.assetID;
    if (localVideo) return localVideo->assetID;
    if (videoPreview && videoPreview->assetID) return videoPreview->assetID;
    if (uploadImage) return uploadImage->id;
    return std::nullopt;
}

std::optional<std::string> VideoMergeVideoTemplateCard::playbackURL() const {
    if (localVideo) return localVideo->url;
    if (videoTemplateCard.videoURL) return videoTemplateCard.videoURL;
    if (videoPreview) return videoPreview->url;
    return std::nullopt;
}

} // namespace ov
