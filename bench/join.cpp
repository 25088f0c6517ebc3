// How long the verified join of a recording takes beside a bare `ffmpeg -f concat -c copy` of
// the same chunks in the same run, for recordings of 4, 16 and 64 chunks of about 5 MiB (720p,
// 4 s each, sound first). Each is run several times, alternating; medians are printed with
// their ratio.
//
//   ov_bench_join [repeats]   (default 5)

#include "BenchSupport.h"
#include "capture/FFmpegHelper.h"
#include "platform/media/MovieFile.h"
#include "platform/system/Process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using ov::bench::loadAverage;
using ov::bench::median;

// Falls back to the bare name "ffmpeg" when the search finds no path. Making the chunks and the
// bare concat both go through here, so they run the same binary.
fs::path ffmpegPath() { return ov::platform::Process::findExecutable("ffmpeg", "ffmpeg_path").path.value_or("ffmpeg"); }

// Chunks are made once and reused: the first chunk is copied, the join does not care.
std::vector<ov::JoinChunk> chunks(const fs::path& recording, int count) {
    const auto first = recording / "captured-01.mp4";
    // The file on disk is the cache: the rounds of 4, 16 and 64 chunks share one recording folder,
    // so the encoding below happens only in the first of them.
    if (!fs::exists(first)) {
        // Mapping 1:a before 0:v puts the sound in the file as its first stream. At 10 Mbit/s of
        // picture for 4 s, a chunk comes to about 10 x 4 / 8 = 5 MB.
        auto run = ov::platform::Process::run(ffmpegPath(), {"-nostdin",
                                                             "-v",
                                                             "error",
                                                             "-f",
                                                             "lavfi",
                                                             "-i",
                                                             "testsrc2=size=1280x720:rate=30",
                                                             "-f",
                                                             "lavfi",
                                                             "-i",
                                                             "sine=frequency=440:sample_rate=48000",
                                                             "-t",
                                                             "4",
                                                             "-map",
                                                             "1:a",
                                                             "-map",
                                                             "0:v",
                                                             "-c:v",
                                                             "libx264",
                                                             "-preset",
                                                             "ultrafast",
                                                             "-b:v",
                                                             "10M",
                                                             "-pix_fmt",
                                                             "yuv420p",
                                                             "-c:a",
                                                             "aac",
                                                             "file:" + first.string()});
        if (!run.succeeded()) {
            std::fprintf(stderr, "%s\n", run.describeFailure("ffmpeg").c_str());
            std::exit(1);
        }
    }
    std::vector<ov::JoinChunk> list;
    for (int i = 1; i <= count; ++i) {
        char name[32];
        // Pads to at least two digits: 1 gives captured-01.mp4, the chunk made above, so the first
        // turn finds it present and copies nothing. With 16 chunks after a round of 4, only 05 to
        // 16 are copied.
        std::snprintf(name, sizeof name, "captured-%.2i.mp4", i);
        if (!fs::exists(recording / name)) {
            fs::copy_file(first, recording / name);
        }
        list.push_back({recording / name, static_cast<std::int16_t>(i), std::nullopt});
    }
    return list;
}

// Returns the wall-clock seconds of the whole ffmpeg process, its launch included. A failed run is
// reported on standard error and its time is still returned.
double bareConcat(const fs::path& recording, const std::vector<ov::JoinChunk>& list, const fs::path& out) {
    const auto listFile = recording / "bare.txt";
    {
        // The inner block closes the stream, so the list is fully on disk before ffmpeg opens it.
        std::ofstream text(listFile);
        for (const auto& c : list) {
            // Bare file names are enough because ffmpeg's concat demuxer resolves them against the
            // folder of the list file, which is the recording folder.
            text << "file '" << c.fileURL->filename().string() << "'\n";
        }
    }
    const auto t0 = Clock::now();
    auto run = ov::platform::Process::run(ffmpegPath(), {"-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0",
                                                         "-i", listFile.string(), "-c", "copy", out.string()});
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!run.succeeded()) {
        std::fprintf(stderr, "%s\n", run.describeFailure("ffmpeg").c_str());
    }
    fs::remove(out);
    return seconds;
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The join's own steps beside the ffmpeg run, timed again on their own: reading every chunk's
// header, and checking the joined copy (its sound decoded, its picture at every boundary).
struct Steps {
    // Both figures are in seconds and stay 0 when the join fails, as verifiedJoin then returns
    // before it times them.
    double readChunks = 0;
    double check = 0;
};

