#pragma once

#include "backend/Video.h"
#include "backend/VideoPreview.h"
#include "backend/VideoTemplate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ov {

// A card's own clip once it is registered with the back end.
struct LocalVideo {
    std::string url;          // file URL of the clip; empty while there is no local copy
    std::string name;         // "" when the caller gave none
    std::int64_t assetID = 0; // the back end's record of the file
};

// The state of one card of a template merge, shared by reference between the merge model and
// the screens (so a screen sees what the model stored and the other way round). Two cards are the
// same card when their template cards' ids are equal.
struct VideoMergeVideoTemplateCard {
    explicit VideoMergeVideoTemplateCard(VideoTemplateCard card) : videoTemplateCard(std::move(card)) {}

    VideoTemplateCard videoTemplateCard;
    std::optional<std::string> imageData; // bytes of the card's still picture
    std::string imageName;                // file name under which the picture is imported
    std::optional<VideoPreview> videoPreview;
    std::optional<VideoTemplateCard::OptionList> selectedOption; // absent while the card is empty
    std::optional<LocalVideo> localVideo;
    std::optional<Video> importedImage; // a media-library item chosen as the picture
    std::optional<Video> uploadImage;   // the back end's record of the picture's import
    std::optional<Video> libraryVideo;  // a media-library clip chosen for the card (the user's own video)

    // The template's asset, else the local clip's, else the library clip's, else the preview's,
    // else the picture's.
    std::optional<std::int64_t> contentAssetID() const;
    // The local clip (when it has a file), else the library clip, else the template card's clip,
    // else the preview's address.
    std::optional<std::string> playbackURL() const;
    // Forgets everything the user put into the card (the template's own values stay).
    void clearContent();

    bool isLocked() const { return videoTemplateCard.isLocked.value_or(false); }
    // The template card says its asset is a picture ("image", exactly).
    bool isImageAsset() const { return videoTemplateCard.assetType == std::optional<std::string>("image"); }
    // Neither locked by the template nor filled by the user.
    bool isIncomplete() const { return !isLocked() && !selectedOption; }

    bool operator==(const VideoMergeVideoTemplateCard& other) const {
        return videoTemplateCard.id == other.videoTemplateCard.id;
    }
};

using MergeCard = std::shared_ptr<VideoMergeVideoTemplateCard>;

// What a card's content area shows, first rule that holds: the picture tile (an imported picture,
// or a picture the template locks), the player of an imported clip (or of a clip the template
// locks), the player of a recording, else the chooser of an empty card.
enum class CardContentKind { imageTile, importedClip, recordedClip, chooser };
CardContentKind cardContentKind(const VideoMergeVideoTemplateCard& card);

// The card's music volume in percent for its music button: its own, else 80 for a picture tile
// and 10 for a clip, which then becomes the card's own.
std::int64_t ensureMusicVolume(VideoMergeVideoTemplateCard& card, bool pictureTile);

} // namespace ov
