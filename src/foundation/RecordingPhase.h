#pragma once

#include <string_view>

namespace ov {

// Where the current recording is on its road. The recording manager is in exactly one phase;
// every move posts "Recording Phase Changed" (NotificationNames.h) with a RecordingPhaseChange.
//
//   idle → choosing → (storageAlert) → countdown → starting → recording ⇄ paused → stopping → idle
//   idle → waitingForBubble → countdown (camera only: the bubble's record button)
//   any arming phase → idle (closed, cancelled, failed: nothing was recorded)
//   recording, paused → idle (the user's discard)
enum class RecordingPhase {
    idle,             // nothing armed; a stopped recording may still be uploading and joining
    choosing,         // the window chooser, the cropper or the display picker is open
    storageAlert,     // the free-space alert runs
    waitingForBubble, // camera only: the bubble waits for its record button
    countdown,        // 3, 2, 1
    starting,         // "Recording did begin" posted, start sound playing
    recording,        // capture runs
    paused,           // capture runs, nothing is written
    stopping,         // the stop road runs: capture ends, windows close, the last chunk is on its way
};

// "idle", "choosing", ... (logs and tests).
std::string_view phaseName(RecordingPhase phase);

// The object of "Recording Phase Changed".
struct RecordingPhaseChange {
    RecordingPhase from = RecordingPhase::idle;
    RecordingPhase to = RecordingPhase::idle;
    bool operator==(const RecordingPhaseChange&) const = default;
};

} // namespace ov
