#pragma once

#include "backend/OnBoardingRequestManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ov {

// The background search sheet without a window: a committed text of more than 3 characters
// searches the category's backgrounds (POST "video/0/1/search_videos"); each reply replaces the
// last. A pick is handed back, never applied here: the picker applies it once.
class VBGSearchModel {
public:
    static constexpr int minimumCharacters = 4;

    explicit VBGSearchModel(std::int64_t categoryId);

    const std::int64_t categoryId;
    // The last reply (none before the first).
    const std::optional<VBGSearch>& VBGArrayList() const { return reply_; }
    int count() const;
    // The reply's list came back empty ("No Data"); a reply without a list shows an empty grid.
    bool showsNoData() const;
    const LibrariesArray* item(int index) const;

    enum class Commit { tooShort, sent };
    // A text of 3 characters or fewer sends nothing. A newer search replaces one in flight.
    Commit commitText(const std::string& text);
    bool isSearching() const { return isSearching_; }
    // Every reply that arrives; a failed or undecodable one leaves the last reply as it was.
    std::function<void()> onResults;

private:
    std::unique_ptr<OnBoardingRequestManager> requests_;
    std::optional<VBGSearch> reply_;
    bool isSearching_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace ov
