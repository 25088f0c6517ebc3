/*
 * Requests video templates, rendering, music and media imports from the back end and turns each
 * answer into a typed response. A request's callback hands the raw answer to a reader, which
 * passes a failure on first and otherwise produces records or a data error. The three imports
 * differ only in the JSON they build; they share one multipart upload. Operation status takes
 * another path: it is left to `poller_`, which therefore has to be cancelled along with the
 * ordinary requests.
 */
#include "backend/VideoTemplatesRequestManager.h"

#include "Tessakit/Mappable.h"
#include "backend/APIPath.h"
#include "backend/JSONDecoding.h"
#include "backend/JSONNumber.h"

namespace ov {

namespace {

// Changes the response's result type while carrying the error over; the readers use it both for
// errors received and for data errors of their own.
template <typename T> Response<T> failed(const Response<Dictionary>& response, OVError error) {
    return response.withResult(Result<T>::failure(std::move(error)));
}

// Decodes the array of objects at `key` as a whole list; the data error when there is none.
template <typename R>
Response<std::vector<R>> decodeList(const Response<Dictionary>& response, const char* key, const char* what) {
    using List = std::vector<R>;
    // Must come first: the value pointer is dereferenced below without a check, which is valid
    // only when there is no error.
    if (const auto* error = response.result.error()) return failed<List>(response, *error);
    const auto* answer = response.result.value();
    const auto entry = answer->find(key);
    // The tests run in order, so the entry is dereferenced only if found and walked only if it is
    // an array. An empty array passes, while a single element that is not an object, as in [{},
    // 5], rejects the whole list.
    const bool isListOfObjects =
        entry != answer->end() && entry->is_array() &&
        std::all_of(entry->begin(), entry->end(), [](const nlohmann::json& element) { return element.is_object(); });
    if (!isListOfObjects) return failed<List>(response, OVError::dataError());
    return response.withResult(JSONDecoding::decodeResult<List>(*entry, what));
}

// The JSON writer's text; a text that is not UTF-8 has its bad bytes replaced, never throws.
std::string writeJSON(const nlohmann::ordered_json& value) {
    // An indent of -1 keeps the text on one line, and `false` leaves non-ASCII letters as UTF-8
    // instead of escaping them. The ordered type keeps keys in the order written, where plain
    // `json` would sort them.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

// The poller receives this manager during construction. The base class is already complete at that
// point because bases are built before members.
VideoTemplatesRequestManager::VideoTemplatesRequestManager(std::chrono::milliseconds pollInterval,
                                                           StatusPollLimit pollLimit)
    : poller_(*this, {{"operation_type", 3}}, AWSVideoProcessingStatus::ThumbnailFallback::thumbnailLink, pollInterval,
              std::move(pollLimit)) {}

VideoTemplatesRequestManager::~VideoTemplatesRequestManager() = default;

// The base class does not know `poller_`, so an override that only called the base would leave the
// poller without a stop signal.
void VideoTemplatesRequestManager::cancelAllRequests() {
    NetworkRequestManager::cancelAllRequests();
    poller_.cancel();
}

// The callback captures only the completion, not this manager; the reader it calls needs no
// instance.
void VideoTemplatesRequestManager::fetchTemplates(Completion<std::vector<VideoTemplate>> completion) {
    request(rawValue(APIPath::videoTemplates), RequestMethod::GET, defaultParameters(), Dictionary::object(),
            RequestEncoding::form(), false, [completion = std::move(completion)](Response<Dictionary> response) {
                completion(parseTemplateCards(response));
            });
}

// The id becomes the last path segment, so template 12 is requested at the list's path followed by
// "/12".
void VideoTemplatesRequestManager::loadVideoTemplate(std::int64_t templateID, Completion<VideoTemplate> completion) {
    request(rawValue(APIPath::videoTemplates) + "/" + std::to_string(templateID), RequestMethod::GET,
            defaultParameters(), Dictionary::object(), RequestEncoding::form(), false,
            [completion = std::move(completion)](Response<Dictionary> response) {
                completion(handleVideoTemplateResponse(response));
            });
}

// Unlike the GET requests here, this one puts the default parameters in the JSON body and leaves
// the query empty.
void VideoTemplatesRequestManager::renderImmediately(std::int64_t assetID, Completion<NoValue> completion) {
    Dictionary body = defaultParameters();
    // The back end is sent a list even for one asset: id 7 is written as [7].
    body["asset_ids"] = Dictionary::array({assetID});
    request(rawValue(APIPath::renderImmediately), RequestMethod::POST, Dictionary::object(), body,
            RequestEncoding::json(), false, [completion = std::move(completion)](Response<Dictionary> response) {
                completion(handleRenderResponse(response));
            });
}

// `byAssetID` tells the poller how to take `id`. The completion moves to the poller, so no reader
// in this class sees these answers.
void VideoTemplatesRequestManager::fetchOperationStatus(const std::string& id, bool byAssetID,
                                                        Completion<AWSVideoProcessingStatus> completion) {
    poller_.start(id, byAssetID, std::move(completion));
}

void VideoTemplatesRequestManager::fetchMediaLibrary(AudioGenre genre, Completion<std::vector<Audio>> completion) {
    Dictionary query = defaultParameters();
    // Added to this call's own copy of the default parameters, so the genre does not reach other
    // requests.
    query["genre"] = genreParameter(genre);
    request(rawValue(APIPath::mediaLibrary), RequestMethod::GET, query, Dictionary::object(), RequestEncoding::form(),
            false, [completion = std::move(completion)](Response<Dictionary> response) {
                completion(handleMediaLibraryResponse(response));
            });
}

void VideoTemplatesRequestManager::importS3Media(const std::string& bucket, const std::string& key,
                                                 Completion<std::vector<Video>> completion) {
    import(s3ImportJSON(bucket, key), std::move(completion));
}

void VideoTemplatesRequestManager::importLocalFile(const std::string& fileName, std::int64_t size,
                                                   const std::string& description,
                                                   Completion<std::vector<Video>> completion) {
    import(localFileImportJSON(fileName, size, description), std::move(completion));
}

void VideoTemplatesRequestManager::importExistingMedia(std::int64_t videoID,
                                                       Completion<std::vector<Video>> completion) {
    import(existingMediaImportJSON(videoID), std::move(completion));
}

void VideoTemplatesRequestManager::import(const std::string& importJSON, Completion<std::vector<Video>> completion) {
    // One boundary serves both the body and the upload call. They must match, because a multipart
    // receiver splits the body at the boundary the request declares. Each import draws a new one.
    const std::string boundary = Boundary::random();
    uploadMultipart(rawValue(APIPath::importMediaForProductReview), RequestMethod::POST, defaultParameters(),
                    RequestEncoding::form(), std::nullopt, preparedBody(importJSON, boundary), boundary,
                    [completion = std::move(completion)](Response<Dictionary> response) {
                        completion(videoResult(response, "video"));
                    });
}

Response<std::vector<VideoTemplate>> VideoTemplatesRequestManager::parseTemplateCards(
    const Response<Dictionary>& response) {
    return decodeList<VideoTemplate>(response, "video_template_cards", "the template list");
}

Response<VideoTemplate> VideoTemplatesRequestManager::handleVideoTemplateResponse(
    const Response<Dictionary>& response) {
    if (const auto* error = response.result.error()) return failed<VideoTemplate>(response, *error);
    // The whole answer is the template (a successful answer's object is `additionalInfo`).
    return response.withResult(JSONDecoding::decodeResult<VideoTemplate>(response.additionalInfo, "a template"));
}

Response<std::vector<Audio>> VideoTemplatesRequestManager::handleMediaLibraryResponse(
    const Response<Dictionary>& response) {
    return decodeList<Audio>(response, "audio", "the music list");
}

// An answer without an error counts as success; its content is not examined.
Response<NoValue> VideoTemplatesRequestManager::handleRenderResponse(const Response<Dictionary>& response) {
    if (const auto* error = response.result.error()) return failed<NoValue>(response, *error);
    return response.withResult(Result<NoValue>::success({}));
}

Response<std::vector<Video>> VideoTemplatesRequestManager::videoResult(const Response<Dictionary>& response,
                                                                       const std::string& key) {
    using List = std::vector<Video>;
    if (const auto* error = response.result.error()) return failed<List>(response, *error);
    auto videos = Tessakit::mappableArrayAtKeyPath<Video>(*response.result.value(), key);
    // A missing result becomes a data error, so callers can tell it from a successful list with no
    // videos.
    if (!videos) return failed<List>(response, OVError::dataError());
    return response.withResult(Result<List>::success(std::move(*videos)));
}

Response<std::int64_t> VideoTemplatesRequestManager::assetID(const Response<Dictionary>& response) {
    if (const auto* error = response.result.error()) return failed<std::int64_t>(response, *error);
    const auto& answer = *response.result.value();
    const auto entry = answer.find("asset_id");
    // A missing "asset_id" and one that jsonInteger cannot read both end as no value, and so as
    // the same data error.
    const auto id = entry != answer.end() ? jsonInteger(*entry) : std::nullopt;
    if (!id) return failed<std::int64_t>(response, OVError::dataError());
    return response.withResult(Result<std::int64_t>::success(*id));
}

std::string VideoTemplatesRequestManager::s3ImportJSON(const std::string& bucket, const std::string& key) {
    // `array` makes the outer level a list, and the inner pairs, each starting with a text, form
    // one object: [{"upload_type":"s3","bucket":"b","key":"k"}].
    return writeJSON(nlohmann::ordered_json::array({{{"upload_type", "s3"}, {"bucket", bucket}, {"key", key}}}));
}

// `size` is written as a JSON number, unlike the video id of existingMediaImportJSON, which is
// sent as text.
std::string VideoTemplatesRequestManager::localFileImportJSON(const std::string& fileName, std::int64_t size,
                                                              const std::string& description) {
    // The back end has always received this text after seven spaces.
    return "       " + writeJSON(nlohmann::ordered_json::array({{{"upload_type", "local_file"},
                                                                 {"file_name", fileName},
                                                                 {"size", size},
                                                                 {"description", description}}}));
}

// Video 42 gives [{"upload_type":"existing_media","video_id":"42"}], with the id in quotes.
std::string VideoTemplatesRequestManager::existingMediaImportJSON(std::int64_t videoID) {
    return writeJSON(
        nlohmann::ordered_json::array({{{"upload_type", "existing_media"}, {"video_id", std::to_string(videoID)}}}));
}

std::string VideoTemplatesRequestManager::preparedBody(const std::string& importJSON, const std::string& boundary) {
    // One field "data" holding the JSON and a line break; the closing delimiter follows an empty line.
    MultiPartData body{boundary, {}};
    // The line break belongs to the field's value, so the receiver gets it after the JSON.
    body.appendData(importJSON + "\r\n", "data");
    auto encoded = body.encode(); // memory only: cannot fail
    // The encoded value is a handle to a readable body, hence the double dereference; it is read
    // whole into memory, and either fallback yields an empty text.
    return encoded.isSuccess() ? (*encoded.value())->readAll().value_or(std::string()) : std::string();
}

} // namespace ov
