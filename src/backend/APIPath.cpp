/*
 * Turns an APIPath value into the text of a back-end path. rawValue() looks the value up in a
 * table indexed by the enum, and formatPath() fills the placeholders of that text; its overloads
 * for a single id wrap it in a list of one.
 */
#include "backend/APIPath.h"

#include "platform/AppSettings.h"

#include <array>
#include <string_view>

namespace ov {

namespace {

// Must follow the order of the APIPath enum, entry by entry.
constexpr std::array<std::string_view, apiPathCount> paths = {
    "video",
    "video/%d/compress",
    "video_delivery/render_immediately",
    "api/sign_up",
    "api/sign_in",
    "api/chrome_signup",
    "users/sign_in_with_sso",
    "apple/auth",
    "video/get_all_videos",
    "video/all_videos/%d",
    "users/sign_out",
    "api/user/get_federated_aws_token/",
    "video/%d/convert",
    "operation_status/status_of",
    "video/delivery/user_info",
    "video/destroy",
    "api/v1/me/ios/get_user_metadata",
    "notifications/show",
    "notifications/batch_count",
    "notifications/mark_read",
    "notifications/update_token_info",
    "user/track_actions",
    "api/internal/log/identity",
    "/api/user_guest/get_federated_aws_token/",
    "video_scripts",
    "video_scripts/%d",
    "video-templates",
    "api/recorder/chapters/merge_videos",
    "video/%d/share/embed-link",
    "video/import_media_for_product_review",
    "media/library",
    "video/play_video/%@",
    "video/render_immediately",
    "video/get_video_url/%d",
    "app/mobile/mail/send",
    "video/%@/title",
    "video/virtualbg/get_masked_images",
    "api/video_page/pages",
    "api/video_page/set_page_for_asset",
    "api/video_page/set_default",
    "user/get_email_settings",
    "api/video_page/default_page",
    "api/video_page/settings/%d",
    "video/preview/%@",
    "api/video/search_videos",
    "category_videos/%d/%d",
    "video_category",
    "video/import",
    "/api/user/token.json",
};

// Ties the enum's last value to the table's size. Two swapped entries would still compile.
static_assert(static_cast<int>(APIPath::tokenRefresh) == apiPathCount - 1);

} // namespace

// The guest token is read from the settings on each call, so a changed one is picked up. A value
// outside the table throws.
std::string rawValue(APIPath path) {
    std::string text(paths.at(static_cast<std::size_t>(path)));
    if (path == APIPath::guestFederatedAWSToken) {
        text += platform::AppSettings::value("guest_token");
    }
    return text;
}

// Replaces %d and %@ alike, from left to right: "category_videos/%d/%d" with 12 and 3 gives
// "category_videos/12/3". Placeholders beyond the last argument stay as they are, and surplus
// arguments are ignored. Arguments go in without escaping.
std::string formatPath(APIPath path, const std::vector<std::string>& arguments) {
    std::string pattern = rawValue(path);
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 'd' || pattern[i + 1] == '@') &&
            next < arguments.size()) {
            out += arguments[next++];
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

std::string formatPath(APIPath path, std::int64_t id) {
    return formatPath(path, std::vector<std::string>{std::to_string(id)});
}

std::string formatPath(APIPath path, const std::string& id) { return formatPath(path, std::vector<std::string>{id}); }

} // namespace ov
