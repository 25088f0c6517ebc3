/*
 * Keeps three preference records in memory and mirrors them to the user defaults as JSON text.
 * Loading runs on the calling thread, while a save copies the record and leaves the writing to one
 * serial queue. A reload is therefore sure to see earlier saves only after waitForPendingSaves has
 * returned.
 */
#include "foundation/PreferenceManager.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/dispatch/SerialQueue.h"

namespace ov {

namespace {

platform::SerialQueue& saveQueue() {
    // Never destroyed, like the manager that uses it.
    static auto* queue = new platform::SerialQueue("save preferences queue");
    return *queue;
}

template <typename Record> Record load(PreferenceKind kind) {
    auto bytes = platform::UserDefaults::standard().data(preferencesKey(kind));
    if (!bytes) {
        return Record{};
    }
    // With exceptions turned off, malformed text parses to a discarded value. That is not an
    // object, so fromJson gives none and the defaults apply, just as for a missing key.
    auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
    return Record::fromJson(parsed).value_or(Record{});
}

void store(PreferenceKind kind, const std::string& bytes) {
    platform::UserDefaults::standard().setData(preferencesKey(kind), bytes);
}

// Queues a copy of the record for storing under its own key; a kind naming another record
// would overwrite that record's stored value, so it is refused.
template <typename Record> void save(const Record& record, PreferenceKind own, PreferenceKind asked) {
    if (asked != own) {
        platform::log(platform::LogLevel::error, "preferences", "a record was not saved under another record's key");
        return;
    }
    // Only the copy is made on the calling thread; turning it into JSON text happens on the queue
    // too.
    saveQueue().async([copy = record, own] { store(own, copy.toJson().dump()); });
}

} // namespace

std::string preferencesKey(PreferenceKind kind) {
    switch (kind) {
    case PreferenceKind::recording:
        return "keychain_manager_recording_preferences";
    case PreferenceKind::advanced:
        return "keychain_manager_advanced_preferences";
    case PreferenceKind::app:
        return "keychain_manager_app_preferences";
    }
    return {};
}

PreferenceManager& PreferenceManager::shared() {
    static auto* instance = new PreferenceManager();
    return *instance;
}

PreferenceManager::PreferenceManager() { reload(); }

// Overwrites all three records, so changes made in place and not saved are lost.
void PreferenceManager::reload() {
    recordingPreferences = load<RecordingPreferences>(PreferenceKind::recording);
    advancedPreferences = load<AdvancedPreferences>(PreferenceKind::advanced);
    appPreferences = load<AppPreferences>(PreferenceKind::app);
}

void PreferenceManager::saveRecordingPreferences(const RecordingPreferences& preferences, PreferenceKind kind) {
    save(preferences, PreferenceKind::recording, kind);
}

void PreferenceManager::saveAdvancedPreferences(const AdvancedPreferences& preferences, PreferenceKind kind) {
    save(preferences, PreferenceKind::advanced, kind);
}

void PreferenceManager::waitForPendingSaves() {
    // The queue is serial, so this empty block gets its turn only after the saves queued before it
    // have run.
    saveQueue().sync([] {});
}

} // namespace ov
