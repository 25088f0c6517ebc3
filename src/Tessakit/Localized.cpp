/*
 * Finds the text for a key in the table that `localised` names. Each table is parsed on first use
 * and kept for the rest of the process.
 */
#include "Tessakit/Localized.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

namespace ov::Tessakit {

Localised localised{defaultTableName, "", ""};

namespace {

using Table = std::map<std::string, std::string, std::less<>>;

const Table* table(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, Table, std::less<>> tables;
    std::lock_guard lock(mutex);
    auto it = tables.find(name);
    if (it == tables.end()) {
        Table entries;
        // With exceptions off, unreadable or empty source gives a discarded value, which is no
        // object, so an empty table is cached and not parsed again.
        auto parsed = nlohmann::json::parse(stringTableSource(name), nullptr, false);
        if (parsed.is_object()) {
            for (const auto& [key, text] : parsed.items()) {
                if (text.is_string()) {
                    entries.emplace(key, text.get<std::string>());
                }
            }
        }
        it = tables.emplace(std::string(name), std::move(entries)).first;
    }
    // Usable after the lock is released: map nodes stay put, and stored tables are neither changed
    // nor erased.
    return &it->second;
}

} // namespace

std::string localized(std::string_view key) {
    const Table* entries = table(localised.fileName);
    if (auto it = entries->find(key); it != entries->end()) {
        return it->second;
    }
    return localised.value.empty() ? std::string(key) : localised.value;
}

} // namespace ov::Tessakit
