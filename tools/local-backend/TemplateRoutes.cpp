// The video templates: the template list and one template (with a locked card and a template rendered by a custom
// component), the background music of a genre, the imports of media into a merge, the merge itself and its render,
// whose processing is then polled through "operation_status/status_of" by the merged video's asset id: 50, 52, 53.
// Every route needs the user's e-mail and token. Failures are scripted through the admin interface.
#include "Backend.h"
#include "Media.h"

#include <algorithm>
#include <cctype>

namespace ov::localbackend {

namespace {

Answer unauthorised() { return Answer::unauthorised(); }

// Fixed times keep the templates the same from one request to the next.
const char* const created = "2021-05-03T23:30:00.000Z";
const char* const updated = "2021-06-01T08:15:00.000Z";

// Makes the fields that all cards share; the caller adds the others afterwards. "pk_id" is derived
// from the id, so card 101 has 1010, and a nullptr becomes a JSON null.
nlohmann::json card(long long id, const std::string& title, const std::vector<std::string>& options) {
    return {
        {"id", id},         {"title", title},        {"sub_title", nullptr}, {"option", 1}, {"option_list", options},
        {"pk_id", id * 10}, {"created_at", created}, {"updated_at", updated}};
}

// The templates the back end offers: a product tour with a locked picture card, a customer story with a locked
// clip, and one rendered by a custom component (which the application does not list).
std::vector<nlohmann::json> templates(const std::string& base) {
    // The list is built anew for each call because its addresses contain the base. The base must
    // end with a slash, as the paths are joined to it without one.
    auto intro = card(101, "Introduce yourself", {"Camera Only", "Screen + Camera"});
    intro["script_id"] = 9;
    intro["script_description"] = "Say who you are and what the viewer will see.";
    intro["bgm_volume_percent"] = 40;
    auto logo = card(102, "Our logo", {"Import Image"});
    // A locked card brings its own media, so it carries an asset id and addresses that the open
    // cards do not have.
    logo["locked"] = true;
    logo["asset_id"] = 5001;
    logo["asset_type"] = "image";
    logo["signed_url"] = base + "media/preset/logo.png?signature=local";
    logo["thumbnail_url"] = base + "media/preset/logo.jpg";
    auto walkthrough = card(103, "Show the product", {"Screen Only", "Screen + Camera", "Import Video"});
    walkthrough["bgm_volume_percent"] = 0;

    auto story = card(201, "The customer speaks", {"Camera Only", "Import Video"});
    auto ending = card(202, "Closing shot", {"Import Video"});
    ending["locked"] = true;
    // Taken from MediaWorks and not written out as a number, so that the card and the media code
    // name the same clip.
    ending["asset_id"] = MediaWorks::presetClipAssetID;
    ending["asset_type"] = "video";
    ending["video_url"] = base + "media/preset/closing.mp4";
    ending["signed_url"] = base + "media/preset/closing.mp4?signature=local";

    // The entries differ in their fields on purpose of coverage: "tenant_id" is null in the first
    // and absent from the others, so a reader must cope with both. The empty card list is spelled
    // out as an array because empty braces would give null.
    return {
        {{"id", 1},
         {"template_name", "Product tour"},
         {"bg_audio_id", 701},
         {"bg_audio_url", base + "music/jazz/701.mp3"},
         {"sales_page_id", 31},
         {"tenant_id", nullptr},
         {"thumbnail_url", base + "templates/1.jpg"},
         {"visibility", true},
         {"created_at", created},
         {"updated_at", updated},
         {"custom_component_name", nullptr},
         {"video_template_cards", {intro, logo, walkthrough}}},
        {{"id", 2},
         {"template_name", "Customer story"},
         {"thumbnail_url", base + "templates/2.jpg"},
         {"visibility", true},
         {"created_at", "2022-11-20T09:00:00Z"},
         {"updated_at", "2022-11-20T09:00:00Z"},
         {"video_template_cards", {story, ending}}},
        {{"id", 3},
         {"template_name", "Testimonial carousel"},
         {"thumbnail_url", nullptr},
         {"created_at", created},
         {"updated_at", updated},
         {"custom_component_name", "testimonial_carousel"},
         {"video_template_cards", nlohmann::json::array()}},
    };
}

// The tracks of a genre: a few per genre (none for "horror"), one of the chill ones without a duration.
nlohmann::json tracks(const std::string& genre, const std::string& base) {
    // The order matters: a genre's position decides the ids of its tracks, so inserting a name in
    // the middle shifts the ids of those after it.
    static const std::vector<std::string> genres = {"chill",   "classical", "comedy", "country",       "electronic",
                                                    "fantasy", "horror",    "jazz",   "miscellaneous", "percussion",
                                                    "rock",    "romantic",  "upbeat", "world"};
    nlohmann::json list = nlohmann::json::array();
    const auto found = std::find(genres.begin(), genres.end(), genre);
    // An unknown genre gives an empty list, not an error. Past this point the genre is one of the
    // names above, so it has a first letter to capitalise.
    if (found == genres.end() || genre == "horror") return list;
    // Each genre gets a block of ten ids: "chill" at position 0 has 701 to 703, "jazz" at position
    // 7 has 771 to 773.
    const long long first = 700 + (found - genres.begin()) * 10;
    std::string name = genre;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    for (long long id = first + 1; id <= first + 3; ++id) {
        const std::string key = "music/" + genre + "/" + std::to_string(id) + ".mp3";
        // The number in the name and the duration both follow from the offset in the block: the
        // three tracks last 75.5, 91 and 106.5.
        nlohmann::json track = {{"id", id},
                                {"name", name + " " + std::to_string(id - first)},
                                {"bucket", "ov-local-music"},
                                {"key", key},
                                {"url", base + key},
                                {"duration", 60.0 + static_cast<double>(id - first) * 15.5}};
        // The field stays in the track with a null value, here for id 703.
        if (genre == "chill" && id == first + 3) track["duration"] = nullptr;
        list.push_back(track);
    }
    return list;
}

// Describes an import under a new asset id; it builds the answer's entry and adds no video to the
// library itself. An empty key means one made from the id and the title: asset 900 titled "a.mov"
// gets "imports/900/a.mov".
nlohmann::json importedVideo(Backend& b, const std::string& title, const std::string& key, bool isImage) {
    const long long asset = b.library.newAssetID();
    const auto id = std::to_string(asset);
    return {{"id", asset},
            {"title", title},
            {"bucket", uploadBucket()},
            {"key", key.empty() ? "imports/" + id + "/" + title : key},
            {"is_image", isImage},
            {"thumb", b.baseURL + "thumbnail/" + id + ".jpg"},
            {"new_share_url", b.baseURL + "share/" + id}};
}

bool endsWith(const std::string& text, const std::string& end) {
    // The length is compared first because the subtraction is unsigned: for a text shorter than
    // the ending it would wrap round and compare() would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Goes by the ending alone, in either case: "Logo.PNG" is a picture, "logo.gif" is not.
bool isPicture(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return endsWith(lower, ".png") || endsWith(lower, ".jpg") || endsWith(lower, ".jpeg");
}

// One entry of an import's "data" field, or none when it lacks what its kind needs.
std::optional<nlohmann::json> importEntry(Backend& b, const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const std::string kind = entry.value("upload_type", std::string());
    // Gives an empty string for a field that is missing or not a string, so one empty() test
    // covers absent, mistyped and blank.
    auto text = [&entry](const char* key) {
        auto it = entry.find(key);
        return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (kind == "s3") {
        if (text("bucket").empty() || text("key").empty()) return std::nullopt;
        const std::string key = text("key");
        // The title is what follows the last slash: "a/b/clip.mov" gives "clip.mov". Without a
        // slash rfind returns npos, and adding 1 wraps to 0, which takes the whole key.
        auto video = importedVideo(b, key.substr(key.rfind('/') + 1), "", false);
        // The place the media came from is kept under separate names, since "bucket" and "key"
        // already hold the import's own.
        video["source_bucket"] = text("bucket");
        video["source_key"] = key;
        return video;
    }
    if (kind == "local_file") {
        const auto size = entry.find("size");
        // The size must be a JSON integer; the same number sent as text is refused.
        if (text("file_name").empty() || size == entry.end() || !size->is_number_integer()) return std::nullopt;
        auto video = importedVideo(b, text("file_name"), "", isPicture(text("file_name")));
        video["description"] = text("description");
        video["size"] = *size;
        return video;
    }
    if (kind == "existing_media") {
        // The id travels as decimal text.
        const std::string id = text("video_id");
        // The empty test is needed because all_of is true for an empty range.
        if (id.empty() || !std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c); })) {
            return std::nullopt;
        }
        for (const auto& item : b.library.media()) {
            // Compared as text, so a very long number cannot overflow; it also means "007" does
            // not match the id 7.
            if (std::to_string(item.id) != id) continue;
            // The import gets its own asset id, but its key points at the existing media's file;
            // "media_id" keeps the link to the original.
            auto video = importedVideo(b, item.title, "media/" + id + (item.isImage ? ".jpg" : ".mp4"), item.isImage);
            video["media_id"] = item.id;
            video["url"] = b.baseURL + "media/" + id + (item.isImage ? ".jpg" : ".mp4");
            return video;
        }
    }
    // Reached for an unknown kind and for an id that the library does not hold.
    return std::nullopt;
}

} // namespace

