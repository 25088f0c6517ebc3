/*
 * Sends the video library's requests and turns their answers into typed results. Each request
 * method picks a path, a query and a body, then hands `request` a completion made by `deliver`,
 * which passes the response through a static reader before the caller sees it. The readers need no
 * instance and can be used alone, as the teleprompter requests do with `handleStatusResponse`. One
 * piece of state is shared across instances: the default category id, which a masked-images answer
 * sets and `defaultCategoryID` returns.
 */
#include "backend/VideoLibraryRequestManager.h"

#include "Tessakit/StringHelpers.h"
#include "backend/APIPath.h"
#include "backend/RecordReading.h"

#include <mutex>

namespace ov {

using namespace RecordReading;

namespace {

// Lock `mutex` around every use of `id`; the reader that writes it and the callers that ask for it
// may be on different threads.
struct DefaultCategory {
    std::mutex mutex;
    std::string id;
};

// Created on first use. The language makes that creation thread-safe, but not later access to the
// id, hence the mutex inside.
DefaultCategory& defaultCategory() {
    static DefaultCategory category;
    return category;
}

// Joins a reader to the caller's completion. Both are held by value, because the returned function
// runs after the request method has returned.
template <typename T, typename Reader> auto deliver(Reader reader, std::function<void(Response<T>)> completion) {
    return
        [reader, completion = std::move(completion)](Response<Dictionary> response) { completion(reader(response)); };
}

std::string joined(const std::vector<std::string>& texts, const std::string& separator) {
    std::string out;
    for (const auto& text : texts) {
        // The separator goes in only once there is text before it: "a" and "b" give "a,b", and an
        // empty list gives empty text.
        if (!out.empty()) out += separator;
        out += text;
    }
    return out;
}

} // namespace

// Everything is sent in the query and the form body stays empty, although the method is POST.
void VideoLibraryRequestManager::searchVideos(std::int64_t from, std::int64_t type, const std::string& searchText,
                                              std::optional<std::int64_t> categoryID, bool isPicker, bool isImage,
                                              VideosCompletion completion) {
    Dictionary query = defaultParameters();
    query["search_token"] = searchText;
    query["from"] = from;
    query["type"] = type;
    // The all-videos category (id 0) is no category.
    if (categoryID && *categoryID != 0) query["cat_id"] = *categoryID;
    // A picker shows one kind at a time, so the two flags are opposites: with `isImage` true,
    // images are fetched and videos are not. Outside a picker neither key is sent and `isImage`
    // has no effect.
    if (isPicker) {
        query["fetch_images"] = isImage;
        query["fetch_videos"] = !isImage;
    }
    request(rawValue(APIPath::searchVideos), RequestMethod::POST, query, Dictionary::object(), RequestEncoding::form(),
            false, deliver<std::vector<Video>>(&parseLibraryVideos, std::move(completion)));
}

// Chooses among three requests: a page of the library outside a picker, the picker's filtered
// list, or the masked images. `isImage` and `isVideo` matter only for the filtered list, and the
// masked-images request uses neither the category nor the offset.
void VideoLibraryRequestManager::fetchLibraryMedia(std::optional<std::int64_t> categoryID, std::int64_t offset,
                                                   bool isPicker, bool isImage, bool masked, bool isVideo,
                                                   VideosCompletion completion) {
    Dictionary query = defaultParameters();
    std::string path;
    RequestMethod method = RequestMethod::GET;
    if (!isPicker) {
        // Category 12 at offset 20 fills the category path with "12" and "20"; category 0 or none
        // uses the all-videos path with the offset alone.
        path = categoryID && *categoryID != 0
                   ? formatPath(APIPath::categoryVideos, {std::to_string(*categoryID), std::to_string(offset)})
                   : formatPath(APIPath::allVideosPage, offset);
    } else if (!masked) {
        path = rawValue(APIPath::allVideos);
        // Here the all-videos category is sent as an explicit 0, whereas `searchVideos` leaves the
        // key out.
        query["categoryId"] = categoryID.value_or(0);
        query["fetch_images"] = isImage;
        query["fetch_videos"] = isVideo;
        query["offset"] = offset;
    } else {
        path = rawValue(APIPath::maskedImages);
        method = RequestMethod::POST;
        // This is the four-letter text, not a JSON null.
        query["asset_id"] = "null";
        query["auth_token"] = query["authentication_token"];
    }
    const bool maskedRule = masked;
    // The reading rule follows `masked` alone, whichever path was chosen above. It is captured by
    // value because the answer arrives later.
    request(path, method, query, Dictionary::object(), RequestEncoding::form(), false,
            deliver<std::vector<Video>>(
                [maskedRule](const Response<Dictionary>& response) { return parseLibraries(response, maskedRule); },
                std::move(completion)));
}

void VideoLibraryRequestManager::fetchVideoPreview(const std::string& assetID, PreviewCompletion completion) {
    Dictionary query = defaultParameters();
    query["from_quick_record"] = true;
    request(formatPath(APIPath::videoPreview, assetID), RequestMethod::GET, query, Dictionary::object(),
            RequestEncoding::form(), false, deliver<VideoPreview>(&handlePreviewResponse, std::move(completion)));
}

void VideoLibraryRequestManager::setPageForAsset(std::uint32_t pageID, std::int64_t assetID,
                                                 AddressCompletion completion) {
    // No query at all: the asset and the page name what changes.
    const Dictionary body = {{"asset_id", assetID}, {"page_id", pageID}};
    request(rawValue(APIPath::setPageForAsset), RequestMethod::POST, Dictionary::object(), body,
            RequestEncoding::form(), false, deliver<std::string>(&handleSetPageResponse, std::move(completion)));
}

void VideoLibraryRequestManager::sendMail(const std::vector<std::string>& recipients, const std::string& subject,
                                          const std::string& textBeforeThumbnail, const std::string& textAfterThumbnail,
                                          const std::string& assetID, const std::optional<std::string>& customAsset,
                                          FlagCompletion completion) {
    // The content and "merge_field_infos" must name the same placeholder: for asset 42 both carry
    // "${asset-42}". Keep the two in step when changing either.
    Dictionary body = {
        {"referer", "ov-mobile-app"},
        {"context", "sales"},
        {"add_to_contacts", true},
        {"subject", subject},
        {"to_mails", joined(recipients, ",")},
        {"assets", assetID},
        {"content", mailContent(textBeforeThumbnail, assetID, textAfterThumbnail)},
        {"merge_field_infos", "${asset-" + assetID + "}"},
    };
    // The key is left out altogether when there is no custom asset.
    if (customAsset) body["customAsset"] = *customAsset;
    request(rawValue(APIPath::sendMail), RequestMethod::POST, defaultParameters(), body, RequestEncoding::form(), false,
            deliver<bool>(&handleSendMailResponse, std::move(completion)));
}

void VideoLibraryRequestManager::fetchEmailSettings(FlagCompletion completion) {
    request(rawValue(APIPath::emailSettings), RequestMethod::GET, defaultParameters(), Dictionary::object(),
            RequestEncoding::form(), false, deliver<bool>(&handleEmailSettingsResponse, std::move(completion)));
}

void VideoLibraryRequestManager::updateTitle(const std::string& title, const std::string& assetID,
                                             FlagCompletion completion) {
    // The title travels as a JSON body, unlike the form bodies of the other requests here.
    request(formatPath(APIPath::videoTitle, assetID), RequestMethod::PUT, Dictionary::object(), {{"title", title}},
            RequestEncoding::json(), false, deliver<bool>(&handleTitleResponse, std::move(completion)));
}

// `assetIDs` is one text that is sent as it stands; nothing here splits or checks it.
void VideoLibraryRequestManager::deleteVideos(const std::string& assetIDs, FlagCompletion completion) {
    request(rawValue(APIPath::destroyVideo), RequestMethod::POST, Dictionary::object(), {{"asset_ids", assetIDs}},
            RequestEncoding::form(), false, deliver<bool>(&handleStatusResponse, std::move(completion)));
}

std::string VideoLibraryRequestManager::mailContent(const std::string& textBeforeThumbnail, const std::string& assetID,
                                                    const std::string& textAfterThumbnail) {
    // The caller's texts are escaped before the markup is added around them, so typed tags show as
    // text while the div and span stay markup.
    std::string content = "<div>" + Tessakit::htmlEscaped(textBeforeThumbnail) +
                          "</div> <div><span class='ov-merge-field'>${asset-" + Tessakit::htmlEscaped(assetID) +
                          "}</span></div> " + Tessakit::htmlEscaped(textAfterThumbnail);
    std::string out;
    out.reserve(content.size());
    // Line breaks are replaced after escaping; done earlier, the "<br>" itself would be escaped.
    // "a\nb" becomes "a<br>b", so the result can outgrow the reserved size, which merely saves
    // reallocations.
    for (char c : content) {
        if (c == '\n') {
            out += "<br>";
        } else {
            out += c;
        }
    }
    return out;
}

Response<std::vector<Category>> VideoLibraryRequestManager::parseCategories(const Response<Dictionary>& response) {
    return response.mapSuccess<std::vector<Category>>([](const Dictionary& answer) {
        auto categories = readRecords<Category>(answer, "categories");
        return categories ? Result<std::vector<Category>>::success(std::move(*categories))
                          : Result<std::vector<Category>>::failure(OVError::dataError());
    });
}

// Serves both the search and the unmasked library lists. An unreadable "libraries" is a data
// error, not an empty list.
Response<std::vector<Video>> VideoLibraryRequestManager::parseLibraryVideos(const Response<Dictionary>& response) {
    return response.mapSuccess<std::vector<Video>>([](const Dictionary& answer) {
        auto videos = readRecords<Video>(answer, "libraries");
        return videos ? Result<std::vector<Video>>::success(std::move(*videos))
                      : Result<std::vector<Video>>::failure(OVError::dataError());
    });
}

// Unmasked answers hold the videos at the top level; masked ones hold them one level down, inside
// "assets", and may name the default category.
Response<std::vector<Video>> VideoLibraryRequestManager::parseLibraries(const Response<Dictionary>& response,
                                                                        bool masked) {
    if (!masked) return parseLibraryVideos(response);
    return response.mapSuccess<std::vector<Video>>([](const Dictionary& answer) {
        // The id is stored before "assets" is checked, so it is kept even when this answer then
        // fails. An answer without an id leaves the earlier one in place.
        if (auto id = read<std::int64_t>(answer, "default_category_id")) {
            auto& category = defaultCategory();
            std::lock_guard lock(category.mutex);
            category.id = std::to_string(*id);
        }
        auto assets = readRecord<Video>(answer, "assets");
        if (!assets) return Result<std::vector<Video>>::failure(OVError::dataError());
        // Here an "assets" object without "libraries" succeeds with an empty list, unlike the
        // unmasked rule.
        return Result<std::vector<Video>>::success(assets->libraries.value_or(std::vector<Video>{}));
    });
}

Response<VideoPreview> VideoLibraryRequestManager::handlePreviewResponse(const Response<Dictionary>& response) {
    return response.mapSuccess<VideoPreview>([](const Dictionary& answer) {
        // A false status becomes an error here, whereas `handleStatusResponse` delivers it as a
        // successful false.
        if (!readFlag(answer, "status")) {
            return Result<VideoPreview>::failure(OVError::somethingWentWrong());
        }
        return Result<VideoPreview>::success(VideoPreview::fromJSON(answer));
    });
}

Response<std::string> VideoLibraryRequestManager::handleSetPageResponse(const Response<Dictionary>& response) {
    return response.mapSuccess<std::string>([](const Dictionary& answer) {
        // The new page's address is the result itself, so an answer without a readable one counts
        // as a data error.
        auto address = readAddress(answer, "new_selected_page_url");
        return address ? Result<std::string>::success(std::move(*address))
                       : Result<std::string>::failure(OVError::dataError());
    });
}

Response<bool> VideoLibraryRequestManager::handleEmailSettingsResponse(const Response<Dictionary>& response) {
    return response.mapSuccess<bool>([](const Dictionary& answer) {
        // Compares an optional with 1: a missing or unreadable value equals no number and so gives
        // false, not an error.
        return Result<bool>::success(read<std::int64_t>(answer, "is_email_set") == 1);
    });
}

Response<bool> VideoLibraryRequestManager::handleSendMailResponse(const Response<Dictionary>& response) {
    // The answer's content is ignored; a successful response is itself the confirmation.
    return response.mapSuccess<bool>([](const Dictionary&) { return Result<bool>::success(true); });
}

Response<bool> VideoLibraryRequestManager::handleTitleResponse(const Response<Dictionary>& response) {
    return response.mapSuccess<bool>([](const Dictionary& answer) {
        // The match is exact, so any other message, or none, gives a successful response holding
        // false.
        return Result<bool>::success(read<std::string>(answer, "message") == "success");
    });
}

Response<bool> VideoLibraryRequestManager::handleStatusResponse(const Response<Dictionary>& response) {
    return response.mapSuccess<bool>(
        [](const Dictionary& answer) { return Result<bool>::success(readFlag(answer, "status")); });
}

// Returns a copy made under the lock. The text is empty until a masked-images answer has named a
// category, and again after `forgetDefaultCategory`.
std::string VideoLibraryRequestManager::defaultCategoryID() {
    auto& category = defaultCategory();
    std::lock_guard lock(category.mutex);
    return category.id;
}

void VideoLibraryRequestManager::forgetDefaultCategory() {
    auto& category = defaultCategory();
    std::lock_guard lock(category.mutex);
    category.id.clear();
}

} // namespace ov
