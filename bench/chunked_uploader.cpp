// The chunked uploader on loopback through the verifying local store: 10, 40 and 100 chunks of
// 5.2 MiB handed in back to back (a backlog, as after a stretch without network), each written
// through to a recording store on disk and uploaded as a multipart upload of its own (one part
// each: three requests a chunk). Then `aws s3 cp` (Debian's awscli, its default of ten requests
// at a time, one PUT per file) sends the same files to the same store in the same run. Measures
// both rates and their ratio, the CPU time per MiB of each, how long `addVideoChunk` holds the
// movie writer's queue while uploads run, and the peak memory. OV_BENCH_CHUNKS_IN_FLIGHT
// overrides the uploader's chunks at a time.
//
// Run with bench/objectstore_upload.sh build/release chunked_uploader (starts the local store),
// or with OV_TEST_S3_ENDPOINT set to a running one.
#include "BenchSupport.h"
#include "platform/store/CoreDataDefault.h"
#include "upload/CoreDataManager.h"
#include "upload/NetworkObserver.h"
#include "upload/S3UploadManager.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

namespace {

using ov::bench::cpuSeconds;

constexpr std::size_t chunkSize = 5452595; // 5.2 MiB

std::string env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

void BM_ChunkedUploader(benchmark::State& state) {
    const auto chunkCount = static_cast<int>(state.range(0));
    const std::string endpoint = env("OV_TEST_S3_ENDPOINT", "");
    if (endpoint.empty()) {
        state.SkipWithError("OV_TEST_S3_ENDPOINT is not set: start the local object store");
        return;
    }
    const auto dir = std::filesystem::temp_directory_path() / ("ov-bench-uploader-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::filesystem::path> files;
    std::mt19937 random(11);
    std::string data(chunkSize, '\0');
    for (int i = 1; i <= chunkCount; ++i) {
        for (auto& c : data) c = static_cast<char>(random());
        files.push_back(dir / ("captured-" + std::to_string(i) + ".mp4"));
        std::ofstream(files.back(), std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    }

    ov::platform::S3ClientConfiguration configuration;
    configuration.endpoint = endpoint;
    const ov::platform::AwsCredentials credentials{
        env("OV_TEST_S3_ACCESS_KEY", "S3RVER"), env("OV_TEST_S3_SECRET_KEY", "S3RVER"), {}, {}};
    const std::string bucket = "ov-bench-uploader-" + std::to_string(getpid());
    ov::platform::S3Client(configuration, std::make_shared<ov::platform::StaticCredentialsProvider>(credentials))
        .createBucket(bucket);

    ov::platform::CoreDataDefault store(dir / "store");
    ov::CoreDataManager manager(store);
    ov::NetworkObserver network([] { return std::make_unique<ov::platform::ManualNetworkSource>(); });
    network.pathMonitor().start();
    while (!network.pathMonitor().isNetworkAvailable()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    ov::ChunkedUploaderEnvironment environment;
    environment.coreDataManager = &manager;
    environment.networkObserver = &network;
    if (const char* inFlight = std::getenv("OV_BENCH_CHUNKS_IN_FLIGHT")) {
        environment.maxChunksInFlight = std::atoi(inFlight);
    }
    environment.makeAWSClient = [&] {
        return std::make_unique<ov::platform::S3Client>(
            configuration, std::make_shared<ov::platform::StaticCredentialsProvider>(credentials));
    };

    for (auto _ : state) {
        const auto recording = *store.insert(ov::platform::RecordConfiguration{});
        std::promise<ov::ChunkedUploadResult> finished;
        auto uploader = ov::S3UploadManager::makeChunkedUploader(
            recording, {}, [&finished](ov::ChunkedUploadResult result) { finished.set_value(std::move(result)); },
            environment);
        ov::platform::S3Video video;
        video.bucketID = bucket;
        video.screenID = 1;
        video.uploadScreenID = "screen";
        uploader->setS3Video(video);

        std::vector<double> holdMs;
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < chunkCount; ++i) {
            const auto before = std::chrono::steady_clock::now();
            uploader->addVideoChunk(files[static_cast<std::size_t>(i)].string(), i + 1 == chunkCount);
            holdMs.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
            // A recorder at 8 Mbit/s finishes a 5.2 MiB chunk every ~5 s; here chunks come as
            // fast as the store takes them, so uploads are always running behind.
        }
        if (!finished.get_future().get().isSuccess()) state.SkipWithError("the upload failed");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        const double mib = chunkCount * static_cast<double>(chunkSize) / (1024.0 * 1024.0);

        std::sort(holdMs.begin(), holdMs.end());
        state.counters["MiB_per_s"] = mib / seconds;
        state.counters["cpu_ms_per_MiB"] = 1000.0 * cpu / mib;
        state.counters["addVideoChunk_median_ms"] = holdMs[holdMs.size() / 2];
        state.counters["addVideoChunk_max_ms"] = holdMs.back();

        // The same files with the AWS command-line client and its default parallelism.
        const std::string command =
            "AWS_ACCESS_KEY_ID=" + credentials.accessKeyId + " AWS_SECRET_ACCESS_KEY=" + credentials.secretAccessKey +
            " AWS_DEFAULT_REGION=us-east-1 " + std::string(ov::bench::awsCommand) + " --endpoint-url " + endpoint +
            " s3 cp --recursive --only-show-errors --exclude 'store/*' " + dir.string() + " s3://" + bucket +
            "/aws_cli/";
        const double awsCpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        const auto awsStart = std::chrono::steady_clock::now();
        if (const int status = std::system(command.c_str()); status != 0) {
            state.SkipWithError("aws s3 cp failed");
            break;
        }
        const double awsSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - awsStart).count();
        state.counters["aws_cli_MiB_per_s"] = mib / awsSeconds;
        state.counters["aws_cli_cpu_ms_per_MiB"] = 1000.0 * (cpuSeconds(RUSAGE_CHILDREN) - awsCpuBefore) / mib;
        state.counters["rate_vs_aws_cli"] = awsSeconds / seconds;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_ChunkedUploader)->Arg(10)->Arg(40)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
