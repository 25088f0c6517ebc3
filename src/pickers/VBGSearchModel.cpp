/*
 * Keeps the last successful search reply and answers the grid from it: commitText sends the
 * search, the answer replaces reply_, and onResults tells the owner to read count, item and
 * showsNoData again.
 */
#include "pickers/VBGSearchModel.h"

#include <QList>
#include <QString>

namespace ov {

VBGSearchModel::VBGSearchModel(std::int64_t category)
    : categoryId(category), requests_(std::make_unique<OnBoardingRequestManager>()) {}

int VBGSearchModel::count() const {
    return reply_ && reply_->libraries ? static_cast<int>(reply_->libraries->size()) : 0;
}

bool VBGSearchModel::showsNoData() const { return reply_ && reply_->libraries && reply_->libraries->empty(); }

// The pointer leads into reply_, so it holds only until the next successful reply replaces that
// list.
const LibrariesArray* VBGSearchModel::item(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return &(*reply_->libraries)[static_cast<std::size_t>(index)];
}

// A short text returns before the cancel, so a search in flight goes on.
VBGSearchModel::Commit VBGSearchModel::commitText(const std::string& text) {
    // Characters, not bytes: "café" is four.
    if (QString::fromStdString(text).toUcs4().size() < minimumCharacters) return Commit::tooShort;
    requests_->cancelAllRequests();
    isSearching_ = true;
    std::weak_ptr<bool> alive = alive_;
    requests_->searchVirtualBackgrounds(categoryId, text, [this, alive](Response<VBGSearch> response) {
        if (alive.expired()) return;
        isSearching_ = false;
        if (const auto* reply = response.result.value()) reply_ = *reply;
        if (onResults) onResults();
    });
    return Commit::sent;
}

} // namespace ov