// The returned time covers mergeChunks alone. The two steps are repeated afterwards and handed
// back through `steps`, so they add nothing to it.
double verifiedJoin(const fs::path& recording, const std::vector<ov::JoinChunk>& list, const fs::path& movies,
                    Steps& steps) {
    ov::FFmpegHelper helper;
    const auto t0 = Clock::now();
    auto result = helper.mergeChunks({recording, list, movies});
    const double seconds = since(t0);
    if (!result.succeeded()) {
        std::fprintf(stderr, "join failed: %s\n", result.message.c_str());
        return seconds;
    }
    auto t = Clock::now();
    std::vector<double> boundaries;
    double at = 0;
    for (const auto& chunk : list) {
        const auto info = ov::platform::inspectMovieFile(*chunk.fileURL);
        // A running sum of the picture's length places each boundary: four chunks of 4 s give 4,
        // 8, 12 and 16. Every chunk must have a video track, since the result of first() is
        // dereferenced.
        at += info.first(ov::platform::MediaType::video)->durationSeconds;
        boundaries.push_back(at);
    }
    // The last sum is the end of the joined film, not a seam between chunks: 16 goes and 4, 8 and
    // 12 remain. The list must not be empty here.
    boundaries.pop_back();
    steps.readChunks = since(t);
    t = Clock::now();
    const auto decoded = ov::platform::decodeMovieFile(*result.concatenatedVideoURL, boundaries);
    steps.check = since(t);
    if (!decoded.ok()) {
        std::fprintf(stderr, "check failed: %s\n", decoded.error.c_str());
    }
    // Each joined copy is about as large as all its chunks together, so it goes before the next
    // repeat.
    fs::remove(*result.concatenatedVideoURL);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0 and is raised to 1, so the vectors below hold at least
    // one run and min_element has something to point to.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const auto root = fs::temp_directory_path() / ("ov-bench-join-" + std::to_string(std::random_device{}()));
    const auto recording = root / "recording";
    fs::create_directories(recording);
    std::printf("verified join against a bare ffmpeg concat copy, medians of %d runs; load average %.1f\n", repeats,
                loadAverage());
    for (int count : {4, 16, 64}) {
        const auto list = chunks(recording, count);
        std::vector<double> bare, join, readChunks, check, ratios;
        for (int i = 0; i < repeats; ++i) {
            bare.push_back(bareConcat(recording, list, root / "bare.mp4"));
            Steps steps;
            join.push_back(verifiedJoin(recording, list, root / "Movies", steps));
            readChunks.push_back(steps.readChunks);
            check.push_back(steps.check);
            // Pairs the two runs of the same turn, for the printed range only. The headline ratio
            // divides the medians instead: bare 1, 2, 3 s and join 3, 2, 4 s give 3 / 2 = 1.50,
            // while the range is 1.00-3.00.
            ratios.push_back(join.back() / bare.back());
        }
        std::printf(
            "%2d chunks: join %.3f s, bare concat %.3f s, ratio %.2f (runs %.2f-%.2f); of the join: chunks "
            "read %.3f s, copy checked %.3f s\n",
            count, median(join), median(bare), median(join) / median(bare),
            *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
            median(readChunks), median(check));
    }
    std::printf("load average after: %.1f\n", loadAverage());
    fs::remove_all(root);
    return 0;
}
