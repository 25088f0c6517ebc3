// The teleprompter scripts of each user under "video_scripts": list, create, edit and delete.
// Every route needs the user's e-mail and token; a user sees and changes only their own scripts.
#include "Backend.h"

#include <algorithm>

namespace ov::localbackend {

namespace {

// Serves both for an unknown id and for another user's script, since the routes search only the
// caller's own list.
Answer noSuchScript() { return Answer::failure("Script not found.", 404); }

// Copies the fields the request sends onto the script.
void applyFields(nlohmann::json& script, const Call& call) {
    // A field that is absent keeps its old value, while one sent empty overwrites it, so an edit
    // can clear the title.
    if (call.params.contains("title")) script["title"] = call.param("title");
    if (call.params.contains("script_text")) script["script_text"] = call.param("script_text");
    // Stays as it was when wholeNumber gives no value, so text that is not a number cannot replace
    // the stored kind.
    if (auto kind = wholeNumber(call.param("visibility_type"))) script["visibility_type"] = *kind;
}

// The result points into the vector, so it holds only until a script is added or erased; null
// means no match. Each script must have an "id", because operator[] on a const JSON object does
// not add a missing key.
nlohmann::json* scriptOf(std::vector<nlohmann::json>& scripts, long long id) {
    const auto found =
        std::find_if(scripts.begin(), scripts.end(), [id](const nlohmann::json& s) { return s["id"] == id; });
    return found == scripts.end() ? nullptr : &*found;
}

} // namespace

void addScriptRoutes(Backend& backend) {
    backend.addRoute("GET", "/video_scripts", [](Backend& b, const Call& call) {
        Account* account = b.caller(call);
        if (!account) return Answer::unauthorised();
        nlohmann::json list = nlohmann::json::array();
        // A user without scripts gets an empty list here, so the answer is an empty array and not
        // a failure.
        for (const auto& script : b.teleprompterScripts[account->email]) list.push_back(script);
        return Answer::json({{"status", true}, {"all_scripts", list}});
    });

    backend.addRoute("POST", "/video_scripts", [](Backend& b, const Call& call) {
        Account* account = b.authenticated(call);
        if (!account) return Answer::unauthorised();
        // Checked before an id is taken, so a refused request uses up no number.
        if (call.param("title").empty() && call.param("script_text").empty()) {
            return Answer::failure("A script needs a title or a text.", 422);
        }
        // The defaults go in first so that applyFields can replace them: a request without
        // "visibility_type" keeps 1.
        nlohmann::json script = {{"id", b.nextScriptID++}, {"visibility_type", 1}};
        applyFields(script, call);
        b.teleprompterScripts[account->email].push_back(script);
        return Answer::json({{"status", true}, {"script", script}});
    });

    backend.addRoute("PUT", "/video_scripts/([0-9]+)", [](Backend& b, const Call& call) {
        Account* account = b.authenticated(call);
        if (!account) return Answer::unauthorised();
        nlohmann::json* script =
            scriptOf(b.teleprompterScripts[account->email], wholeNumber((*call.match)[1].str()).value_or(-1));
        if (!script) return noSuchScript();
        // Edits the stored script in place through the pointer, so the answer shows it as it now
        // stands.
        applyFields(*script, call);
        return Answer::json({{"status", true}, {"script", *script}});
    });

    backend.addRoute("DELETE", "/video_scripts/([0-9]+)", [](Backend& b, const Call& call) {
        Account* account = b.authenticated(call);
        if (!account) return Answer::unauthorised();
        auto& scripts = b.teleprompterScripts[account->email];
        const long long id = wholeNumber((*call.match)[1].str()).value_or(-1);
        // Looked up first because erase_if removes nothing without complaint, and an unknown id
        // has to answer 404.
        if (!scriptOf(scripts, id)) return noSuchScript();
        std::erase_if(scripts, [id](const nlohmann::json& s) { return s["id"] == id; });
        return Answer::json({{"status", true}});
    });
}

} // namespace ov::localbackend
