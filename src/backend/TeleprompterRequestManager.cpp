/*
 * Lists, creates, edits and deletes teleprompter scripts over the inherited `request`. Create and
 * edit share one form builder, and the three changing calls share one way of turning the answer
 * into a flag. The list goes through `parseScripts` instead, which yields records or a data error.
 */
#include "backend/TeleprompterRequestManager.h"

#include "backend/APIPath.h"
#include "backend/RecordReading.h"
#include "backend/VideoLibraryRequestManager.h"

namespace ov {

namespace {

// Adapts a flag completion to the dictionary completion `request` takes, reusing the video
// library's reading of "status". A refusal can therefore arrive as a successful response holding
// false, so callers must check the value as well as the error.
NetworkRequestManager::Completion statusOf(TeleprompterRequestManager::FlagCompletion completion) {
    return [completion = std::move(completion)](Response<Dictionary> response) {
        completion(VideoLibraryRequestManager::handleStatusResponse(response));
    };
}

} // namespace

void TeleprompterRequestManager::fetchScripts(ScriptsCompletion completion) {
    // The list carries no parameters at all.
    request(rawValue(APIPath::videoScripts), RequestMethod::GET, Dictionary::object(), Dictionary::object(),
            RequestEncoding::form(), false, [completion = std::move(completion)](Response<Dictionary> response) {
                completion(parseScripts(response));
            });
}

void TeleprompterRequestManager::createScript(const TPScript& script, FlagCompletion completion) {
    request(rawValue(APIPath::videoScripts), RequestMethod::POST, defaultParameters(), scriptForm(script),
            RequestEncoding::form(), false, statusOf(std::move(completion)));
}

void TeleprompterRequestManager::updateScript(const TPScript& script, FlagCompletion completion) {
    // The id is part of the path, so without one there is no address to send to. The completion
    // then runs before this method returns, unlike an answer from the network.
    if (!script.id) {
        completion(Response<bool>{Result<bool>::failure(OVError::somethingWentWrong()), std::nullopt,
                                  Dictionary::object(), std::nullopt});
        return;
    }
    request(formatPath(APIPath::videoScript, *script.id), RequestMethod::PUT, defaultParameters(), scriptForm(script),
            RequestEncoding::form(), false, statusOf(std::move(completion)));
}

void TeleprompterRequestManager::deleteScript(std::int64_t id, FlagCompletion completion) {
    request(formatPath(APIPath::videoScript, id), RequestMethod::DELETE, defaultParameters(), Dictionary::object(),
            RequestEncoding::form(), false, statusOf(std::move(completion)));
}

// A missing title leaves its key out, while an empty title is still sent as empty text.
Dictionary TeleprompterRequestManager::scriptForm(const TPScript& script) {
    Dictionary form = Dictionary::object();
    if (script.title) form["title"] = *script.title;
    if (script.content) form["script_text"] = *script.content;
    form["visibility_type"] = script.visibilityType;
    return form;
}

Response<std::vector<TPScript>> TeleprompterRequestManager::parseScripts(const Response<Dictionary>& response) {
    return response.mapSuccess<std::vector<TPScript>>([](const Dictionary& answer) {
        auto scripts = RecordReading::readRecords<TPScript>(answer, "all_scripts");
        // A list that cannot be read is a failure, so callers can tell it from a user who has no
        // scripts.
        return scripts ? Result<std::vector<TPScript>>::success(std::move(*scripts))
                       : Result<std::vector<TPScript>>::failure(OVError::dataError());
    });
}

} // namespace ov
