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
    auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
    return Record::fromJson(parsed).value_or(Record{});
}

void store(PreferenceKind kind, const std::string& bytes) {
    platform::UserDefaults::standard().setData(preferencesKey(kind), bytes);
}

} // namespace

std::string preferencesKey(PreferenceKind kind) {
    switch (kind) {
    case PreferenceKind::recording: return "keychain_manager_recording_preferences";
    case PreferenceKind::advanced: return "keychain_manager_advanced_preferences";
    case PreferenceKind::app: return "keychain_manager_app_preferences";
    }
    return {};
}

PreferenceManager& PreferenceManager::shared() {
    static auto* instance = new PreferenceManager();
    return *instance;
}

PreferenceManager::PreferenceManager() { reload(); }

void PreferenceManager::reload() {
    recordingPreferences = load<RecordingPreferences>(PreferenceKind::recording);
    advancedPreferences = load<AdvancedPreferences>(PreferenceKind::advanced);
    appPreferences = load<AppPreferences>(PreferenceKind::app);
}

void PreferenceManager::saveRecordingPreferences(const RecordingPreferences& preferences, PreferenceKind kind) {
    if (kind != PreferenceKind::recording) {
        platform::log("preferences: recording record not saved under another record's key");
        return;
    }
    saveQueue().async([copy = preferences] { store(PreferenceKind::recording, copy.toJson().dump()); });
}

void PreferenceManager::saveAdvancedPreferences(const AdvancedPreferences& preferences, PreferenceKind kind) {
    if (kind != PreferenceKind::advanced) {
        platform::log("preferences: advanced record not saved under another record's key");
        return;
    }
    saveQueue().async([copy = preferences] { store(PreferenceKind::advanced, copy.toJson().dump()); });
}

void PreferenceManager::waitForPendingSaves() {
    saveQueue().sync([] {});
}

} // namespace ov
