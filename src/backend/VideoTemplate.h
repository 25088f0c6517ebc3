#pragma once

#include "backend/JSONDecoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

// One step of a video template: a clip slot the user fills by recording or importing. Decoded
// strictly (backend/JSONDecoding.h). The fields the merge flow fills in as the user works
// (`assetID`, `assetType`, `bgmVolumePercentage`, `videoURL`, `signedURL`, `isLocked`) start
// with what the back end sent; the others are not meant to change.
struct VideoTemplateCard {
    // The ways a card may be filled, ordered by declaration (recordVideo is the smallest).
    enum class OptionList { recordVideo, importVideo, importImage, recordScreen, screenAndCam };

    std::int64_t id = 0;                             // "id"
    std::string title;                               // "title"
    std::optional<std::string> subtitle;             // "sub_title"
    std::optional<std::int64_t> option;              // "option", as sent
    std::vector<OptionList> optionsList;             // "option_list": known cases, sorted; empty when absent
    std::optional<std::int64_t> assetID;             // "asset_id"
    std::optional<std::int64_t> scriptID;            // "script_id"
    std::optional<std::int64_t> pkID;                // "pk_id"
    std::optional<std::string> scriptDescription;    // "script_description"
    std::optional<std::string> assetType;            // "asset_type": "video" or "image"
    std::optional<std::int64_t> bgmVolumePercentage; // "bgm_volume_percent", 0...100
    std::optional<std::string> videoURL;             // "video_url"
    std::optional<std::string> signedURL;            // "signed_url"
    std::optional<std::string> thumbnailURL;         // "thumbnail_url"
    std::optional<bool> isLocked;                    // "locked": preset content of the template
    std::string createdAt;                           // "created_at", as sent
    std::string updatedAt;                           // "updated_at", as sent

    static VideoTemplateCard decode(const JSONDecoding::KeyedDecoder& decoder);
    bool operator==(const VideoTemplateCard&) const = default;
};

// The exact text the back end sends for an option ("Camera Only", "Import Video", "Import Image",
// "Screen Only", "Screen + Camera"); also the option's JSON form.
std::string_view rawValue(VideoTemplateCard::OptionList option);
// The option whose text equals `text` exactly, or none.
std::optional<VideoTemplateCard::OptionList> optionListFromRawValue(std::string_view text);

// A video template: a recipe of cards the back end merges into one video. Only read, never
// written back.
struct VideoTemplate {
    std::int64_t id = 0;                                             // "id"
    std::string name;                                                // "template_name"
    std::optional<std::int64_t> backgroundAudioID;                   // "bg_audio_id"
    std::optional<std::int64_t> salesPageID;                         // "sales_page_id"
    std::optional<std::int64_t> tenantID;                            // "tenant_id"
    std::optional<std::string> thumbnailURL;                         // "thumbnail_url"
    std::optional<bool> isVisible;                                   // "visibility"
    std::string updatedAt;                                           // "updated_at", as sent
    std::string createdAt;                                           // "created_at", as sent
    std::optional<std::string> bgmAudioURL;                          // "bg_audio_url"
    std::optional<std::string> customComponentName;                  // "custom_component_name"
    std::optional<std::vector<VideoTemplateCard>> videoTemplateCard; // "video_template_cards", in order

    static VideoTemplate decode(const JSONDecoding::KeyedDecoder& decoder);
    bool operator==(const VideoTemplate&) const = default;

    // The day of `createdAt` as "dd-MM-yyyy" ("2021-05-03T23:30:00.000Z" gives "03-05-2021"), read
    // and written in one time zone so the day shown is the day written, wherever the user is;
    // "" when the text is neither "yyyy-MM-ddTHH:mm:ss.SSSZ" nor "yyyy-MM-ddTHH:mm:ssZ".
    std::string creationDateText() const;
};

} // namespace ov
