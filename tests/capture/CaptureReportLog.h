/*
 * Records what a VideoFileOutputDelegate is told, so that a test can read it back later, from
 * another thread if need be. Each kind of report goes into a vector of its own under one mutex,
 * and the getters return copies taken under that same mutex, so a caller can walk a result while
 * more reports arrive. Order is kept within a kind; between kinds, only the reports of left-out
 * frames are tied to the chunks.
 */
#pragma once

#include "capture/VideoFileOutputDelegate.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ov::test {

// Everything the capture output reports, in arrival order.
class ReportLog final : public VideoFileOutputDelegate {
public:
    void updateVideoDimensions(double width, double height) override {
        std::lock_guard lock(mutex_);
        dimensions_.emplace_back(width, height);
    }
    void recordingDidFail(const platform::MediaError& error) override {
        std::lock_guard lock(mutex_);
        failures_.push_back(error);
    }
    void recordingDidFinish(const std::filesystem::path& url) override {
        std::lock_guard lock(mutex_);
        finished_.push_back(url);
    }
    void chunkDidFinish(const std::filesystem::path& url, bool isLast) override {
        {
            // The inner scope gives the mutex back before onChunk runs. The hook may then call
            // chunks() or hasLastChunk(), which would deadlock on a std::mutex this thread still
            // held.
            std::lock_guard lock(mutex_);
            chunks_.emplace_back(url.filename().string(), isLast);
        }
        if (onChunk) {
            onChunk(url, isLast);
        }
    }

    void recordingHasNoSound(const std::string& reason) override {
        std::lock_guard lock(mutex_);
        noSound_.push_back(reason);
    }
    void recordingLeftOutVideoFrames(std::uint64_t count) override {
        std::lock_guard lock(mutex_);
        // The chunk count is read under the same lock as the append: 5 frames left out after two
        // chunks are stored as {5, 2}.
        leftOut_.emplace_back(count, chunks_.size());
    }
    // Each report of frames left out, with the number of chunks reported before it.
    std::vector<std::pair<std::uint64_t, std::size_t>> leftOutReports() const {
        std::lock_guard lock(mutex_);
        return leftOut_;
    }

    std::vector<std::string> noSoundReports() const {
        std::lock_guard lock(mutex_);
        return noSound_;
    }

    // Called after each chunk is logged, on the reporting thread (set before the recording).
    std::function<void(const std::filesystem::path&, bool)> onChunk;

    std::vector<std::pair<double, double>> dimensions() const {
        std::lock_guard lock(mutex_);
        return dimensions_;
    }
    std::vector<platform::MediaError> failures() const {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    std::vector<std::filesystem::path> finished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    std::vector<std::pair<std::string, bool>> chunks() const {
        std::lock_guard lock(mutex_);
        return chunks_;
    }
    // Takes no lock itself, as chunks() does. Only the newest chunk's flag counts, and an empty
    // log gives false.
    bool hasLastChunk() const {
        auto all = chunks();
        return !all.empty() && all.back().second;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<double, double>> dimensions_;
    std::vector<platform::MediaError> failures_;
    std::vector<std::string> noSound_;
    std::vector<std::pair<std::uint64_t, std::size_t>> leftOut_;
    std::vector<std::filesystem::path> finished_;
    std::vector<std::pair<std::string, bool>> chunks_;
};

} // namespace ov::test
