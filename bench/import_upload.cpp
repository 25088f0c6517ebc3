// Importing a 200 MiB video file into the object store through the import uploader (streamed from
// disk in 5 MiB parts), then `aws s3 cp` of the same file to the same store in the same run.
// Reports both rates and their ratio, and how much the process's resident memory grew during the
// import (its peak, reset just before: the goal is well under 64 MiB, the file never being held
// whole), and whether the stored object is the file byte for byte.
//
// Run with bench/objectstore_upload.sh build/release import_upload (starts the local store), or
// with OV_TEST_S3_ENDPOINT set to a running one. The back end is not involved: the conversion
// request goes to a closed local port and its failure ends the import once the file is stored.
#include "BenchSupport.h"
#include "platform/store/CoreDataDefault.h"
#include "upload/CoreDataManager.h"
#include "upload/ImportVideoUploader.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using ov::bench::cpuSeconds;

constexpr std::size_t fileSize = 200u * 1024 * 1024;

std::string env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
double statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
    }
    return 0;
}

void BM_Import200MiB(benchmark::State& state) {
    const std::string endpoint = env("OV_TEST_S3_ENDPOINT", "");
    if (endpoint.empty()) {
        state.SkipWithError("OV_TEST_S3_ENDPOINT is not set: start the local object store");
        return;
    }
    setenv("OV_BACKEND_URL", "http://127.0.0.1:9/", 1);
    const auto dir = std::filesystem::temp_directory_path() / ("ov-bench-import-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "imported.mp4";
    {
        std::mt19937_64 random(7);
        std::ofstream out(file, std::ios::binary);
        std::vector<std::uint64_t> block(1 << 17);
        for (std::size_t written = 0; written < fileSize; written += block.size() * 8) {
            for (auto& word : block) word = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }

    ov::platform::S3ClientConfiguration configuration;
    configuration.endpoint = endpoint;
    const ov::platform::AwsCredentials credentials{
        env("OV_TEST_S3_ACCESS_KEY", "S3RVER"), env("OV_TEST_S3_SECRET_KEY", "S3RVER"), {}, {}};
    const std::string bucket = "ov-bench-import-" + std::to_string(getpid());
    ov::platform::S3Client(configuration, std::make_shared<ov::platform::StaticCredentialsProvider>(credentials))
        .createBucket(bucket);
    ov::platform::CoreDataDefault store(dir / "store");
    ov::CoreDataManager manager(store);

    for (auto _ : state) {
        ov::ImportVideoUploader::Environment environment;
        environment.coreDataManager = &manager;
        environment.makeAWSClient = [&] {
            return std::make_unique<ov::platform::S3Client>(
                configuration, std::make_shared<ov::platform::StaticCredentialsProvider>(credentials));
        };
        auto uploader = ov::ImportVideoUploader::make(std::move(environment));
        ov::platform::S3Video video;
        video.url = file.string();
        video.bucketID = bucket;
        video.deliveryToken = "imports/bench.mp4";
        bool stored = false;
        bool failed = false;
        ov::ImportVideoUploader::Callbacks callbacks;
        callbacks.putFailed = [&](const ov::OVError&) { failed = true; };
        callbacks.completion = [&](ov::Result<bool>) { stored = true; }; // the conversion, after the transfer

        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak
        const double rssBefore = statusKiB("VmRSS");
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const auto start = std::chrono::steady_clock::now();
        uploader->uploadFile(video, callbacks);
        while (!stored && !failed) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (failed) {
            state.SkipWithError("the import's transfer failed");
            break;
        }
        const double mib = static_cast<double>(fileSize) / (1024.0 * 1024.0);
        state.counters["MiB_per_s"] = mib / seconds;
        state.counters["cpu_ms_per_MiB"] = 1000.0 * (cpuSeconds(RUSAGE_SELF) - cpuBefore) / mib;
        state.counters["rss_growth_MiB"] = (statusKiB("VmHWM") - rssBefore) / 1024.0;

        // The stored object is the file, byte for byte (read back after the measurement).
        {
            std::ifstream in(file, std::ios::binary);
            const std::string original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            ov::platform::S3Client reader(configuration,
                                          std::make_shared<ov::platform::StaticCredentialsProvider>(credentials));
            const auto stored = reader.getObject(bucket, *video.deliveryToken);
            const auto* bytes = stored.value();
            state.counters["byte_identical"] = bytes && *bytes == original ? 1 : 0;
        }

        const std::string command =
            "AWS_ACCESS_KEY_ID=" + credentials.accessKeyId + " AWS_SECRET_ACCESS_KEY=" + credentials.secretAccessKey +
            " AWS_DEFAULT_REGION=us-east-1 " + std::string(ov::bench::awsCommand) + " --endpoint-url " + endpoint +
            " s3 cp --only-show-errors " + file.string() + " s3://" + bucket + "/aws_cli/imported.mp4";
        const auto awsStart = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("aws s3 cp failed");
            break;
        }
        const double awsSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - awsStart).count();
        state.counters["aws_cli_MiB_per_s"] = mib / awsSeconds;
        state.counters["rate_vs_aws_cli"] = awsSeconds / seconds;
    }
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_Import200MiB)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
