/*
 * Builds the preview record either from the back end's preview answer or from a video already
 * listed, then derives from it the links to copy and the asset id a mail is sent for. The JSON
 * readers fill one field per key and also read the nested page and project records. They never
 * touch `hasDefaultPage` or `salesPage`, so thumbnailAndPlayURLs and mailAssetID take their
 * landing-page branch only after a holder has set both.
 */
#include "backend/VideoPreview.h"

#include "backend/RecordReading.h"
#include "backend/SharableLinkBuilder.h"

namespace ov {

using namespace RecordReading;

PageDetails PageDetails::fromJSON(const Tessakit::JsonDictionary& json) {
    PageDetails page;
    page.defaultPageURL = readAddress(json, "default_page_url");
    page.defaultPageID = read<std::int64_t>(json, "default_page_id");
    page.selectedPageID = read<std::int64_t>(json, "selected_page_id");
    page.selectedPageName = read<std::string>(json, "selected_page_name");
    page.selectedPageURL = readAddress(json, "selected_page_url");
    page.selectedPageThumbnailURL = readAddress(json, "selected_page_thumb");
    page.newSelectedPageURL = readAddress(json, "new_selected_page_url");
    page.newDefaultPageURL = readAddress(json, "new_default_page_url");
    return page;
}

// A newly assigned page wins over a new default and is returned as it stands. The token is used
// only in the last fallback, through shareURL.
std::optional<std::string> PageDetails::pageURL(const std::optional<std::string>& token) const {
    if (newSelectedPageURL) return newSelectedPageURL;
    if (newDefaultPageURL) return newDefaultPageURL;
    return shareURL(token);
}

std::optional<std::string> PageDetails::shareURL(const std::optional<std::string>& token) const {
    return SharableLinkBuilder::shareURL(selectedPageURL ? selectedPageURL : defaultPageURL, token);
}

Projectjson Projectjson::fromJSON(const Tessakit::JsonDictionary& json) {
    return {read<std::int64_t>(json, "selectedVideo"), std::nullopt};
}

Category Category::fromJSON(const Tessakit::JsonDictionary& json) {
    return {read<std::string>(json, "name"), read<std::int64_t>(json, "id")};
}

VideoPreview VideoPreview::fromJSON(const Tessakit::JsonDictionary& json) {
    VideoPreview preview;
    preview.name = read<std::string>(json, "title");
    preview.assetID = read<std::int64_t>(json, "asset_id");
    preview.thumbnail = read<std::string>(json, "thumb");
    preview.quickPreviewURL = read<std::string>(json, "quick_preview_url");
    preview.url = readAddress(json, "signed_url");
    preview.deliveryURL = readAddress(json, "share_url");
    preview.deliveryToken = read<std::string>(json, "delivery_token");
    preview.pageDetails = readRecord<PageDetails>(json, "page_details");
    preview.projectjson = readRecord<Projectjson>(json, "projectjson");
    preview.shareURL = readAddress(json, "new_share_url");
    preview.operationId = read<std::int64_t>(json, "operationId");
    preview.isUploading = readFlag(json, "is_uploading");
    preview.isFileExists = readFlag(json, "file_exists");
    // Uses the optional reader, not readFlag, so that a missing value stays distinct from false.
    preview.virtual_bg_applied = read<bool>(json, "virtual_bg_applied");
    return preview;
}

VideoPreview VideoPreview::fromVideo(const Video& video) {
    VideoPreview preview;
    preview.name = video.name;
    preview.assetID = video.id;
    preview.thumbnail = video.thumbnailURL;
    preview.quickPreviewURL = video.preview_video_url;
    // The listed address is the viewer link, so it goes to `deliveryURL`; `url`, the playable
    // address, stays empty.
    preview.deliveryURL = video.url;
    preview.deliveryToken = "";
    preview.shareURL = video.shareURL;
    preview.operationId = 0;
    return preview;
}

std::optional<std::string> VideoPreview::thumbnailAndPlayURLs() const {
    std::string base;
    // The flag alone is not enough: without a public thumbnail on the sales page, the viewer link
    // is used instead.
    if (hasDefaultPage && salesPage && salesPage->publicThumnail) {
        base = *salesPage->publicThumnail;
    } else if (deliveryURL) {
        base = *deliveryURL;
        // "/play/" has 6 characters and its replacement 11, so the search resumes just past the
        // inserted text: "/play/ab" becomes "/thumbnail/ab" and continues at index 11, the "a".
        for (auto at = base.find("/play/"); at != std::string::npos; at = base.find("/play/", at)) {
            base.replace(at, 6, "/thumbnail/");
            at += 11;
        }
    } else {
        return std::nullopt;
    }
    std::vector<SharableLinkBuilder::QueryItem> items = {{"is_play_time", "true"}};
    // Depends on the flag only, so the token is added even when the base came from the viewer
    // link.
    if (hasDefaultPage) items.push_back({"custom_asset_token", deliveryToken});
    return SharableLinkBuilder::appendingQueryItems(base, items);
}

VideoPreview::MailAsset VideoPreview::mailAssetID() const {
    // With page asset 42 and video asset 7 this gives "42" and true; if the flag, the sales page
    // or its asset id is missing, it gives "7" and false.
    if (hasDefaultPage && salesPage && salesPage->pageAssetID) {
        return {std::to_string(*salesPage->pageAssetID), true};
    }
    return {std::to_string(assetID.value_or(0)), false};
}

} // namespace ov
