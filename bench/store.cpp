// What a write-through store costs the callers: a chunk row (committed with a full sync) as
// the movie writer's queue sees it, a flag write as the uploader sees it, and the start-up
// query of unfinished uploads over a store with many recordings.
#include "platform/store/CoreDataDefault.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

namespace fs = std::filesystem;
using namespace ov::platform;

namespace {

// The random suffix gives each call a folder of its own, so rows from an earlier run don't add to
// a measurement. The caller deletes the folder.
fs::path freshFolder() {
    std::random_device rd;
    auto dir = fs::temp_directory_path() / ("ov-bench-store-" + std::to_string(rd()));
    fs::create_directories(dir);
    return dir;
}

RecordConfiguration recording() {
    RecordConfiguration r;
    r.id = "BENCH";
    r.resolution = "1080";
    return r;
}

} // namespace

static void BM_ChunkRowWrite(benchmark::State& state) {
    const auto dir = freshFolder();
    {
        // The store lives in an inner block so that it is destroyed before remove_all deletes the
        // folder under it.
        CoreDataDefault store(dir);
        const auto rec = store.insert(recording())->objectID;
        std::int16_t n = 0;
        for (auto _ : state) {
            VideoChunk c;
            c.fileURL = "file:///tmp/rec/captured-01.mp4";
            // Offsets run 1 to 30000 and then start again (0 gives 1, 29999 gives 30000, 30000
            // gives 1), which keeps them within int16_t's 32767 however many iterations the
            // library chooses.
            n = static_cast<std::int16_t>(n % 30000 + 1);
            c.fileOffset = n;
            c.recordConfiguration = rec;
            benchmark::DoNotOptimize(store.insert(c));
        }
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_ChunkRowWrite)->Unit(benchmark::kMicrosecond);

static void BM_ChunkUploadedFlag(benchmark::State& state) {
    const auto dir = freshFolder();
    {
        CoreDataDefault store(dir);
        const auto rec = store.insert(recording())->objectID;
        VideoChunk c;
        c.fileURL = "file:///tmp/rec/captured-01.mp4";
        c.fileOffset = 1;
        c.recordConfiguration = rec;
        // The single chunk row is inserted before the loop, so the timing covers the flag write
        // alone.
        const auto chunk = store.insert(c)->objectID;
        bool flag = false;
        for (auto _ : state) {
            // Flipping first makes each write differ from the one before: true, false, true and so
            // on.
            flag = !flag;
            benchmark::DoNotOptimize(store.setChunkUploaded(chunk, flag));
        }
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_ChunkUploadedFlag)->Unit(benchmark::kMicrosecond);

static void BM_UnfinishedUploads(benchmark::State& state) {
    const auto dir = freshFolder();
    {
        CoreDataDefault store(dir);
        // Filling happens before the timed loop. Each recording gets 20 chunks, so an argument of
        // 10 queries over 200 chunk rows and 100 over 2000.
        for (int r = 0; r < state.range(0); ++r) {
            const auto rec = store.insert(recording())->objectID;
            for (std::int16_t i = 1; i <= 20; ++i) {
                VideoChunk c;
                c.fileURL = "file:///tmp/rec/captured.mp4";
                c.fileOffset = i;
                c.recordConfiguration = rec;
                store.insert(c);
            }
        }
        for (auto _ : state) {
            benchmark::DoNotOptimize(store.unfinishedUploads());
        }
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_UnfinishedUploads)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
