// Upload rate and peak memory of the object-store client: 100 chunks of 5.2 MiB, one
// multipart upload each (a 5 MiB part and the rest), one after the other as the recorder
// produces them, on loopback through the verifying local store; then `aws s3 cp` (Debian's
// awscli) sends the same files to the same store in the same run.
//
// Run with bench/objectstore_upload.sh (starts the local store), or with OV_TEST_S3_ENDPOINT
// set to a running one.
#include "BenchSupport.h"
#include "platform/objectstore/S3Client.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

namespace {

constexpr int chunkCount = 100;
constexpr std::size_t chunkSize = 5452595; // 5.2 MiB

std::string endpoint() {
    const char* value = std::getenv("OV_TEST_S3_ENDPOINT");
    return value ? value : "";
}

ov::platform::AwsCredentials credentials() {
    const char* key = std::getenv("OV_TEST_S3_ACCESS_KEY");
    const char* secret = std::getenv("OV_TEST_S3_SECRET_KEY");
    return {key ? key : "S3RVER", secret ? secret : "S3RVER", {}, {}};
}

double peakMiB(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
}

std::filesystem::path makeChunks() {
    const auto dir = std::filesystem::temp_directory_path() / ("ov-bench-chunks-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::mt19937 random(7);
    std::string data(chunkSize, '\0');
    for (int i = 0; i < chunkCount; ++i) {
        for (auto& c : data) c = static_cast<char>(random());
        std::ofstream(dir / ("captured-" + std::to_string(i) + ".mp4"), std::ios::binary)
            .write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    return dir;
}

void BM_MultipartUpload100Chunks(benchmark::State& state) {
    if (endpoint().empty()) {
        state.SkipWithError("OV_TEST_S3_ENDPOINT is not set: run bench/objectstore_upload.sh");
        return;
    }
    const auto dir = makeChunks();
    ov::platform::S3ClientConfiguration configuration;
    configuration.endpoint = endpoint();
    ov::platform::S3Client client(configuration,
                                  std::make_shared<ov::platform::StaticCredentialsProvider>(credentials()));
    const std::string bucket = "ov-bench-" + std::to_string(getpid());
    client.createBucket(bucket);

    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < chunkCount; ++i) {
            std::promise<bool> done;
            client.multipartUpload({bucket, "multifile_recordings/1/" + std::to_string(i) + ".mp4",
                                    dir / ("captured-" + std::to_string(i) + ".mp4")},
                                   {}, [&done](auto result) { done.set_value(result.isSuccess()); });
            if (!done.get_future().get()) state.SkipWithError("an upload failed");
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double mib = chunkCount * static_cast<double>(chunkSize) / (1024.0 * 1024.0);
    state.counters["MiB_per_s"] = mib / seconds;
    state.counters["peak_rss_MiB"] = peakMiB(RUSAGE_SELF);

    // The same files with the AWS command-line client, against the same store: once with its
    // default of ten requests at a time, once one at a time as our uploader sends chunks.
    const auto config = dir / "aws-serial.conf";
    std::ofstream(config) << "[default]\ns3 =\n    max_concurrent_requests = 1\n";
    struct Run {
        const char* name;
        std::string environment;
    };
    const Run runs[] = {{"aws_cli", ""}, {"aws_cli_serial", "AWS_CONFIG_FILE=" + config.string() + " "}};
    for (const auto& run : runs) {
        const std::string command = run.environment + "AWS_ACCESS_KEY_ID=" + credentials().accessKeyId +
                                    " AWS_SECRET_ACCESS_KEY=" + credentials().secretAccessKey +
                                    " AWS_DEFAULT_REGION=us-east-1 " + std::string(ov::bench::awsCommand) +
                                    " --endpoint-url " + endpoint() +
                                    " s3 cp --recursive --only-show-errors --exclude '*.conf' " + dir.string() +
                                    " s3://" + bucket + "/" + run.name + "/";
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const double awsSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
            std::fprintf(stderr, "aws s3 cp failed (status %d)\n", status);
            continue;
        }
        state.counters[std::string(run.name) + "_MiB_per_s"] = mib / awsSeconds;
    }
    state.counters["aws_cli_peak_rss_MiB"] = peakMiB(RUSAGE_CHILDREN);
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_MultipartUpload100Chunks)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
