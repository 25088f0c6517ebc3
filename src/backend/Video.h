#pragma once

#include "Tessakit/JsonDictionary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov {

struct Video;

// The count and the items of a library nested in a video record ("assets").
struct NewSetMod {
    std::optional<std::int64_t> num_videos;   // "num_videos"
    std::optional<std::vector<Video>> assets; // read from "libraries"

    static NewSetMod fromJSON(const Tessakit::JsonDictionary& json);
    bool operator==(const NewSetMod&) const;
};

// The editor content of a video ("content").
struct Contents {
    std::optional<std::int64_t> selectedVideo; // "selectedVideo"

    static Contents fromJSON(const Tessakit::JsonDictionary& json);
    bool operator==(const Contents&) const = default;
};

// One item of a library: a recorded video of the user, or an image or video of the media
// library. Read leniently from the back end's objects (a field whose value is missing, null or
// of another kind keeps its default); never written back. Addresses are texts that parse as
// addresses. `id`, `brandingThumbnail` and `duration` are not meant to change once read.
struct Video {
    std::optional<std::int64_t> id;                  // "id"
    std::optional<std::string> name;                 // "title"
    std::optional<std::string> thumbnailURL;         // "thumb"
    std::optional<std::string> brandingThumbnail;    // "thumbnail_url"
    std::int64_t numberOfTimesPlayed = 0;            // "num_played"
    std::optional<std::string> duration;             // "duration", text as the back end formats it
    bool hasProjectJSON = false;                     // "has_project_json"
    std::optional<std::string> createdAt;            // "created_at"
    std::optional<std::string> url;                  // "new_share_url": the share address
    std::optional<std::string> preview_video_url;    // "preview_video_url"
    std::optional<std::string> bucket;               // "bucket"
    std::optional<std::string> key;                  // "key"
    std::optional<std::int64_t> mediaID;             // "media_id"
    std::optional<std::string> shareURL;             // "new_share_url", like `url`
    bool isImage = false;                            // "is_image"
    std::optional<std::string> localFileURL;         // no key: the local file of an imported item
    std::optional<std::string> fileExtension;        // "file_ext"
    std::optional<Contents> content;                 // "content"
    std::optional<std::int64_t> num_videos;          // "num_videos"
    std::optional<NewSetMod> assets;                 // "assets"
    std::optional<std::vector<Video>> libraries;     // "libraries"
    std::optional<bool> virtual_bg_applied;          // "virtual_bg_applied": true, false or not said
    std::optional<std::int64_t> default_category_id; // "default_category_id"
    std::optional<std::int64_t> asset_type;          // "asset_type"

    static Video fromJSON(const Tessakit::JsonDictionary& json);
    bool operator==(const Video&) const;
};

} // namespace ov
