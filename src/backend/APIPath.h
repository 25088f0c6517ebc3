#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ov {

// The back end's paths, in catalogue order. The raw value of a case is the path text appended
// to the base address; "%d" stands for an integer id and "%@" for a text id.
enum class APIPath {
    video,                       // "video"
    compressVideo,               // "video/%d/compress"
    renderDelivery,              // "video_delivery/render_immediately"
    signUp,                      // "api/sign_up"
    signIn,                      // "api/sign_in" (sent with ".json" appended)
    chromeSignUp,                // "api/chrome_signup"
    signInWithSSO,               // "users/sign_in_with_sso"
    appleAuth,                   // "apple/auth"
    allVideos,                   // "video/get_all_videos"
    allVideosPage,               // "video/all_videos/%d"
    signOut,                     // "users/sign_out"
    federatedAWSToken,           // "api/user/get_federated_aws_token/"
    convertVideo,                // "video/%d/convert"
    operationStatus,             // "operation_status/status_of"
    userInfo,                    // "video/delivery/user_info"
    destroyVideo,                // "video/destroy"
    userMetadata,                // "api/v1/me/ios/get_user_metadata"
    notifications,               // "notifications/show"
    notificationsBatchCount,     // "notifications/batch_count"
    markNotificationsRead,       // "notifications/mark_read"
    updateTokenInfo,             // "notifications/update_token_info"
    trackActions,                // "user/track_actions"
    logIdentity,                 // "api/internal/log/identity"
    guestFederatedAWSToken,      // "/api/user_guest/get_federated_aws_token/" + the guest token
    videoScripts,                // "video_scripts"
    videoScript,                 // "video_scripts/%d"
    videoTemplates,              // "video-templates"
    mergeVideos,                 // "api/recorder/chapters/merge_videos"
    embedLink,                   // "video/%d/share/embed-link"
    importMediaForProductReview, // "video/import_media_for_product_review"
    mediaLibrary,                // "media/library"
    playVideo,                   // "video/play_video/%@"
    renderImmediately,           // "video/render_immediately"
    videoURL,                    // "video/get_video_url/%d"
    sendMail,                    // "app/mobile/mail/send"
    videoTitle,                  // "video/%@/title"
    maskedImages,                // "video/virtualbg/get_masked_images"
    videoPages,                  // "api/video_page/pages"
    setPageForAsset,             // "api/video_page/set_page_for_asset"
    setDefaultPage,              // "api/video_page/set_default"
    emailSettings,               // "user/get_email_settings"
    defaultPage,                 // "api/video_page/default_page"
    pageSettings,                // "api/video_page/settings/%d"
    videoPreview,                // "video/preview/%@"
    searchVideos,                // "api/video/search_videos"
    categoryVideos,              // "category_videos/%d/%d"
    videoCategory,               // "video_category"
    importVideo,                 // "video/import"
    tokenRefresh,                // "/api/user/token.json"
};

inline constexpr int apiPathCount = 49;

// The path text of a case (the guest-token path ends in the setting "guest_token").
std::string rawValue(APIPath path);

// Fills the placeholders of a path in order: each "%d" and "%@" takes the next argument
// unchanged (integers are given in decimal).
std::string formatPath(APIPath path, const std::vector<std::string>& arguments);
std::string formatPath(APIPath path, std::int64_t id);
std::string formatPath(APIPath path, const std::string& id);

} // namespace ov
