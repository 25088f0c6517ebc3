#pragma once

#include "foundation/PreferenceRecords.h"

#include <string>

namespace ov {

// Which record a stored value belongs to.
enum class PreferenceKind { recording = 0, advanced = 1, app = 2 };

// The user-defaults key of each record kind.
std::string preferencesKey(PreferenceKind kind);

// The user's recording settings: three records loaded once from the user defaults when the
// shared manager is first used. Callers change the fields in place (on the main thread) and
// then save; a save stores a copy on the serial "save preferences queue", so saves land in
// the order they were asked for and later changes to the fields don't affect a queued save.
class PreferenceManager final {
public:
    static PreferenceManager& shared();

    RecordingPreferences recordingPreferences;
    AdvancedPreferences advancedPreferences;
    AppPreferences appPreferences;

    // Store a copy under the key of `kind`. A kind that names another record is refused
    // (logged, nothing stored), so one record can never overwrite another's key.
    void saveRecordingPreferences(const RecordingPreferences& preferences,
                                  PreferenceKind kind = PreferenceKind::recording);
    void saveAdvancedPreferences(const AdvancedPreferences& preferences,
                                 PreferenceKind kind = PreferenceKind::advanced);

    // Reads the three records from the standard user defaults again, as at start-up. The
    // shared instance stays the same object (tests use it to simulate a restart).
    void reload();
    // Waits until every save asked for so far has reached the user defaults.
    void waitForPendingSaves();

    PreferenceManager(const PreferenceManager&) = delete;
    PreferenceManager& operator=(const PreferenceManager&) = delete;

private:
    PreferenceManager();
};

} // namespace ov
