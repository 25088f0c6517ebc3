#include "capture/FFmpegHelper.h"

#include "platform/Log.h"
#include "platform/media/MovieFile.h"
#include "platform/system/Process.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace ov {

namespace {

JoinResult failed(JoinFailure failure, std::string message) {
    platform::log(platform::LogLevel::error, "join", "failed: " + message);
    JoinResult result;
    result.failure = failure;
    result.message = std::move(message);
    return result;
}

// The end of the video relative to the start of the file: the length the concat demuxer must
// give the chunk so that the next chunk's first frame follows its last one without a gap.
// Without video, the container's duration.
std::optional<double> playLength(const platform::MovieFileInfo& info) {
    if (const auto* video = info.first(platform::MediaType::video); video && video->durationSeconds > 0) {
        return video->endSeconds() - info.startSeconds();
    }
    if (info.durationSeconds > 0) {
        return info.durationSeconds;
    }
    return std::nullopt;
}

// AAC's packets hold 1,024 samples each, and a player decodes the last one whole.
constexpr int soundPacketSamples = 1024;
// One sound packet (an AAC frame at the lowest rate the writer uses).
constexpr double soundPacketSeconds = double(soundPacketSamples) / 44100;
// The rounding of the time bases and of the sound's last samples in the checks of the copy.
constexpr double soundEndTolerance = 0.01;

// One frame of the result: the tolerance of its duration check.
double oneFrame(const platform::MovieFileInfo& info) {
    if (const auto* video = info.first(platform::MediaType::video); video && video->frameRate > 0) {
        return 1.0 / video->frameRate;
    }
    return info.first(platform::MediaType::video) ? 1.0 / 30 : soundPacketSeconds;
}

std::string trackName(platform::MediaType type) { return type == platform::MediaType::video ? "picture" : "sound"; }

// A name between single quotes, as the concat list reads it: inside quotes every character is
// itself, and a quote is closed, escaped and reopened.
std::string quoted(const std::string& name) {
    std::string text = "'";
    for (char c : name) {
        if (c == '\'') {
            text += "'\\''";
        } else {
            text += c;
        }
    }
    return text + "'";
}

std::string seconds(double value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(6) << value;
    return text.str();
}

} // namespace

FFmpegHelper::FFmpegHelper() = default;

FFmpegHelper& FFmpegHelper::shared() {
    // Never destroyed: a join still running at exit must not hold up the exit.
    static auto* instance = new FFmpegHelper();
    return *instance;
}

void FFmpegHelper::mergeChunksAsync(JoinRequest request, Completion completion) {
    shared().enqueueMerge(std::move(request), std::move(completion));
}

void FFmpegHelper::enqueueMerge(JoinRequest request, Completion completion) {
    processingDispatchQueue.async([this, request = std::move(request), completion = std::move(completion)] {
        auto result = mergeChunks(request);
        if (completion) {
            completion(result);
        }
    });
}

std::vector<JoinChunk> FFmpegHelper::orderedChunks(std::vector<JoinChunk> chunks) {
    std::erase_if(chunks, [](const JoinChunk& c) { return !c.fileURL || c.fileURL->filename().empty(); });
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const JoinChunk& a, const JoinChunk& b) { return a.fileOffset < b.fileOffset; });
    return chunks;
}

std::optional<std::string> FFmpegHelper::listText(const std::filesystem::path& folder,
                                                  const std::vector<JoinChunk>& ordered) {
    std::error_code ec;
    auto absoluteFolder = std::filesystem::absolute(folder, ec);
    if (ec) absoluteFolder = folder;
    std::string text;
    for (const auto& chunk : ordered) {
        const std::string path = (absoluteFolder / chunk.fileURL->filename()).lexically_normal().string();
        if (path.find_first_of("\n\r") != std::string::npos) {
            return std::nullopt;
        }
        // "file:" keeps the name a path, never another protocol such as "pipe:1".
        text += "\nfile " + quoted("file:" + path);
        if (chunk.durationSeconds) {
            text += "\nduration " + seconds(*chunk.durationSeconds);
        }
    }
    return text;
}

std::string FFmpegHelper::outputFileName(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return std::string("Orbel Video - ") + stamp + ".mp4";
}

