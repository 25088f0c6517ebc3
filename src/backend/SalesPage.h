#pragma once

#include "Tessakit/JsonDictionary.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ov {

// A landing page on which a video can be shown. Its ids are unsigned 32-bit: a number outside
// that range, or with a fraction, leaves the id absent. Read leniently like `Video`.
struct SalesPage {
    std::optional<std::uint32_t> pageID;       // "page_id"
    std::optional<std::uint32_t> id;           // "id"
    std::optional<std::uint32_t> pageAssetID;  // "page_asset_id"
    bool isDefault = false;                    // "is_default"
    bool isPreferred = false;                  // no key
    std::optional<std::string> name;           // "page_name"
    std::optional<std::string> hubLink;        // "hub_link" (address)
    std::optional<std::string> thumbnail;      // "thumbnail" (address)
    std::optional<std::string> shareURL;       // "new_share_url" (address)
    std::optional<std::string> publicThumnail; // "public_thumbnail" (address)

    static SalesPage fromJSON(const Tessakit::JsonDictionary& json);
    bool operator==(const SalesPage&) const = default;
};

// A viewer or lead of a video with its engagement counts. `id`, `assetID`, `name`, `email`,
// `companyName`, `contactName` and `leadStatus` are not meant to change once read.
struct Contact {
    std::optional<std::int64_t> id;         // "id"
    std::optional<std::int64_t> assetID;    // "asset_id"
    std::optional<std::string> name;        // "name"
    std::optional<std::string> email;       // "email"
    std::optional<std::string> notes;       // "notes"
    std::optional<std::string> companyName; // "company_name"
    std::optional<std::string> contactName; // "contact_name"
    std::optional<std::int64_t> leadStatus; // "lead_status"
    std::int64_t playCount = 0;             // "play_count"
    std::int64_t watchRate = 0;             // "watch_rate" (a fraction reads as 0)
    std::int64_t clickCount = 0;            // "click_count"
    std::int64_t openedCount = 0;           // "opened_count"
    bool isPage = false;                    // "is_page"

    static Contact fromJSON(const Tessakit::JsonDictionary& json);
    bool operator==(const Contact&) const = default;
};

} // namespace ov
