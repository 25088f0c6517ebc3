// The video library: listing and searching a user's videos and the shared media library, the preview of one video,
// its landing page, title, deletion and mail, the categories and e-mail settings, and the virtual backgrounds. Every
// route but the virtual-background search needs the user's e-mail and token.
#include "Backend.h"
#include "Media.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace ov::localbackend {

namespace {

constexpr std::size_t pageSize = 20;

Answer unauthorised() { return Answer::unauthorised(); }

std::optional<long long> number(const Call& call, const std::string& key) { return wholeNumber(call.param(key)); }

std::optional<long long> captured(const Call& call, int index) { return wholeNumber((*call.match)[index].str()); }

// The character is taken as unsigned because std::tolower is undefined for negative values, which
// a plain char may hold for bytes above 127.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// An empty search matches every title. Otherwise the text may stand anywhere in the title,
// whatever the case: "PATH" finds "Forest path".
bool matches(const std::string& title, const std::string& search) {
    return search.empty() || lowered(title).find(lowered(search)) != std::string::npos;
}

// One page of a list from `offset`.
template <typename T> nlohmann::json page(const std::vector<T>& items, long long offset, auto toJSON) {
    nlohmann::json out = nlohmann::json::array();
    // A negative offset, which some routes accept, is raised to 0 before the cast; cast as it is,
    // it would become a huge index. With 45 items, offset 40 gives the last 5, and offset 45 or
    // more gives an empty array.
    for (std::size_t i = static_cast<std::size_t>(std::max(0LL, offset)); i < items.size() && out.size() < pageSize;
         ++i) {
        out.push_back(toJSON(items[i]));
    }
    return out;
}

// The media library filtered by category (0: all), kind and search text.
std::vector<MediaItem> mediaItems(const Library& library, long long category, bool images, bool videos,
                                  const std::string& search = {}) {
    std::vector<MediaItem> items;
    for (const auto& item : library.media()) {
        if (category != 0 && item.categoryID != category) continue;
        // The kind is filtered only when exactly one flag is set. Both set or both unset let
        // pictures and clips through, so callers that want everything may pass false, false.
        if (images != videos && item.isImage != images) continue;
        if (!matches(item.title, search)) continue;
        items.push_back(item);
    }
    return items;
}

nlohmann::json libraries(const nlohmann::json& list) { return {{"status", true}, {"libraries", list}}; }

// The search is applied before the page is cut, so `offset` counts matching videos and not all of
// the user's videos.
Answer videosPage(Backend& b, const Account& account, long long offset, const std::string& search = {}) {
    std::vector<const LibraryVideo*> videos;
    for (const auto* video : b.library.listed(account.email)) {
        if (matches(video->title, search)) videos.push_back(video);
    }
    return Answer::json(libraries(
        page(videos, offset, [&b](const LibraryVideo* video) { return Library::videoJSON(*video, b.baseURL); })));
}

Answer mediaPage(Backend& b, const std::vector<MediaItem>& items, long long offset) {
    return Answer::json(
        libraries(page(items, offset, [&b](const MediaItem& item) { return Library::mediaJSON(item, b.baseURL); })));
}

// Reads a comma-separated list and skips each piece that wholeNumber does not accept. For "12,15"
// the first comma is at 2, so "12" is read and start becomes 3; no comma follows, so the piece
// ends at the size, 5, and start becomes 6, which ends the loop.
std::vector<long long> idList(const std::string& text) {
    std::vector<long long> ids;
    std::size_t start = 0;
    while (start < text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (auto id = wholeNumber(text.substr(start, comma - start))) ids.push_back(*id);
        start = comma + 1;
    }
    return ids;
}

// The user's video named by a parameter, or none.
LibraryVideo* videoOf(Backend& b, const Account& account, const std::optional<long long>& id) {
    // The search stays within the account's own videos, so another user's id gives the same null
    // as an unknown one, and callers answer both with notFound.
    return id ? b.library.find(account.email, *id) : nullptr;
}

Answer notFound() { return Answer::failure("Video not found.", 404); }

// Applies (or removes) a virtual background: the answer starts a processing operation that is
// polled by the video's asset id. Its clip (with the background, or without it again) is served
// at a play address of the video: this back end cuts out no background, so it plays the video's
// own movie.
Answer virtualBackground(Backend& b, const Call& call, bool apply) {
    Account* account = b.authenticated(call, "auth_token");
    if (!account) return unauthorised();
    LibraryVideo* video = videoOf(b, *account, number(call, "assetId"));
    const auto background = number(call, "videoid");
    // Both the video and the background number are needed, for removing as well as for applying,
    // and they are checked before anything is changed.
    if (!video || !background) return notFound();
    video->virtualBackground = apply;
    const std::string asset = std::to_string(video->id);
    // Setting the count of answered polls to 0 also restarts an operation left from an earlier
    // request, as there is one operation name per video: "op-1000" for video 1000.
    b.library.operations["op-" + asset] = 0;
    // For video 1000 and background 7 the clip's path is video/1000/virtual/7.mp4, and after a
    // removal video/1000/source.mp4, each with the play key added. The movie routes below accept
    // both forms.
    return Answer::json(
        {{"success", true},
         {"msg", apply ? "Applying the virtual background." : "Removing the virtual background."},
         {"operationId", "op-" + asset},
         {"virtual_videoid", *background},
         {"virtualsrc",
          Library::playAddress(
              *video, b.baseURL,
              "video/" + asset + (apply ? "/virtual/" + std::to_string(*background) + ".mp4" : "/source.mp4"))}});
}

} // namespace

