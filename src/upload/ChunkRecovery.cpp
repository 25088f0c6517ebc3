/*
 * Brings chunk files left on disk back into the store after a run that ended early. recoverChunks
 * walks one recording's files upwards from its last recorded number, repairs those with a journal
 * and records each. adoptRecordingFolders handles folders without a row: it creates one, calls
 * recoverChunks for it, then fills in size and sound from the first chunk. File system errors are
 * taken as error codes, so an unreadable entry is skipped or ends a loop.
 */
#include "upload/ChunkRecovery.h"

#include "capture/MovieWriter.h"
#include "foundation/OVFileManager.h"
#include "platform/Log.h"
#include "platform/media/MovieFile.h"
#include "platform/media/MovieJournal.h"
#include "upload/CoreDataManager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iomanip>
#include <sstream>

namespace ov::ChunkRecovery {

int recoverChunks(CoreDataManager& coreData, const platform::RecordConfiguration& recording) {
    if (!recording.fileDirectory || recording.fileDirectory->empty()) {
        return 0;
    }
    const std::filesystem::path folder(*recording.fileDirectory);
    // The search begins after the highest recorded number: records 1, 2 and 4 give 5, and the gap
    // at 3 is not looked into. With no records it begins at 1.
    int next = 1;
    for (const auto& chunk : coreData.coreDataDefault().videoChunks(recording.objectID)) {
        next = std::max(next, chunk.fileOffset + 1);
    }
    const auto id = std::to_string(recording.objectID);
    int added = 0;
    for (;; ++next) {
        const auto file = folder / MovieWriter::chunkFileName(next);
        std::error_code error;
        // The journal is checked before the movie file, since its presence means the chunk was not
        // closed normally and the file cannot be taken as it stands.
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
        // A chunk that cannot be recorded ends the run instead of being skipped. If 5 failed and 6
        // were recorded, the next start would begin at 7 and never return to 5.
        if (!coreData.createVideoChunk(file.string(), static_cast<std::int16_t>(next), recording.objectID)) {
            break;
        }
        ++added;
    }
    return added;
}

bool isRecordingFolderName(const std::string& name) {
    // 32 hex digits and 4 dashes make 36 characters, in groups of 8, 4, 4, 4 and 12, which puts
    // the dashes at 8, 13, 18 and 23. Both letter cases pass.
    if (name.size() != 36) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? name[i] != '-' : !std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

int adoptRecordingFolders(CoreDataManager& coreData, const std::filesystem::path& recordingsFolder) {
    namespace fs = std::filesystem;
    // Half-removed folders have to go first, or the scan below would adopt them as recordings.
    OVFileManager::finishRemovals(recordingsFolder);
    auto& store = coreData.coreDataDefault();
    // Paths are compared as normalised text on both sides, so "/r/./A" matches "/r/A"; symbolic
    // links are not resolved.
    std::vector<fs::path> known;
    for (const auto& row : store.recordConfigurations()) {
        if (row.fileDirectory) known.push_back(fs::path(*row.fileDirectory).lexically_normal());
    }
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code error;
    for (fs::directory_iterator it(recordingsFolder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        const auto path = it->path().lexically_normal();
        if (!isRecordingFolderName(path.filename().string()) || !it->is_directory(ignored) ||
            std::find(known.begin(), known.end(), path) != known.end()) {
            continue;
        }
        // All times are read before any recovery starts, because removing files from a folder
        // changes its modification time and would upset the order. Equal times fall back to path
        // order.
        found.emplace_back(fs::last_write_time(path, ignored), path);
    }
    std::sort(found.begin(), found.end()); // the older recording first, as they were made
    int adopted = 0;
    for (const auto& [time, folder] : found) {
        auto row = coreData.createRecordConfiguration(folder);
        if (!row) continue;
        ++adopted;
        const int chunks = recoverChunks(coreData, *row);
        platform::log(platform::LogLevel::warning, "uploads",
                      "the recording folder " + folder.string() + " had no record; recording " +
                          std::to_string(row->objectID) + " made for it with " + std::to_string(chunks) + " chunk(s)");
        const auto recorded = store.videoChunks(row->objectID);
        // A folder without chunks still counts as adopted and keeps its row as created, as there
        // is nothing to read size or sound from.
        if (recorded.empty()) continue;
        const auto info = platform::inspectMovieFile(recorded.front().fileURL);
        if (const auto* video = info.first(platform::MediaType::video)) {
            row->width = static_cast<std::int16_t>(video->width);
            row->height = static_cast<std::int16_t>(video->height);
        }
        row->isAudioAvailable = info.first(platform::MediaType::audio) != nullptr;
        store.update(*row);
    }
    return adopted;
}

} // namespace ov::ChunkRecovery
