/*
 * Builds sales page and contact records from JSON dictionaries, one key at a time. Each reader
 * starts from a default record and overwrites its fields through the RecordReading helpers, whose
 * template argument must match the field's type.
 */
#include "backend/SalesPage.h"

#include "backend/RecordReading.h"

namespace ov {

using namespace RecordReading;

// isPreferred is not read and stays false, so code that needs it has to set it afterwards.
SalesPage SalesPage::fromJSON(const Tessakit::JsonDictionary& json) {
    SalesPage page;
    page.pageID = read<std::uint32_t>(json, "page_id");
    page.id = read<std::uint32_t>(json, "id");
    page.pageAssetID = read<std::uint32_t>(json, "page_asset_id");
    page.isDefault = readFlag(json, "is_default");
    page.name = read<std::string>(json, "page_name");
    page.hubLink = readAddress(json, "hub_link");
    page.thumbnail = readAddress(json, "thumbnail");
    page.shareURL = readAddress(json, "new_share_url");
    page.publicThumnail = readAddress(json, "public_thumbnail");
    return page;
}

Contact Contact::fromJSON(const Tessakit::JsonDictionary& json) {
    Contact contact;
    contact.id = read<std::int64_t>(json, "id");
    contact.assetID = read<std::int64_t>(json, "asset_id");
    contact.name = read<std::string>(json, "name");
    contact.email = read<std::string>(json, "email");
    contact.notes = read<std::string>(json, "notes");
    contact.companyName = read<std::string>(json, "company_name");
    contact.contactName = read<std::string>(json, "contact_name");
    contact.leadStatus = read<std::int64_t>(json, "lead_status");
    // The counts are plain integers, so an absent value becomes 0 and cannot be told from a real
    // zero. The optional fields above keep that difference.
    contact.playCount = read<std::int64_t>(json, "play_count").value_or(0);
    contact.watchRate = read<std::int64_t>(json, "watch_rate").value_or(0);
    contact.clickCount = read<std::int64_t>(json, "click_count").value_or(0);
    contact.openedCount = read<std::int64_t>(json, "opened_count").value_or(0);
    contact.isPage = readFlag(json, "is_page");
    return contact;
}

} // namespace ov
