#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ov::localbackend {

// One video of a user's library.
struct LibraryVideo {
    long long id = 0;
    std::string title;
    std::string createdAt; // "2024-05-01T10:22:03.000Z"
    std::string deliveryToken;
    std::string bucket;
    std::string key;
    bool rendered = false; // listed once the delivery render was asked for
    bool virtualBackground = false;
    std::optional<long long> pageID;
    // Its movie once the back end has made it (a name in the media folder, Media.h), and the key
    // its play addresses carry.
    std::string file;
    std::string playKey;
};

// One item of the media library that every user shares (backgrounds for the templates).
struct MediaItem {
    long long id = 0;
    std::string title;
    long long categoryID = 0;
    bool isImage = false;
    long long numPlayed = 0;
};

// What the back end holds about videos: each user's library (by e-mail), the shared media
// library with its categories, and the processing operations being polled. Guarded by the
// back end's lock, like everything its handlers touch.
class StateStore;

class Library {
public:
    Library();

    long long newAssetID() { return nextAssetID_++; }

    // A recording registered by the upload road; it shows in the library once rendered.
    LibraryVideo& addVideo(const std::string& email, const std::string& title, bool rendered);
    LibraryVideo* find(const std::string& email, long long id);
    // The video with this id, whoever's it is.
    LibraryVideo* findAnywhere(long long id);
    // Marks the video with this delivery token rendered; false when there is none.
    bool markRendered(const std::string& deliveryToken);
    // Removes the user's videos among `ids`; how many went.
    int remove(const std::string& email, const std::vector<long long>& ids);
    // The user's rendered videos, newest first.
    std::vector<const LibraryVideo*> listed(const std::string& email) const;

    // Processing operations: id -> polls answered so far.
    std::map<std::string, int> operations;
    // The statuses an operation's polls answer, the last one final and repeated; 51, 52, 53 for
    // an operation not listed here.
    std::map<std::string, std::vector<int>> statusSequences;
    // The movies still to make (Media.h), by the order they were asked in.
    std::map<long long, nlohmann::json> mediaJobs;
    long long nextJobID = 1;
    void addMediaJob(nlohmann::json job) { mediaJobs[nextJobID++] = std::move(job); }
    // Whether the merge of this asset is still being made.
    bool isMerging(long long asset) const;

    struct CategoryEntry {
        long long id;
        std::string name;
    };
    const std::vector<CategoryEntry>& categories() const { return categories_; }
    const std::vector<MediaItem>& media() const { return media_; }
    static constexpr long long defaultCategoryID = 1;

    // An address of the video's movie (`path` under `baseURL`), with the key that opens it.
    static std::string playAddress(const LibraryVideo& video, const std::string& baseURL, const std::string& path);
    // The answers' records; addresses start at `baseURL` ("http://127.0.0.1:<port>/").
    static nlohmann::json videoJSON(const LibraryVideo& video, const std::string& baseURL);
    static nlohmann::json mediaJSON(const MediaItem& item, const std::string& baseURL);

private:
    friend class StateStore;
    long long nextAssetID_ = 1000;
    std::map<std::string, std::vector<LibraryVideo>> videos_; // by e-mail, oldest first
    std::vector<CategoryEntry> categories_;
    std::vector<MediaItem> media_;
};

} // namespace ov::localbackend
