#pragma once

#include "backend/JSONDecoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// The virtual-background library's answers, decoded strictly (backend/JSONDecoding.h); the JSON
// key of each field is its name. Every field may be absent except `num_played`.

// One item of the virtual-background library.
struct LibrariesArray {
    std::optional<std::string> thumb;    // thumbnail address
    std::int64_t num_played = 0;         // play count; 0 when not sent
    std::optional<std::string> duration; // as the back end formats it
    std::optional<bool> is_image;
    std::optional<std::int64_t> id;   // the id the item is applied with as a background
    std::optional<std::string> title; // shown as "New Recording" when absent
    std::optional<std::string> virtualsrc;
    std::optional<bool> success;
    std::optional<std::string> operationId;
    std::optional<std::int64_t> virtual_videoid;
    std::optional<std::string> thumbnail_url;
    std::optional<std::string> url;

    static LibrariesArray decode(const JSONDecoding::KeyedDecoder& decoder);
    bool operator==(const LibrariesArray&) const = default;
};

// The answer of a virtual-background search; absent and empty `libraries` are told apart.
struct VBGSearch {
    std::optional<std::vector<LibrariesArray>> libraries;
    std::optional<std::string> category_name;

    static VBGSearch decode(const JSONDecoding::KeyedDecoder& decoder);
    bool operator==(const VBGSearch&) const = default;
};

// The answer of applying or removing a virtual background.
struct VBGsetupModel {
    std::optional<bool> success;
    std::optional<std::string> msg;
    std::optional<std::string> operationId;
    std::optional<std::int64_t> virtual_videoid;
    std::optional<std::string> virtualsrc; // the card's video source after the operation

    // Only "success": true means done; false and absent both mean not done.
    bool isDone() const { return success == true; }

    static VBGsetupModel decode(const JSONDecoding::KeyedDecoder& decoder);
    bool operator==(const VBGsetupModel&) const = default;
};

} // namespace ov
