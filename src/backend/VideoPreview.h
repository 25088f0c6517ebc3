#pragma once

#include "Tessakit/JsonDictionary.h"
#include "backend/SalesPage.h"
#include "backend/Video.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ov {

// The landing pages of a video ("page_details"); addresses are texts that parse as addresses.
struct PageDetails {
    std::optional<std::string> defaultPageURL;           // "default_page_url"
    std::optional<std::int64_t> defaultPageID;           // "default_page_id"
    std::optional<std::int64_t> selectedPageID;          // "selected_page_id"
    std::optional<std::string> selectedPageName;         // "selected_page_name"
    std::optional<std::string> selectedPageURL;          // "selected_page_url"
    std::optional<std::string> selectedPageThumbnailURL; // "selected_page_thumb"
    std::optional<std::string> newSelectedPageURL;       // "new_selected_page_url"
    std::optional<std::string> newDefaultPageURL;        // "new_default_page_url"

    static PageDetails fromJSON(const Tessakit::JsonDictionary& json);
    bool operator==(const PageDetails&) const = default;

    // The landing-page address to share: the newly selected page, else the new default page,
    // else `shareURL` with the token.
    std::optional<std::string> pageURL(const std::optional<std::string>& token) const;
    // The selected page (else the default page) with its query replaced by the viewer token.
    std::optional<std::string> shareURL(const std::optional<std::string>& token) const;
};

// The editor project of a video ("projectjson").
struct Projectjson {
    std::optional<std::int64_t> selectedVideo; // "selectedVideo"
    std::optional<std::string> resolution;     // no key

    static Projectjson fromJSON(const Tessakit::JsonDictionary& json);
    bool operator==(const Projectjson&) const = default;
};

// A media-library category.
struct Category {
    std::optional<std::string> name; // "name"
    std::optional<std::int64_t> id;  // "id"

    static Category fromJSON(const Tessakit::JsonDictionary& json);
    bool operator==(const Category&) const = default;
};

// The back end's description of one video for the preview page and the mail window, read
// leniently from the whole preview answer. `brandingThumbnail`, `hasDefaultPage`, `salesPage`
// and `virtualsrc` have no key: only a holder sets them.
struct VideoPreview {
    std::optional<std::string> name;      // "title"
    std::optional<std::int64_t> assetID;  // "asset_id"
    std::optional<std::string> thumbnail; // "thumb"
    std::optional<std::string> brandingThumbnail;
    std::optional<std::string> quickPreviewURL; // "quick_preview_url"
    std::optional<std::string> url;             // "signed_url": the playable address
    std::optional<std::string> deliveryURL;     // "share_url": the viewer link
    std::optional<std::string> deliveryToken;   // "delivery_token": the viewer link's token
    bool hasDefaultPage = false;
    std::optional<SalesPage> salesPage;
    std::optional<PageDetails> pageDetails;  // "page_details"
    std::optional<Projectjson> projectjson;  // "projectjson"
    std::optional<std::string> shareURL;     // "new_share_url"
    std::optional<std::int64_t> operationId; // "operationId"
    bool isUploading = false;                // "is_uploading"
    bool isFileExists = false;               // "file_exists"
    std::optional<std::string> virtualsrc;
    std::optional<bool> virtual_bg_applied; // "virtual_bg_applied": true, false or not said

    static VideoPreview fromJSON(const Tessakit::JsonDictionary& json);
    // The preview a mail of a listed video is sent with: its name, asset id, thumbnail, quick
    // preview and share addresses; an empty viewer token and operation 0.
    static VideoPreview fromVideo(const Video& video);
    bool operator==(const VideoPreview&) const = default;

    // The thumbnail address of a copied link with thumbnail: the landing page's public thumbnail
    // (with a default page), else the viewer link with "/play/" turned into "/thumbnail/"; its
    // query keeps its items and gains "is_play_time" = "true", and with a default page
    // "custom_asset_token" = the viewer token. None without a base address.
    std::optional<std::string> thumbnailAndPlayURLs() const;

    // The asset id a mail is sent for: the landing page's asset (and true) when there is a
    // default page whose sales page has one, else the video's asset id (0 when absent) and false.
    struct MailAsset {
        std::string assetID;
        bool isPage = false;
        bool operator==(const MailAsset&) const = default;
    };
    MailAsset mailAssetID() const;
};

} // namespace ov
