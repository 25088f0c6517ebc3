/*
 * Keeps the script list, the form's starting texts and the script being saved, and sends the
 * requests for them. beginAdding or beginEditing must come before save, since they set the mode
 * and the id that decide between a create and an update. The list changes when a fetch succeeds
 * and at no other time, so after a save or delete the caller has to fetch again.
 */
#include "pickers/TPScriptsListViewModel.h"

namespace ov {

TPScriptsListViewModel::TPScriptsListViewModel()
    : listRequests_(std::make_unique<TeleprompterRequestManager>()),
      scriptRequests_(std::make_unique<TeleprompterRequestManager>()) {}

TeleprompterRequestManager& TPScriptsListViewModel::requestManager() { return *listRequests_; }

void TPScriptsListViewModel::fetchScripts() {
    isLoading = true;
    listRequests_->fetchScripts([this](Response<std::vector<TPScript>> response) {
        // Cleared before the callbacks run, so they already see the fetch as finished and may
        // start another.
        isLoading = false;
        if (const auto* error = response.result.error()) {
            if (onError) onError(*error);
            return;
        }
        allScripts = *response.result.value();
        if (onScripts) onScripts();
    });
}

void TPScriptsListViewModel::beginAdding() {
    isCreatingScript = true;
    script = TPScript{};
    formTitle_.clear();
    formText_.clear();
}

// Starts from a blank script, so a row past the end leaves no id from the last edit behind.
void TPScriptsListViewModel::beginEditing(std::size_t row) {
    isCreatingScript = false;
    script = TPScript{};
    formTitle_.clear();
    formText_.clear();
    if (row < allScripts.size()) {
        const auto& chosen = allScripts[row];
        script.id = chosen.id;
        formTitle_ = chosen.title.value_or("");
        formText_ = chosen.content.value_or("");
    }
}

TPScriptsListViewModel::SaveOutcome TPScriptsListViewModel::save(const std::string& title, const std::string& text,
                                                                 std::function<void(const Response<bool>&)> done) {
    // Filled in before the check, so a refused save changes them too. The id and the mode are
    // untouched, and the next try continues the same add or edit.
    script.title = title;
    script.content = text;
    script.visibilityType = 1;
    if (title.empty() || text.empty()) {
        return SaveOutcome::refused;
    }
    auto answer = [done = std::move(done)](Response<bool> response) { done(response); };
    if (isCreatingScript) {
        scriptRequests_->createScript(script, std::move(answer));
    } else {
        scriptRequests_->updateScript(script, std::move(answer));
    }
    return SaveOutcome::sent;
}

std::optional<std::int64_t> TPScriptsListViewModel::idOfRow(std::size_t row) const {
    // Empty both for a row past the end and for a script that has no id.
    return row < allScripts.size() ? allScripts[row].id : std::nullopt;
}

void TPScriptsListViewModel::deleteScript(std::optional<std::int64_t> id,
                                          std::function<void(const Response<bool>&)> done) {
    if (!id) {
        // The failure is delivered before this method returns, so callers must be ready for `done`
        // to run inside the call.
        done(Response<bool>{Result<bool>::failure(OVError::somethingWentWrong()), std::nullopt, Dictionary::object(),
                            std::nullopt});
        return;
    }
    scriptRequests_->deleteScript(*id, [done = std::move(done)](Response<bool> response) { done(response); });
}

} // namespace ov