std::optional<std::filesystem::path> FFmpegHelper::reserveOutputPath(const std::filesystem::path& folder,
                                                                     std::chrono::system_clock::time_point when) {
    const std::string name = outputFileName(when);
    const std::string stem = name.substr(0, name.size() - 4);
    auto candidate = folder / name;
    for (int n = 2; n < 10000; ++n) {
        // O_EXCL also refuses a symbolic link of that name, dangling or not.
        // The user's file: the usual mode of a new file (the umask decides).
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
        candidate = folder / (stem + " (" + std::to_string(n) + ").mp4");
    }
    return std::nullopt;
}

JoinResult FFmpegHelper::mergeChunks(const JoinRequest& request) const {
    using platform::MediaType;
    if (!request.fileDirectory || !request.videoChunks) {
        return failed(JoinFailure::nothingToJoin, "The recording has no folder or no chunk list to join.");
    }
    auto chunks = orderedChunks(*request.videoChunks);
    if (chunks.empty()) {
        return failed(JoinFailure::nothingToJoin, "The recording has no chunk files to join.");
    }
    auto ffmpeg = platform::Process::findExecutable("ffmpeg", "ffmpeg_path");
    if (!ffmpeg.path) {
        return failed(JoinFailure::ffmpegNotFound, ffmpeg.error);
    }

    // Each chunk's tracks and length, read here rather than by a program per chunk. The list
    // names files next to it: each chunk must be in the recording folder.
    const auto& folder = *request.fileDirectory;
    std::vector<platform::MovieFileInfo> infos;
    double expected = 0;      // the time line: the chunks' lengths end to end
    double expectedSound = 0; // the chunks' sound
    for (auto& chunk : chunks) {
        const auto name = chunk.fileURL->filename().string();
        auto info = platform::inspectMovieFile(folder / name);
        if (!info.ok()) {
            return failed(JoinFailure::chunkUnreadable, name + " cannot be read: " + info.error);
        }
        if (!chunk.durationSeconds) {
            chunk.durationSeconds = playLength(info);
        }
        if (!chunk.durationSeconds || *chunk.durationSeconds <= 0) {
            return failed(JoinFailure::chunkUnreadable, name + " has no duration.");
        }
        expected += *chunk.durationSeconds;
        if (const auto* sound = info.first(MediaType::audio)) {
            expectedSound += sound->durationSeconds;
        }
        infos.push_back(std::move(info));
    }
    // The concat demuxer pairs the chunks' streams by position. Streams are joined by kind: every
    // chunk must have every kind of track, and its tracks must come in the first chunk's order.
    const auto layout = infos.front().layout();
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        for (auto kind : {MediaType::video, MediaType::audio}) {
            const bool here = infos[i].first(kind) != nullptr;
            const bool anywhere = std::any_of(infos.begin(), infos.end(), [&](const auto& f) { return f.first(kind); });
            if (here != anywhere) {
                return failed(JoinFailure::tracksDiffer, chunks[i].fileURL->filename().string() + " has no " +
                                                             trackName(kind) + " while other chunks have.");
            }
        }
        if (infos[i].layout() != layout) {
            return failed(JoinFailure::tracksDiffer,
                          chunks[i].fileURL->filename().string() + " has its tracks in another order.");
        }
    }
    std::vector<std::string> maps; // by kind, in the chunks' order (sound first)
    for (auto kind : layout) {
        const std::string map = kind == MediaType::video ? "0:v:0" : "0:a:0";
        if (std::find(maps.begin(), maps.end(), map) == maps.end()) {
            maps.push_back(map);
        }
    }

    // The list goes to ffmpeg on its standard input, from memory: the join needs no room in the
    // recording folder, whose disk may be the one that filled up.
    auto list = listText(folder, chunks);
    if (!list) {
        return failed(JoinFailure::listNotWritten, "A chunk's path contains a line break.");
    }

    const auto outputFolder = request.moviesFolder / outputFolderName;
    std::error_code ec;
    std::filesystem::create_directories(outputFolder, ec);
    if (ec || !std::filesystem::is_directory(outputFolder)) {
        return failed(JoinFailure::outputFolderNotCreated,
                      "Cannot create " + outputFolder.string() + (ec ? ": " + ec.message() : std::string()));
    }
    const auto reserved = reserveOutputPath(outputFolder, std::chrono::system_clock::now());
    if (!reserved) {
        return failed(JoinFailure::outputFolderNotCreated, "Cannot create a file in " + outputFolder.string() + ".");
    }
    const auto& output = *reserved;

    // Both tracks are copied, packet for packet; the limit only stops a run that hangs. "-y"
    // replaces only the empty file reserved above.
    platform::ProcessOptions options;
    options.timeLimit = std::chrono::seconds(60 + 10 * static_cast<long>(chunks.size()));
    // "-copyts" keeps the chunks' own times: the picture starts at zero and the first chunk's
    // sound one packet before it, with the encoder's priming that its edit list skips. Shifted
    // to start at zero, the copy would play the priming and start its picture 23 ms late, and
    // would cut its last frame short to end with the shifted sound.
    std::vector<std::string> arguments = {"-nostdin",
                                          "-hide_banner",
                                          "-v",
                                          "error",
                                          "-y",
                                          "-copyts",
                                          "-f",
                                          "concat",
                                          "-safe",
                                          "0",
                                          "-protocol_whitelist",
                                          "file",
                                          "-i",
                                          "file:/dev/stdin"};
    for (const auto& map : maps) {
        arguments.insert(arguments.end(), {"-map", map});
    }
    arguments.insert(arguments.end(), {"-c", "copy"});
    // The edit lists in the recording's 90 kHz rather than in milliseconds.
    arguments.insert(arguments.end(), {"-movie_timescale", "90000", "-f", "mp4", "file:" + output.string()});
    auto run = platform::Process::run(*ffmpeg.path, arguments, options, *list);
    auto discardOutput = [&] { std::filesystem::remove(output, ec); };
    if (!run.succeeded()) {
        discardOutput();
        return failed(JoinFailure::ffmpegFailed, run.describeFailure("ffmpeg"));
    }

    // The copy is checked as a player would take it: its sound decoded whole, its picture at the
    // start and at every boundary, and both as long as the chunks they came from.
    auto refuse = [&](std::string why) {
        discardOutput();
        return failed(JoinFailure::outputInvalid, "The joined file " + why);
    };
    const auto joined = platform::inspectMovieFile(output);
    if (!joined.ok()) {
        return refuse("cannot be read: " + joined.error);
    }
    if (joined.layout() != std::vector<MediaType>(layout.begin(), layout.begin() + maps.size())) {
        return refuse("lacks a stream of the chunks.");
    }
    std::vector<double> boundaries;
    double at = joined.startSeconds();
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
        at += *chunks[i].durationSeconds;
        boundaries.push_back(at);
    }
    const auto decoded = platform::decodeMovieFile(output, boundaries);
    if (!decoded.ok()) {
        return refuse("does not decode: " + decoded.error);
    }
    const double actual = playLength(joined).value_or(0);
    // Within one frame (and a millisecond for the rounding of the time bases).
    if (std::fabs(actual - expected) > oneFrame(joined) + 0.001) {
        return refuse("lasts " + seconds(actual) + " s instead of " + seconds(expected) + " s.");
    }
    const bool hasPicture = joined.first(MediaType::video) != nullptr;
    if (decoded.hasSound && hasPicture) {
        // The recording's sound ends with its last frame, on the grid of its encoder's packets,
        // and a player decodes the last packet whole: the copied sound ends from the picture's
        // end up to one packet past it (the copy's picture may itself end a frame from the
        // chunks'). Chunks whose sound was encoded each on its own (an earlier writer's) also
        // bring each chunk's priming and the padding of its last packet: two packets more per
        // boundary.
        const auto* sound = joined.first(MediaType::audio);
        const double packet =
            sound && sound->sampleRate > 0 ? double(soundPacketSamples) / sound->sampleRate : soundPacketSeconds;
        const double past = decoded.soundSeconds - actual;
        if (past < -(oneFrame(joined) + soundEndTolerance) ||
            past > packet * static_cast<double>(2 * chunks.size() - 1) + oneFrame(joined) + soundEndTolerance) {
            return refuse("holds " + seconds(decoded.soundSeconds) + " s of sound instead of " + seconds(actual) +
                          " s, the length of its picture.");
        }
    }
    // Without a picture: a chunk whose sound was encoded on its own (an encoder primed per
    // chunk) brings its priming packet and the padding of its last one along: up to two packets
    // more than its track says.
    if (decoded.hasSound && !hasPicture) {
        const double tolerance = static_cast<double>(chunks.size()) * 2 * soundPacketSeconds + 0.01;
        if (std::fabs(decoded.soundSeconds - expectedSound) > tolerance) {
            return refuse("holds " + seconds(decoded.soundSeconds) + " s of sound instead of " +
                          seconds(expectedSound) + " s.");
        }
    }

    JoinResult result;
    result.concatenatedVideoURL = output;
    result.durationSeconds = actual;
    platform::log(platform::LogLevel::info, "join",
                  "joined " + std::to_string(chunks.size()) + " chunks into " + output.string());
    return result;
}

} // namespace ov
