/*
 * Holds the videos in memory, one list per e-mail, beside a fixed media list built by the
 * constructor, and writes both as the JSON records the routes answer with. addVideo appends to a
 * user's list, find and findAnywhere hand out pointers into these lists for callers to change in
 * place, and listed walks a list backwards. Such pointers and references last only until that
 * user's list grows or shrinks, so they must not be kept across addVideo or remove.
 */
#include "Library.h"

#include "Credentials.h"

#include <algorithm>
#include <ctime>

namespace ov::localbackend {

namespace {

// The time in UTC. time_t counts whole seconds here, so the milliseconds are written as a fixed
// 000.
std::string nowText() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
    return text;
}

} // namespace

Library::Library() {
    categories_ = {{1, "Backgrounds"}, {2, "Office"}, {3, "Nature"}};
    const std::pair<const char*, long long> titles[] = {
        {"Blue gradient", 1}, {"Soft light", 1},  {"Bookshelf", 2},   {"Open office", 2},
        {"Meeting room", 2},  {"Forest path", 3}, {"Ocean waves", 3}, {"Mountain lake", 3},
    };
    // The id is raised before use, so the eight titles get 501 to 508, below the 1000 where
    // nextAssetID_ starts. "Blue gradient" is 501, a picture with 501 * 7 % 40 = 27 plays; "Soft
    // light" is 502, a clip with 34.
    long long id = 500;
    for (const auto& [title, category] : titles) {
        ++id;
        // Odd ids are pictures, even ids clips.
        media_.push_back({id, title, category, id % 2 == 1, (id * 7) % 40});
    }
}

LibraryVideo& Library::addVideo(const std::string& email, const std::string& title, bool rendered) {
    LibraryVideo video;
    video.id = newAssetID();
    video.title = title;
    video.createdAt = nowText();
    video.deliveryToken = "delivery-" + std::to_string(video.id);
    video.rendered = rendered;
    video.playKey = randomHex(16);
    // The first video of an e-mail creates its list. The video is copied in, so the reference
    // returned is to the stored element, and what the caller sets on it (the movie's file name,
    // for one) stays in the library.
    auto& list = videos_[email];
    list.push_back(video);
    return list.back();
}

LibraryVideo* Library::find(const std::string& email, long long id) {
    auto it = videos_.find(email);
    if (it == videos_.end()) return nullptr;
    for (auto& video : it->second) {
        if (video.id == id) return &video;
    }
    return nullptr;
}

LibraryVideo* Library::findAnywhere(long long id) {
    for (auto& [email, list] : videos_) {
        for (auto& video : list) {
            if (video.id == id) return &video;
        }
    }
    return nullptr;
}

// Looks through the jobs still in mediaJobs. A job without an asset counts as asset 0, and one
// without a kind is no merge.
bool Library::isMerging(long long asset) const {
    for (const auto& [order, job] : mediaJobs) {
        if (job.value("asset", 0LL) == asset && job.value("kind", std::string()) == "merge") return true;
    }
    return false;
}

bool Library::markRendered(const std::string& deliveryToken) {
    for (auto& [email, list] : videos_) {
        for (auto& video : list) {
            if (video.deliveryToken == deliveryToken) {
                video.rendered = true;
                return true;
            }
        }
    }
    return false;
}

// Only this user's list is searched, so ids of other users' videos remove nothing, and an id given
// twice counts once. The movie files are left alone; a caller that wants them gone must look them
// up before this call.
int Library::remove(const std::string& email, const std::vector<long long>& ids) {
    auto it = videos_.find(email);
    if (it == videos_.end()) return 0;
    const auto before = it->second.size();
    std::erase_if(it->second,
                  [&](const LibraryVideo& video) { return std::find(ids.begin(), ids.end(), video.id) != ids.end(); });
    return static_cast<int>(before - it->second.size());
}

std::vector<const LibraryVideo*> Library::listed(const std::string& email) const {
    std::vector<const LibraryVideo*> out;
    auto it = videos_.find(email);
    if (it == videos_.end()) return out;
    // addVideo appends, so walking from the back gives the newest first. &*video turns the reverse
    // iterator into a plain pointer to the stored video.
    for (auto video = it->second.rbegin(); video != it->second.rend(); ++video) {
        if (video->rendered) out.push_back(&*video);
    }
    return out;
}

// `baseURL` ends with a slash, so `path` starts without one. A video with an empty play key gets
// the bare address.
std::string Library::playAddress(const LibraryVideo& video, const std::string& baseURL, const std::string& path) {
    return baseURL + path + (video.playKey.empty() ? "" : "?key=" + video.playKey);
}

nlohmann::json Library::videoJSON(const LibraryVideo& video, const std::string& baseURL) {
    const auto id = std::to_string(video.id);
    return {{"id", video.id},
            {"title", video.title},
            {"thumb", baseURL + "thumbnail/" + id + ".jpg"},
            {"thumbnail_url", baseURL + "thumbnail/" + id + ".jpg"},
            {"num_played", 0},
            {"has_project_json", false},
            {"created_at", video.createdAt},
            {"new_share_url", baseURL + "share/" + id},
            {"preview_video_url", playAddress(video, baseURL, "preview/" + id + ".mp4")},
            {"bucket", video.bucket},
            {"key", video.key},
            {"is_image", false},
            {"file_ext", "mp4"},
            {"virtual_bg_applied", video.virtualBackground}};
}

// Both kinds carry the same fields, and those that do not apply are empty or null: a picture has
// an empty duration and a null preview, a clip a null asset type.
nlohmann::json Library::mediaJSON(const MediaItem& item, const std::string& baseURL) {
    const auto id = std::to_string(item.id);
    return {{"id", item.id},
            {"title", item.title},
            {"thumb", baseURL + "media/" + id + ".jpg"},
            {"thumbnail_url", baseURL + "media/" + id + ".jpg"},
            {"num_played", item.numPlayed},
            {"duration", item.isImage ? "" : "00:05"},
            {"is_image", item.isImage},
            {"file_ext", item.isImage ? "jpg" : "mp4"},
            {"media_id", item.id},
            {"url", baseURL + "media/" + id + (item.isImage ? ".jpg" : ".mp4")},
            // 19: a picture; clips name no type and carry their preview.
            {"asset_type", item.isImage ? nlohmann::json(19) : nlohmann::json()},
            {"preview_video_url", item.isImage ? nlohmann::json() : nlohmann::json(baseURL + "media/" + id + ".mp4")}};
}

} // namespace ov::localbackend
