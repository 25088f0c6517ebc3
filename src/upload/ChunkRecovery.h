#pragma once

#include "platform/store/StoreEntities.h"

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

} // namespace ChunkRecovery

} // namespace ov
