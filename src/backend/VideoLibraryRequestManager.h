#pragma once

#include "backend/NetworkRequestManager.h"
#include "backend/Video.h"
#include "backend/VideoPreview.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// The back-end client of the user's video library and of the media library: listing and
// searching items, the preview of one video, landing-page assignment, title changes, deletion
// and sending a video by e-mail; and the readers of the categories and e-mail-settings answers
// that holders request themselves. Each holder makes its own instance; destroying it cancels its
// requests. Every reader keeps the answer's data, dictionary and HTTP part and replaces only the
// result; a failure is passed on as it came.
class VideoLibraryRequestManager : public NetworkRequestManager {
public:
    using VideosCompletion = std::function<void(Response<std::vector<Video>>)>;
    using PreviewCompletion = std::function<void(Response<VideoPreview>)>;
    using AddressCompletion = std::function<void(Response<std::string>)>;
    using FlagCompletion = std::function<void(Response<bool>)>;

    // POST "api/video/search_videos": the default parameters plus "search_token", "from",
    // "type", "cat_id" (only with a category other than 0) and, for the picker, "fetch_images" = `isImage`
    // and "fetch_videos" = its negation. The answer's "libraries".
    void searchVideos(std::int64_t from, std::int64_t type, const std::string& searchText,
                      std::optional<std::int64_t> categoryID, bool isPicker, bool isImage, VideosCompletion completion);

    // One page of a library. Not for the picker: GET "category_videos/<category>/<offset>" (a
    // category other than 0) or "video/all_videos/<offset>". The picker: GET
    // "video/get_all_videos" with "categoryId" (0 without one), "fetch_images", "fetch_videos"
    // and "offset"; masked: POST "video/virtualbg/get_masked_images" with "asset_id" "null" and
    // "auth_token" (the default token), whose answer also names the default category.
    void fetchLibraryMedia(std::optional<std::int64_t> categoryID, std::int64_t offset, bool isPicker, bool isImage,
                           bool masked, bool isVideo, VideosCompletion completion);

    // GET "video/preview/<asset id>" with the default parameters and "from_quick_record" = true.
    void fetchVideoPreview(const std::string& assetID, PreviewCompletion completion);

    // POST "api/video_page/set_page_for_asset", form "asset_id" and "page_id"; the answer's
    // "new_selected_page_url". The user's credentials travel in the address like elsewhere.
    void setPageForAsset(std::uint32_t pageID, std::int64_t assetID, AddressCompletion completion);

    // POST "app/mobile/mail/send" with the default parameters and the mail as a form; true once
    // the back end accepts it. `customAsset` is the video's own asset id when the mail is sent
    // for a landing page's asset.
    void sendMail(const std::vector<std::string>& recipients, const std::string& subject,
                  const std::string& textBeforeThumbnail, const std::string& textAfterThumbnail,
                  const std::string& assetID, const std::optional<std::string>& customAsset, FlagCompletion completion);

    // GET "user/get_email_settings" with the default parameters: whether the account can send mail.
    void fetchEmailSettings(FlagCompletion completion);

    // PUT "video/<asset id>/title" with the JSON body {"title": title}; true when the answer's
    // "message" is exactly "success". With the user's credentials in the address.
    void updateTitle(const std::string& title, const std::string& assetID, FlagCompletion completion);

    // POST "video/destroy", form "asset_ids"; the answer's "status" flag. With the user's
    // credentials in the address.
    void deleteVideos(const std::string& assetIDs, FlagCompletion completion);

    // The mail's HTML body: the user's texts escaped as HTML, the merge field of the asset
    // between them, every line feed turned into "<br>".
    static std::string mailContent(const std::string& textBeforeThumbnail, const std::string& assetID,
                                   const std::string& textAfterThumbnail);

    // Readers of the answers.
    static Response<std::vector<Category>> parseCategories(const Response<Dictionary>& response);
    static Response<std::vector<Video>> parseLibraryVideos(const Response<Dictionary>& response);
    // With `masked`: the library inside "assets" (empty without "libraries"), and an integer
    // "default_category_id" remembered as the default category id.
    static Response<std::vector<Video>> parseLibraries(const Response<Dictionary>& response, bool masked);
    static Response<VideoPreview> handlePreviewResponse(const Response<Dictionary>& response);
    static Response<std::string> handleSetPageResponse(const Response<Dictionary>& response);
    static Response<bool> handleEmailSettingsResponse(const Response<Dictionary>& response);
    static Response<bool> handleSendMailResponse(const Response<Dictionary>& response);
    static Response<bool> handleTitleResponse(const Response<Dictionary>& response);
    static Response<bool> handleStatusResponse(const Response<Dictionary>& response);

    // The default category of the media library, as decimal text ("" until a masked answer
    // names one); kept for the life of the process.
    static std::string defaultCategoryID();
    // Tests: forgets it, as a new process starts (each test's back end names its own).
    static void forgetDefaultCategory();
};

} // namespace ov
