#pragma once

#include <filesystem>

namespace ov {

// The movie writer's state, with the file that a finish or chunk status reports.
struct MovieWriterStatus {
    enum class Kind { finished, chunked, idle, preparingToRecord, recording, failed };
    Kind kind = Kind::idle;
    std::filesystem::path url; // finished, chunked
    bool isLast = false;       // chunked

    static MovieWriterStatus finished(std::filesystem::path u) { return {Kind::finished, std::move(u), false}; }
    static MovieWriterStatus chunked(std::filesystem::path u, bool last) { return {Kind::chunked, std::move(u), last}; }
    static MovieWriterStatus idle() { return {}; }
    static MovieWriterStatus recording() { return {Kind::recording, {}, false}; }

    bool operator==(const MovieWriterStatus&) const = default;
};

} // namespace ov
