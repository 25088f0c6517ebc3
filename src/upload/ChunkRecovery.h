#pragma once

#include "platform/store/StoreEntities.h"

#include <filesystem>
#include <string>

namespace ov {

class CoreDataManager;

// The chunks an earlier run was writing when it ended without closing them (killed, a crash, a
// power cut). Each chunk file is written with a journal beside it that stays readable to its
// last fraction of a second; a chunk closed normally has none. At the next start the chunks
// after a recording's last chunk record are made ordinary chunks again and recorded, so the
// recording is uploaded and joined with them.
namespace ChunkRecovery {

// Recovers the recording's chunks after its last chunk record, in number order: one with a
// journal from what the journal holds (a torn last fragment left out), one closed but not
// recorded as it is. Stops at the first number with nothing readable; a journal holding
// nothing readable goes with its chunk file (a file without its index plays nowhere). Answers
// how many chunks were added.
int recoverChunks(CoreDataManager& coreData, const platform::RecordConfiguration& recording);

// At start-up, before the resume, when the store had to be replaced (it was damaged): finishes
// the removals an earlier run left half-done in `recordingsFolder`, then gives every recording
// folder there (named by its UUID) that no row names a new row
// (`CoreDataManager::createRecordConfiguration` with the folder) and recovers its chunks as
// above; its size and sound are read from its first chunk, its owner from the note arming left
// in the folder. The resume then treats it like any other recording: the signed-in owner's is
// uploaded and joined, another account's or one without a note (an earlier version made it)
// waits, joined locally, for its owner. A folder with nothing recoverable gets a row too, which
// its owner's resume drops with the folder. Answers how many recordings were found again.
int adoptRecordingFolders(CoreDataManager& coreData, const std::filesystem::path& recordingsFolder);

// "6F1C2A40-0000-4000-8000-000000000001": the name arming gives a recording folder.
bool isRecordingFolderName(const std::string& name);

} // namespace ChunkRecovery

} // namespace ov
