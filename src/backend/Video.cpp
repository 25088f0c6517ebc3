/*
 * Builds library items from back-end objects, field by field, with lenient readers. The types
 * nest: a video may hold "assets" and "libraries", whose items are videos again, so reading
 * recurses as deep as the answer does.
 */
#include "backend/Video.h"

#include "backend/RecordReading.h"

namespace ov {

using namespace RecordReading;

NewSetMod NewSetMod::fromJSON(const Tessakit::JsonDictionary& json) {
    NewSetMod record;
    record.num_videos = read<std::int64_t>(json, "num_videos");
    record.assets = readRecords<Video>(json, "libraries");
    return record;
}

// Defaulted here rather than in the header, where `Video` is still incomplete when this type is
// declared.
bool NewSetMod::operator==(const NewSetMod&) const = default;

Contents Contents::fromJSON(const Tessakit::JsonDictionary& json) {
    return {read<std::int64_t>(json, "selectedVideo")};
}

Video Video::fromJSON(const Tessakit::JsonDictionary& json) {
    Video video;
    video.id = read<std::int64_t>(json, "id");
    video.name = read<std::string>(json, "title");
    video.thumbnailURL = read<std::string>(json, "thumb");
    video.brandingThumbnail = read<std::string>(json, "thumbnail_url");
    video.numberOfTimesPlayed = read<std::int64_t>(json, "num_played").value_or(0);
    video.duration = read<std::string>(json, "duration");
    video.hasProjectJSON = readFlag(json, "has_project_json");
    video.createdAt = read<std::string>(json, "created_at");
    video.url = readAddress(json, "new_share_url");
    video.preview_video_url = read<std::string>(json, "preview_video_url");
    video.bucket = read<std::string>(json, "bucket");
    video.key = read<std::string>(json, "key");
    video.mediaID = read<std::int64_t>(json, "media_id");
    // The share address the mail and the copied link use: the answer's share address.
    video.shareURL = video.url;
    video.isImage = readFlag(json, "is_image");
    video.fileExtension = read<std::string>(json, "file_ext");
    video.content = readRecord<Contents>(json, "content");
    video.num_videos = read<std::int64_t>(json, "num_videos");
    video.assets = readRecord<NewSetMod>(json, "assets");
    video.libraries = readRecords<Video>(json, "libraries");
    // Read as an optional rather than with `readFlag`, so that "not said" stays distinct from
    // false.
    video.virtual_bg_applied = read<bool>(json, "virtual_bg_applied");
    video.default_category_id = read<std::int64_t>(json, "default_category_id");
    video.asset_type = read<std::int64_t>(json, "asset_type");
    return video;
}

// Compares every field, nested items and `localFileURL` included, so two reads of one video differ
// once its play count changes.
bool Video::operator==(const Video&) const = default;

} // namespace ov
