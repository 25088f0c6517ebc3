/*
 * Gives each recording phase a fixed name from a string literal, so the returned view stays valid
 * for the whole run.
 */
#include "foundation/RecordingPhase.h"

namespace ov {

std::string_view phaseName(RecordingPhase phase) {
    switch (phase) {
    case RecordingPhase::idle:
        return "idle";
    case RecordingPhase::choosing:
        return "choosing";
    case RecordingPhase::storageAlert:
        return "storageAlert";
    case RecordingPhase::waitingForBubble:
        return "waitingForBubble";
    case RecordingPhase::countdown:
        return "countdown";
    case RecordingPhase::starting:
        return "starting";
    case RecordingPhase::recording:
        return "recording";
    case RecordingPhase::paused:
        return "paused";
    case RecordingPhase::stopping:
        return "stopping";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return "unknown";
}

} // namespace ov