void addTemplateRoutes(Backend& backend) {
    backend.addRoute("GET", "/video-templates", [](Backend& b, const Call& call) {
        if (!b.authenticated(call)) return unauthorised();
        return Answer::json({{"status", true}, {"video_template_cards", templates(b.baseURL)}});
    });

    backend.addRoute("GET", "/video-templates/([0-9]+)", [](Backend& b, const Call& call) {
        if (!b.authenticated(call)) return unauthorised();
        for (const auto& found : templates(b.baseURL)) {
            // Compares the digits as text, so "/video-templates/01" finds nothing and ends in the
            // 404. A match is answered as the bare template, without the "status" wrapper of the
            // list.
            if (std::to_string(found["id"].get<long long>()) == (*call.match)[1].str()) return Answer::json(found);
        }
        return Answer::failure("Template not found.", 404);
    });

    backend.addRoute("GET", "/media/library", [](Backend& b, const Call& call) {
        if (!b.authenticated(call)) return unauthorised();
        // A missing or unknown genre still succeeds, with an empty "audio" list.
        return Answer::json({{"status", true}, {"audio", tracks(call.param("genre"), b.baseURL)}});
    });

    // One multipart field "data": a JSON array of imports; the answer lists the videos they made.
    backend.addRoute("POST", "/video/import_media_for_product_review", [](Backend& b, const Call& call) {
        if (!b.authenticated(call)) return unauthorised();
        // Malformed text gives a discarded value instead of an exception; it is not an array, so
        // it gets the same 422 as an empty list.
        const auto entries = nlohmann::json::parse(call.param("data"), nullptr, false);
        if (!entries.is_array() || entries.empty()) return Answer::failure("Invalid import data.", 422);
        nlohmann::json videos = nlohmann::json::array();
        for (const auto& entry : entries) {
            auto video = importEntry(b, entry);
            // One unusable entry fails the whole request, so the answer never lists only some of
            // the imports.
            if (!video) return Answer::failure("Invalid import data.", 422);
            videos.push_back(std::move(*video));
        }
        return Answer::json({{"status", true}, {"video", videos}});
    });

    // The merged video joins the cards in the cards' order, the clips and the pictures (the
    // negative ids) alike; it is the user's, with the template's title, and listed once rendered.
    backend.addRoute("POST", "/api/recorder/chapters/merge_videos", [](Backend& b, const Call& call) {
        Account* account = b.authenticated(call);
        if (!account) return unauthorised();
        std::vector<std::pair<long long, long long>> cards; // position, asset
        // The map goes from a card's position to an object with its asset id. When it is missing
        // or not an object, the merge goes on without clips.
        if (const auto map = call.params.find("asset_map"); map != call.params.end() && map->is_object()) {
            for (const auto& [position, entry] : map->items()) {
                const auto at = wholeNumber(position);
                // Entries without a whole-number position or an integer id are passed over; they
                // do not fail the merge.
                if (!at || !entry.is_object() || !entry.contains("id") || !entry["id"].is_number_integer()) continue;
                // Zero means the card has no asset; negative ids must pass, as they stand for
                // pictures.
                if (entry["id"].get<long long>() != 0) cards.emplace_back(*at, entry["id"].get<long long>());
            }
        }
        // The map's keys are text, so "10" is met before "2"; sorting the parsed numbers puts card
        // 2 first again. From here only the order counts and the positions are dropped.
        std::sort(cards.begin(), cards.end());
        std::vector<long long> clips;
        for (const auto& [position, asset] : cards) clips.push_back(asset);
        std::string title = call.param("video_title");
        if (title.empty()) title = "New Recording";
        auto& video = b.library.addVideo(account->email, title, false);
        // The id is copied out first, so the job and the answer do not depend on the reference
        // into the library.
        const long long asset = video.id;
        b.addMediaJob(MediaWorks::mergeJob(asset, clips));
        return Answer::json({{"status", true}, {"asset_id", asset}});
    });

    // The render of merged videos: each one's processing is then polled by its asset id.
    backend.addRoute("POST", "/video/render_immediately", [](Backend& b, const Call& call) {
        Account* account = b.authenticated(call);
        if (!account) return unauthorised();
        const auto ids = call.params.find("asset_ids");
        if (ids == call.params.end() || !ids->is_array() || ids->empty()) {
            return Answer::failure("Missing asset ids.", 422);
        }
        // The "asset_ids" may name several videos, and each gets an operation of its own.
        for (const auto& id : *ids) {
            if (!id.is_number_integer()) return Answer::failure("Invalid asset id.", 422);
            const std::string operation = "op-" + std::to_string(id.get<long long>());
            // Setting the poll count back to 0 makes a repeated render start its statuses from the
            // beginning. The count and the sequence share one key, such as "op-12" for asset 12,
            // and the state store saves them together in one row.
            b.library.operations[operation] = 0;
            b.library.statusSequences[operation] = {50, 52, 53};
            // The search is limited to the caller's library. An id that is not found there marks
            // no video, though its operation can still be polled.
            if (LibraryVideo* video = b.library.find(account->email, id.get<long long>())) video->rendered = true;
        }
        return Answer::json({{"status", true}});
    });
}

} // namespace ov::localbackend
