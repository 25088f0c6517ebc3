#pragma once

#include "backend/NetworkRequestManager.h"
#include "backend/TPScript.h"

#include <functional>
#include <vector>

namespace ov {

// The teleprompter scripts the back end keeps for the user under "video_scripts": list, create,
// edit and delete. Every request carries the user's credentials (the default parameters) in its
// query; create and edit send the script as a form body. Completions run on the main thread.
class TeleprompterRequestManager : public NetworkRequestManager {
public:
    using ScriptsCompletion = std::function<void(Response<std::vector<TPScript>>)>;
    using FlagCompletion = std::function<void(Response<bool>)>;

    // GET "video_scripts".
    void fetchScripts(ScriptsCompletion completion);
    // POST "video_scripts" with the script's form.
    void createScript(const TPScript& script, FlagCompletion completion);
    // PUT "video_scripts/<id>" with the script's form. A script without an id is not sent: the
    // completion gets the "something went wrong" error at once.
    void updateScript(const TPScript& script, FlagCompletion completion);
    // DELETE "video_scripts/<id>", without a body.
    void deleteScript(std::int64_t id, FlagCompletion completion);

    // The form of create and edit: "title" and "script_text" when the script has them,
    // "visibility_type" always.
    static Dictionary scriptForm(const TPScript& script);
    // The list under "all_scripts", in order; without that array, the data error.
    static Response<std::vector<TPScript>> parseScripts(const Response<Dictionary>& response);
};

} // namespace ov
