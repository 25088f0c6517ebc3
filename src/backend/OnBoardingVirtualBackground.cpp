// The virtual-background requests of the account's request manager.
#include "backend/JSONDecoding.h"
#include "backend/OnBoardingRequestManager.h"

namespace ov {

namespace {

// These paths are the background service's own, outside the API path table.
constexpr const char* applyPath = "video/virtualbg/apply";
constexpr const char* revertPath = "video/virtualbg/revert";
constexpr const char* searchPath = "video/0/1/search_videos";

// "email" and "auth_token" by the default parameters' rule (the user's, else the keychain's,
// else ""), without "device".
Dictionary credentialsQuery() {
    // Built at each call, so a token renewed since the last request is picked up. The token
    // changes its key on the way, from "authentication_token" to "auth_token", and a missing entry
    // becomes "".
    const Dictionary defaults = NetworkRequestManager::defaultParameters();
    return {{"email", defaults.value("email", std::string())},
            {"auth_token", defaults.value("authentication_token", std::string())}};
}

// Only a successful answer reaches the decoder. `what` names the answer for the decoder and is
// captured as a bare pointer, so callers pass string literals, which outlive any callback.
template <typename T> Response<T> decodeAnswer(const Response<Dictionary>& response, const char* what) {
    return response.mapSuccess<T>(
        [what](const Dictionary& answer) { return JSONDecoding::decodeResult<T>(answer, what); });
}

} // namespace

// Differs from the revert only in its path; both share the sending and the decoding.
void OnBoardingRequestManager::applyVirtualBackground(std::int64_t assetID, std::int64_t videoID,
                                                      VirtualBackgroundCompletion completion) {
    sendVirtualBackground(applyPath, assetID, videoID, std::move(completion));
}

void OnBoardingRequestManager::revertVirtualBackground(std::int64_t assetID, std::int64_t videoID,
                                                       VirtualBackgroundCompletion completion) {
    sendVirtualBackground(revertPath, assetID, videoID, std::move(completion));
}

// The credentials and the ids travel apart: the former as parameters, the latter as the JSON body.
// JSON keys are case-sensitive, so the differing spellings "assetId" and "videoid" must stay as
// they are.
void OnBoardingRequestManager::sendVirtualBackground(const char* path, std::int64_t assetID, std::int64_t videoID,
                                                     VirtualBackgroundCompletion completion) {
    request(path, RequestMethod::POST, credentialsQuery(), {{"assetId", assetID}, {"videoid", videoID}},
            RequestEncoding::json(), false, [completion = std::move(completion)](Response<Dictionary> response) {
                completion(handleVirtualBackgroundResponse(response));
            });
}

void OnBoardingRequestManager::searchVirtualBackgrounds(std::int64_t categoryID, const std::string& searchText,
                                                        VirtualBackgroundSearchCompletion completion) {
    // The search values are form parameters and the body object stays empty, unlike apply and
    // revert. An empty search text is sent as it is.
    request(searchPath, RequestMethod::POST, {{"cat_id", categoryID}, {"search_token", searchText}},
            Dictionary::object(), RequestEncoding::form(), false,
            [completion = std::move(completion)](Response<Dictionary> response) {
                completion(handleVirtualBackgroundSearchResponse(response));
            });
}

// Static and free of request state, so it can be run on a ready-made response.
Response<VBGsetupModel> OnBoardingRequestManager::handleVirtualBackgroundResponse(
    const Response<Dictionary>& response) {
    return decodeAnswer<VBGsetupModel>(response, "a virtual-background answer");
}

Response<VBGSearch> OnBoardingRequestManager::handleVirtualBackgroundSearchResponse(
    const Response<Dictionary>& response) {
    return decodeAnswer<VBGSearch>(response, "a virtual-background search");
}

} // namespace ov
