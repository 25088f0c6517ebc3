#pragma once

#include "backend/TeleprompterRequestManager.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// The teleprompter script list without a window: the user's scripts as last fetched, the form
// that adds or edits one, and the delete. Every request goes through its own request manager;
// answers arrive on the main thread.
class TPScriptsListViewModel {
public:
    // What a Save did.
    enum class SaveOutcome {
        refused, // a field is empty: "Please fill all the fields"
        sent,
    };

    TPScriptsListViewModel();

    // --- The list
    std::vector<TPScript> allScripts;
    bool isLoading = false;
    // Called with each list that arrives (after `allScripts` holds it), or with the error of a
    // fetch that failed (the last list stays).
    std::function<void()> onScripts;
    std::function<void(const OVError&)> onError;
    void fetchScripts();

    // --- The form
    bool isCreatingScript = false;
    // The script being saved: at start without id, title or content, visibility 1.
    TPScript script;
    void beginAdding();
    // Takes the id of the row's script (nothing else of it): the form shows its texts.
    void beginEditing(std::size_t row);
    // The title and text the form starts with.
    std::string formTitle() const { return formTitle_; }
    std::string formText() const { return formText_; }
    // Saves the typed texts as the script (always with visibility 1). Empty texts are refused;
    // texts of spaces pass. `done` gets the answer of the create or edit request.
    SaveOutcome save(const std::string& title, const std::string& text,
                     std::function<void(const Response<bool>&)> done);

    // --- Delete
    // The id of the row's script, read when the user clicks (the list may change while the
    // confirmation is open).
    std::optional<std::int64_t> idOfRow(std::size_t row) const;
    // Deletes the script with that id; without an id nothing is sent and `done` gets the
    // "something went wrong" error.
    void deleteScript(std::optional<std::int64_t> id, std::function<void(const Response<bool>&)> done);

    TeleprompterRequestManager& requestManager();

private:
    std::unique_ptr<TeleprompterRequestManager> listRequests_;
    std::unique_ptr<TeleprompterRequestManager> scriptRequests_;
    std::string formTitle_;
    std::string formText_;
};

} // namespace ov
