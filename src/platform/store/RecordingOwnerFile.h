#pragma once

#include "platform/store/StoreEntities.h"

#include <filesystem>
#include <optional>

namespace ov::platform {

// A recording's folder notes the account the recording was made under, beside its chunks, so
// that a recording found again from its folder (after the store had to be replaced) still
// belongs to that account alone. The note is "owner.json": the back end's user id and the
// e-mail to show, nothing else (no token, no secret).
inline constexpr const char* recordingOwnerFileName = "owner.json";

// Writes the note into `folder`, readable by the user alone, through a temporary file that is
// flushed and then renamed over it: a reader finds the whole note or none. Writes nothing for
// an owner without a user id. True when the note is there.
bool writeRecordingOwner(const std::filesystem::path& folder, const RecordingOwner& owner);

// The owner noted in `folder`; none when there is no note (a folder an earlier version made)
// or it cannot be read as one (damaged, or not a plain file).
std::optional<RecordingOwner> readRecordingOwner(const std::filesystem::path& folder);

} // namespace ov::platform
