#include "upload/ChunkRecovery.h"

#include "capture/MovieWriter.h"
#include "platform/Log.h"
#include "platform/media/MovieFile.h"
#include "platform/media/MovieJournal.h"
#include "upload/CoreDataManager.h"

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <sstream>

namespace ov::ChunkRecovery {

int recoverChunks(CoreDataManager& coreData, const platform::RecordConfiguration& recording) {
    if (!recording.fileDirectory || recording.fileDirectory->empty()) {
        return 0;
    }
    const std::filesystem::path folder(*recording.fileDirectory);
    int next = 1;
    for (const auto& chunk : coreData.coreDataDefault().videoChunks(recording.objectID)) {
        next = std::max(next, chunk.fileOffset + 1);
    }
    const auto id = std::to_string(recording.objectID);
    int added = 0;
    for (;; ++next) {
        const auto file = folder / MovieWriter::chunkFileName(next);
        std::error_code error;
        if (std::filesystem::exists(platform::MovieJournal::pathFor(file), error)) {
            const auto recovered = platform::recoverMovieJournal(file);
            if (!recovered.isSuccess()) {
                platform::log(platform::LogLevel::warning, "uploads",
                              "recording " + id + ": nothing of " + file.filename().string() + " can be recovered (" +
                                  recovered.error()->failureReason + ")");
                std::filesystem::remove(platform::MovieJournal::pathFor(file), error);
                std::filesystem::remove(file, error);
                break;
            }
            std::ostringstream seconds;
            seconds << std::fixed << std::setprecision(2) << recovered->seconds;
            platform::log(platform::LogLevel::info, "uploads",
                          "recording " + id + ": recovered " + seconds.str() + " s of " + file.filename().string() +
                              (recovered->torn ? " (its torn last fragment left out)" : ""));
        } else if (!std::filesystem::is_regular_file(file, error) || !platform::inspectMovieFile(file).ok()) {
            break;
        }
        if (!coreData.createVideoChunk(file.string(), static_cast<std::int16_t>(next), recording.objectID)) {
            break;
        }
        ++added;
    }
    return added;
}

} // namespace ov::ChunkRecovery