// Adds a video without going through an upload. The work runs inside withLock because it touches
// the shared library. The result is either the video's record or an object with an "error" text,
// so callers must look for that key.
nlohmann::json addLibraryVideo(Backend& backend, const nlohmann::json& video) {
    return backend.withLock([&video](Backend& b) -> nlohmann::json {
        const std::string email = video.value("email", std::string());
        // The account is checked before the video is added, since addVideo would create a list for
        // whatever e-mail it is given.
        if (!b.accountByEmail(email)) return {{"error", "no account with that e-mail"}};
        // Without a "rendered" value the video counts as rendered, so it shows in the user's list
        // at once.
        auto& added = b.library.addVideo(email, video.value("title", std::string("New Recording")),
                                         video.value("rendered", true));
        // A movie it plays at its addresses: a copy of the file named.
        if (const std::string movie = video.value("movie", std::string()); !movie.empty() && b.media) {
            // The copy is named after the new id, such as 1000.mp4, so two videos made from the
            // same source do not share a file. Deleting one leaves the other's movie in place, and
            // the source file itself is not touched.
            const std::string name = std::to_string(added.id) + ".mp4";
            std::error_code error;
            std::filesystem::copy_file(movie, b.media->folder() / name,
                                       std::filesystem::copy_options::overwrite_existing, error);
            if (error) return {{"error", "the movie could not be copied: " + error.message()}};
            // Set only after the copy has succeeded, so the video never names a movie that was not
            // fully copied.
            added.file = name;
        }
        return Library::videoJSON(added, b.baseURL);
    });
}

