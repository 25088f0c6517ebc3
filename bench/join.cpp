// How long the join of a recording takes: probing each chunk, ffmpeg's stream copy and the
// check of the result, for recordings of 4 and 16 chunks of about 5 MiB (720p, 4 s each).
#include "capture/FFmpegHelper.h"
#include "platform/system/Process.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

namespace fs = std::filesystem;

namespace {

fs::path benchFolder() {
    static const fs::path folder = [] {
        auto dir = fs::temp_directory_path() / ("ov-bench-join-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir / "recording");
        return dir;
    }();
    return folder;
}

// Chunks are made once and reused: the first chunk is copied, the join does not care.
std::vector<ov::JoinChunk> chunks(int count) {
    const auto recording = benchFolder() / "recording";
    const auto first = recording / "captured-01.mp4";
    if (!fs::exists(first)) {
        auto ffmpeg = ov::platform::Process::findExecutable("ffmpeg", "ffmpeg_path");
        auto run = ov::platform::Process::run(ffmpeg.path.value_or("ffmpeg"), {"-nostdin",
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
        std::snprintf(name, sizeof name, "captured-%.2i.mp4", i);
        if (!fs::exists(recording / name)) {
            fs::copy_file(first, recording / name);
        }
        list.push_back({recording / name, static_cast<std::int16_t>(i), std::nullopt});
    }
    return list;
}

void BM_JoinChunks(benchmark::State& state) {
    auto list = chunks(static_cast<int>(state.range(0)));
    ov::FFmpegHelper helper;
    std::uintmax_t bytes = 0;
    for (const auto& c : list) {
        bytes += fs::file_size(*c.fileURL);
    }
    for (auto _ : state) {
        auto result = helper.mergeChunks({benchFolder() / "recording", list, benchFolder() / "Movies"});
        if (!result.succeeded()) {
            state.SkipWithError(result.message.c_str());
            break;
        }
        fs::remove(*result.concatenatedVideoURL);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["chunkMiB"] = static_cast<double>(bytes) / list.size() / (1024.0 * 1024.0);
}
BENCHMARK(BM_JoinChunks)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(benchFolder());
    return 0;
}