// Registers the handlers. Those that need a user look up the account first and return at once
// without one, so the library is neither read nor changed for an unknown caller. The handlers
// capture nothing and get the back end as an argument at each call.
void addLibraryRoutes(Backend& backend) {
    // Every video's thumbnail and every picture of the media library: one small picture (a PNG,
    // whatever the address's extension says), so that lists show real images against this back end.
    backend.addRoute("GET", "/(thumbnail/[0-9]+\\.jpg|media/[0-9]+\\.jpg|media/preset/logo\\.(png|jpg))",
                     [](Backend&, const Call&) {
                         Answer answer;
                         answer.body = MediaWorks::picture();
                         answer.contentType = "image/png";
                         return answer;
                     });

    // The pattern lets a minus sign through; page turns a negative offset into 0. An offset that
    // cannot be read as a number also starts at 0.
    backend.addRoute("GET", "/video/all_videos/(-?[0-9]+)", [](Backend& b, const Call& call) {
        Account* account = b.authenticated(call);
        if (!account) return unauthorised();
        return videosPage(b, *account, captured(call, 1).value_or(0));
    });

    backend.addRoute("GET", "/category_videos/([0-9]+)/(-?[0-9]+)", [](Backend& b, const Call& call) {
        if (!b.authenticated(call)) return unauthorised();
        // The first group is the category, where 0 means all of them, and the second the offset.
        // The two false flags ask for pictures and clips alike.
        return mediaPage(b, mediaItems(b.library, captured(call, 1).value_or(0), false, false),
                         captured(call, 2).value_or(0));
    });

    backend.addRoute("GET", "/video/get_all_videos", [](Backend& b, const Call& call) {
        if (!b.authenticated(call)) return unauthorised();
        // Only the exact text "true" switches a kind on. With neither flag sent, or with both, the
        // two kinds are listed together.
        return mediaPage(b,
                         mediaItems(b.library, number(call, "categoryId").value_or(0),
                                    call.param("fetch_images") == "true", call.param("fetch_videos") == "true"),
                         number(call, "offset").value_or(0));
    });

    // The whole list of pictures usable as backgrounds in one answer, with the default category.
    backend.addRoute("POST", "/video/virtualbg/get_masked_images", [](Backend& b, const Call& call) {
        if (!b.authenticated(call, "auth_token")) return unauthorised();
        nlohmann::json items = nlohmann::json::array();
        // Goes past page on purpose, as the client gets no offset to ask for more. From the list
        // the Library constructor builds, this gives the four pictures 501, 503, 505 and 507, and
        // num_videos is 4.
        for (const auto& item : mediaItems(b.library, 0, true, false)) {
            items.push_back(Library::mediaJSON(item, b.baseURL));
        }
        return Answer::json({{"status", true},
                             {"default_category_id", Library::defaultCategoryID},
                             {"assets", {{"num_videos", items.size()}, {"libraries", items}}}});
    });

    // Type 1 searches the media library (the picker); any other type the user's own videos.
    backend.addRoute("POST", "/api/video/search_videos", [](Backend& b, const Call& call) {
        Account* account = b.authenticated(call);
        if (!account) return unauthorised();
        const auto from = number(call, "from").value_or(0);
        const std::string search = call.param("search_token");
        // A missing or unreadable type is an empty optional, which differs from 1, so such a
        // request searches the user's own videos. `from` is the offset in both cases.
        if (number(call, "type") != 1) return videosPage(b, *account, from, search);
        return mediaPage(b,
                         mediaItems(b.library, number(call, "cat_id").value_or(0), call.param("fetch_images") == "true",
                                    call.param("fetch_videos") == "true", search),
                         from);
    });

    backend.addRoute("GET", "/video/preview/([^/]+)", [](Backend& b, const Call& call) {
        Account* account = b.authenticated(call);
        if (!account) return unauthorised();
        LibraryVideo* video = videoOf(b, *account, captured(call, 1));
        if (!video) return notFound();
        const auto asset = std::to_string(video->id);
        nlohmann::json preview = Library::videoJSON(*video, b.baseURL);
        // Adds the fields of a single video to the record used in lists. Videos not yet rendered
        // can be previewed too, though lists leave them out; is_uploading tells the client which
        // they are.
        preview.update({{"status", true},
                        {"asset_id", video->id},
                        {"quick_preview_url", Library::playAddress(*video, b.baseURL, "preview/" + asset + ".mp4")},
                        {"signed_url", Library::playAddress(*video, b.baseURL, "video/" + asset + "/play.mp4")},
                        {"share_url", b.baseURL + "play/" + video->deliveryToken},
                        {"delivery_token", video->deliveryToken},
                        {"is_uploading", !video->rendered},
                        {"file_exists", true}});
        // page_details is present only after a page was chosen through set_page_for_asset. The
        // name is made from the number, so page 3 reads "Page 3".
        if (video->pageID) {
            const auto pageURL = b.baseURL + "page/" + std::to_string(*video->pageID);
            preview["page_details"] = {{"selected_page_id", *video->pageID},
                                       {"selected_page_name", "Page " + std::to_string(*video->pageID)},
                                       {"selected_page_url", pageURL},
                                       {"new_selected_page_url", pageURL + "?asset_id=" + asset}};
        }
        return Answer::json(preview);
    });

    backend.addRoute("POST", "/api/video_page/set_page_for_asset", [](Backend& b, const Call& call) {
        Account* account = b.caller(call);
        if (!account) return unauthorised();
        LibraryVideo* video = videoOf(b, *account, number(call, "asset_id"));
        const auto pageID = number(call, "page_id");
        // A request without a readable page number is answered like one for an unknown video, and
        // the page chosen before is kept.
        if (!video || !pageID) return notFound();
        video->pageID = *pageID;
        return Answer::json({{"status", true},
                             {"new_selected_page_url", b.baseURL + "page/" + std::to_string(*pageID) +
                                                           "?asset_id=" + std::to_string(video->id)}});
    });

    backend.addRoute("PUT", "/video/([0-9]+)/title", [](Backend& b, const Call& call) {
        Account* account = b.caller(call);
        if (!account) return unauthorised();
        LibraryVideo* video = videoOf(b, *account, captured(call, 1));
        if (!video) return notFound();
        const auto title = call.params.find("title");
        // The value is looked up in the parameters themselves, so that a title sent as a number or
        // null is refused along with a missing or empty one. The type test must come before get,
        // which throws on a value that is not a string.
        if (title == call.params.end() || !title->is_string() || title->get<std::string>().empty()) {
            return Answer::failure("Title can't be blank.", 422);
        }
        video->title = title->get<std::string>();
        return Answer::json({{"message", "success"}, {"title", video->title}});
    });

    backend.addRoute("POST", "/video/destroy", [](Backend& b, const Call& call) {
        Account* account = b.caller(call);
        if (!account) return unauthorised();
        const auto ids = idList(call.param("asset_ids"));
        // The paths are collected before the videos are removed, because fileOf needs the video's
        // record, which is gone afterwards. Ids that are not this user's give no video and so add
        // no path.
        std::vector<std::filesystem::path> movies;
        for (const auto id : ids) {
            const LibraryVideo* video = b.library.find(account->email, id);
            if (auto movie = video && b.media ? b.media->fileOf(*video) : std::nullopt) movies.push_back(*movie);
        }
        // Answers 404 only when nothing was removed. If some of the ids belong to the user, those
        // go and the request succeeds, and the other ids are passed over.
        if (b.library.remove(account->email, ids) == 0) return notFound();
        for (const auto& movie : movies) {
            // With an error code, remove reports a failure instead of throwing. A movie that is
            // already gone or cannot be deleted does not fail the request, since its video has
            // left the library by then.
            std::error_code ignored;
            std::filesystem::remove(movie, ignored);
        }
        return Answer::json({{"status", true}});
    });

    // A video's movie, for whoever has one of its play addresses (they carry the video's key): the
    // player asks without the user's e-mail and token. Byte ranges are answered.
    auto playMovie = [](Backend& b, const Call& call) {
        const Answer missing = Answer::failure("Video not found.", 404, 404);
        // An id too large to be read becomes -1, which no video has, as ids count up from 1000.
        const LibraryVideo* video = b.library.findAnywhere(captured(call, 1).value_or(-1));
        // An empty play key is refused outright; otherwise a request without a key would equal it.
        // A wrong key gets the same answer as an unknown id, so the answer does not tell whether
        // the video exists.
        if (!video || video->playKey.empty() || call.param("key") != video->playKey) return missing;
        // Comes after the key test, so only a holder of the key learns that the video is being
        // processed. It comes before the file is looked up, so no movie is served while its merge
        // is still waiting or under way.
        if (b.library.isMerging(video->id)) return Answer::failure("The video is still being processed.", 409, 409);
        const auto movie = b.media ? b.media->fileOf(*video) : std::nullopt;
        if (!movie) return missing;
        Answer answer;
        answer.file = *movie;
        answer.contentType = "video/mp4";
        return answer;
    };
    backend.addRoute("GET", "/video/([0-9]+)(/play\\.mp4)?", playMovie);
    // In all three movie patterns the first group is the video's id, which is what playMovie
    // reads. The background's number in the path is not looked at, so each of these addresses
    // plays the same movie.
    backend.addRoute("GET", "/video/([0-9]+)/(virtual/[0-9]+|source)\\.mp4", playMovie);
    // The clips of the shared media library (the pictures are answered above).
    backend.addRoute("GET", "/media/([0-9]+)\\.mp4", [](Backend& b, const Call& call) {
        // The id goes to libraryClip, and -1 stands for one that cannot be read. No user or key is
        // checked, because the media library is shared by all.
        const auto movie = b.media ? b.media->libraryClip(captured(call, 1).value_or(-1)) : std::nullopt;
        if (!movie) return Answer::failure("Video not found.", 404, 404);
        Answer answer;
        answer.file = *movie;
        answer.contentType = "video/mp4";
        return answer;
    });
    // The templates' own clip (the locked closing shot): a short movie made once.
    backend.addRoute("GET", "/media/preset/closing\\.mp4", [](Backend& b, const Call&) {
        const auto movie = b.media ? b.media->presetClip() : std::nullopt;
        if (!movie) return Answer::failure("Video not found.", 404, 404);
        Answer answer;
        answer.file = *movie;
        answer.contentType = "video/mp4";
        return answer;
    });
    backend.addRoute("GET", "/preview/([0-9]+)\\.mp4", playMovie);

    backend.addRoute("POST", "/app/mobile/mail/send", [](Backend& b, const Call& call) {
        if (!b.authenticated(call)) return unauthorised();
        // The fields are tested in this order and the first empty one is named in the answer, so a
        // request lacking both subject and content hears of the subject only.
        for (const char* key : {"to_mails", "subject", "content", "assets"}) {
            if (call.param(key).empty()) return Answer::failure(std::string("Missing ") + key + ".", 422);
        }
        // Like the real service, an address without a name and a domain is refused.
        std::stringstream recipients(call.param("to_mails"));
        // Only the first '@' is looked at, and it needs at least one character on each side. In
        // "a@b,c@" the first address passes; in the second '@' is at 1 and the size is 2, so it is
        // refused. One bad address refuses the whole request.
        for (std::string address; std::getline(recipients, address, ',');) {
            const auto at = address.find('@');
            if (at == std::string::npos || at == 0 || at + 1 == address.size()) {
                return Answer::failure("Invalid email address: " + address + ".", 422);
            }
        }
        // The request is only checked and answered; no mail is sent from here and nothing is kept.
        return Answer::json({{"status", true}, {"message", "Mail sent."}});
    });

    backend.addRoute("GET", "/video_category", [](Backend& b, const Call& call) {
        if (!b.authenticated(call)) return unauthorised();
        nlohmann::json categories = nlohmann::json::array();
        for (const auto& category : b.library.categories()) {
            categories.push_back({{"id", category.id}, {"name", category.name}});
        }
        return Answer::json({{"status", true}, {"categories", categories}});
    });

    backend.addRoute("GET", "/user/get_email_settings", [](Backend& b, const Call& call) {
        if (!b.authenticated(call)) return unauthorised();
        // A fixed answer, the same for every user: the e-mail settings always count as set.
        return Answer::json({{"status", true}, {"is_email_set", 1}});
    });

    backend.addRoute("POST", "/video/virtualbg/apply",
                     [](Backend& b, const Call& call) { return virtualBackground(b, call, true); });
    backend.addRoute("POST", "/video/virtualbg/revert",
                     [](Backend& b, const Call& call) { return virtualBackground(b, call, false); });

    // The background search asks with neither e-mail nor token.
    backend.addRoute("POST", "/video/0/1/search_videos", [](Backend& b, const Call& call) {
        const auto category = number(call, "cat_id").value_or(0);
        nlohmann::json items = nlohmann::json::array();
        // Answers all matches at once, without an offset, in a shorter record than mediaJSON
        // gives. Category 0, also used when cat_id is missing, searches the whole library.
        for (const auto& item : mediaItems(b.library, category, false, false, call.param("search_token"))) {
            items.push_back({{"id", item.id},
                             {"title", item.title},
                             {"thumb", b.baseURL + "media/" + std::to_string(item.id) + ".jpg"},
                             {"num_played", item.numPlayed},
                             {"is_image", item.isImage}});
        }
        std::string name;
        for (const auto& entry : b.library.categories()) {
            // The name stays empty for category 0 or an unknown one, as no entry has that id.
            // Category 2 gives "Office".
            if (entry.id == category) name = entry.name;
        }
        return Answer::json({{"libraries", items}, {"category_name", name}});
    });
}

} // namespace ov::localbackend
