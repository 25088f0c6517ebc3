// Memory and threads over a long screen recording: the screen recorder (capture, encode, chunks)
// on the whole X screen with the default microphone, beside the ffmpeg command line recording
// the same screen and microphone with the same encoder settings in the same run. Samples the
// resident memory and the thread count every few seconds and prints them minute by minute, the
// peak, and the growth per minute after the first minute (a flat recording grows near zero).
//
//   ov_bench_long_recording [seconds] [chunk KiB]   (default 600 s, 5120 KiB chunks)
//
// Needs DISPLAY and a microphone (scripts/with-test-services.sh gives both: Xvfb 1920x1080 and
// a PulseAudio sine source). With OV_TEST_S3_ENDPOINT set (the test services' object store)
// each finished chunk is sent as the uploader sends it, a multipart upload, while the
// recording goes on; finished chunks are deleted once sent (or at once without a store).

#include "RecordingRoad.h"
#include "ScreenAnimation.h"
#include "capture/ScreenRecorder.h"
#include "capture/VideoFileOutput.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/objectstore/S3Client.h"

#include <QApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sample {
    double seconds = 0;
    double rssMiB = 0;
    double anonMiB = 0, fileMiB = 0, sharedMiB = 0; // what the resident memory is
    int threads = 0;
};

// VmRSS and Threads of a process from /proc/<pid>/status.
Sample read(pid_t pid, double seconds) {
    Sample s{seconds, 0, 0};
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("VmRSS:")) {
            s.rssMiB = std::atof(line.c_str() + 6) / 1024.0;
        } else if (line.starts_with("RssAnon:")) {
            s.anonMiB = std::atof(line.c_str() + 8) / 1024.0;
        } else if (line.starts_with("RssFile:")) {
            s.fileMiB = std::atof(line.c_str() + 8) / 1024.0;
        } else if (line.starts_with("RssShmem:")) {
            s.sharedMiB = std::atof(line.c_str() + 9) / 1024.0;
        } else if (line.starts_with("Threads:")) {
            s.threads = std::atoi(line.c_str() + 8);
        }
    }
    return s;
}

struct Summary {
    double startMiB = 0, peakMiB = 0, endMiB = 0;
    double growthMiBPerMinute = 0; // least-squares slope from the end of the first minute
    Sample peak;
    int startThreads = 0, maxThreads = 0, endThreads = 0;
    int settledMinThreads = 0, settledMaxThreads = 0; // after the first minute
};

constexpr double settleSeconds = 60;

Summary summarise(const std::vector<Sample>& samples) {
    Summary s;
    if (samples.empty()) {
        return s;
    }
    s.startMiB = samples.front().rssMiB;
    s.endMiB = samples.back().rssMiB;
    s.startThreads = samples.front().threads;
    s.endThreads = samples.back().threads;
    s.settledMinThreads = 1 << 20;
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& x : samples) {
        if (x.rssMiB > s.peakMiB) {
            s.peak = x;
        }
        s.peakMiB = std::max(s.peakMiB, x.rssMiB);
        s.maxThreads = std::max(s.maxThreads, x.threads);
        if (x.seconds < settleSeconds) {
            continue;
        }
        s.settledMinThreads = std::min(s.settledMinThreads, x.threads);
        s.settledMaxThreads = std::max(s.settledMaxThreads, x.threads);
        const double m = x.seconds / 60.0;
        n += 1;
        sx += m;
        sy += x.rssMiB;
        sxx += m * m;
        sxy += m * x.rssMiB;
    }
    if (n >= 2 && n * sxx - sx * sx > 0) {
        s.growthMiBPerMinute = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    }
    if (s.settledMaxThreads == 0) {
        s.settledMinThreads = 0;
    }
    return s;
}

void print(const char* name, const Summary& s) {
    std::printf(
        "%-16s RSS start %6.0f MiB  peak %6.0f MiB  end %6.0f MiB  growth after minute 1 %+6.2f MiB/min  "
        "threads %d -> max %d -> %d (after minute 1: %d..%d)\n",
        name, s.startMiB, s.peakMiB, s.endMiB, s.growthMiBPerMinute, s.startThreads, s.maxThreads, s.endThreads,
        s.settledMinThreads, s.settledMaxThreads);
    std::printf("%-16s at the peak: anonymous %.0f MiB, files %.0f MiB, shared (captured frames) %.0f MiB\n", "",
                s.peak.anonMiB, s.peak.fileMiB, s.peak.sharedMiB);
}

// The last sample of each minute (the one nearest its end), minute 0 being the first sample.
std::vector<Sample> perMinute(const std::vector<Sample>& samples) {
    std::vector<Sample> minutes;
    if (samples.empty()) {
        return minutes;
    }
    minutes.push_back(samples.front());
    for (const auto& x : samples) {
        const auto minute = static_cast<std::size_t>(x.seconds / 60.0);
        if (minute >= minutes.size()) {
            minutes.resize(minute + 1, x);
        }
        minutes[minute] = x;
    }
    return minutes;
}

// Minute by minute, both sides: resident memory (its change over the minute; of it anonymous
// and shared), and threads.
void printMinutes(const std::vector<Sample>& mine, const std::vector<Sample>& peer) {
    const auto a = perMinute(mine);
    const auto b = perMinute(peer);
    std::printf("%6s  %-40s  %-40s\n", "", "ScreenRecorder", "ffmpeg CLI");
    std::printf("%6s  %-40s  %-40s\n", "minute", "RSS MiB (change) anon shared threads",
                "RSS MiB (change) anon shared threads");
    const auto cell = [](const std::vector<Sample>& v, std::size_t i) {
        char text[96] = "";
        if (i < v.size()) {
            std::snprintf(text, sizeof text, "%6.1f (%+5.1f) %6.1f %6.1f %3d", v[i].rssMiB,
                          i ? v[i].rssMiB - v[i - 1].rssMiB : 0.0, v[i].anonMiB, v[i].sharedMiB, v[i].threads);
        }
        return std::string(text);
    };
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        std::printf("%6zu  %-40s  %-40s\n", i, cell(a, i).c_str(), cell(b, i).c_str());
    }
}

// Sends each finished chunk to the object store as the uploader does (one multipart upload,
// while the recording goes on), then deletes it. Without a store the chunk goes at once.
class ChunkSender final : public ov::VideoFileOutputDelegate {
public:
    std::atomic<bool> ended{false};

    ChunkSender() {
        const char* endpoint = std::getenv("OV_TEST_S3_ENDPOINT");
        if (!endpoint || !*endpoint) {
            return;
        }
        const char* key = std::getenv("OV_TEST_S3_ACCESS_KEY");
        const char* secret = std::getenv("OV_TEST_S3_SECRET_KEY");
        ov::platform::S3ClientConfiguration configuration;
        configuration.endpoint = endpoint;
        client_ = std::make_unique<ov::platform::S3Client>(
            configuration, std::make_shared<ov::platform::StaticCredentialsProvider>(
                               ov::platform::AwsCredentials{key ? key : "S3RVER", secret ? secret : "S3RVER", {}, {}}));
        bucket_ = "ov-bench-long-" + std::to_string(getpid());
        if (!client_->createBucket(bucket_)) {
            std::fprintf(stderr, "no bucket at %s: chunks are not sent\n", endpoint);
            client_.reset();
        }
    }
    ~ChunkSender() override { waitForUploads(); }

    bool uploads() const { return client_ != nullptr; }
    int chunks() const { return chunks_; }
    int failedUploads() const { return failed_; }

    void waitForUploads() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return inFlight_ == 0; });
    }

    void updateVideoDimensions(double, double) override {}
    void recordingDidFail(const ov::platform::MediaError& e) override {
        std::fprintf(stderr, "recording failed: %s\n", e.failureReason.c_str());
        ended = true;
    }
    void recordingDidFinish(const std::filesystem::path& url) override { add(url, true); }
    void chunkDidFinish(const std::filesystem::path& url, bool isLast) override { add(url, isLast); }

private:
    void add(const fs::path& file, bool last) {
        int number = 0;
        {
            std::lock_guard lock(mutex_);
            number = ++chunks_;
            if (client_) {
                ++inFlight_;
            }
        }
        if (client_) {
            // A chunk of the usual size goes up as one part, as the uploader sends it.
            ov::platform::MultipartUploadRequest request{
                bucket_, "multifile_recordings/1/" + std::to_string(number) + ".mp4", file};
            std::error_code sizeError;
            const auto size = fs::file_size(file, sizeError);
            if (!sizeError && size > request.partSize && size <= 8 * 1024 * 1024) {
                request.partSize = size;
            }
            request.contentType.clear();
            client_->multipartUpload(
                std::move(request), {},
                [this, file](const ov::platform::ObjectStoreResult<ov::platform::UploadResult>& result) {
                    std::error_code ec;
                    fs::remove(file, ec);
                    std::lock_guard lock(mutex_);
                    failed_ += result.isSuccess() ? 0 : 1;
                    if (--inFlight_ == 0) {
                        idle_.notify_all();
                    }
                });
        } else {
            std::error_code ec;
            fs::remove(file, ec);
        }
        ended = ended || last;
    }

    std::unique_ptr<ov::platform::S3Client> client_;
    std::string bucket_;
    std::mutex mutex_;
    std::condition_variable idle_;
    int chunks_ = 0, inFlight_ = 0, failed_ = 0;
};

std::vector<Sample> recordWithScreenRecorder(int seconds, std::uint64_t chunkBytes, const fs::path& folder,
                                             const std::shared_ptr<ChunkSender>& reports, std::int64_t& dropped) {
    std::vector<Sample> samples;
    {
        ov::ScreenRecorder recorder;
        recorder.setCanAllowChunkedRecording(true);
        recorder.videoFileOutput()->setChunkSize(chunkBytes);
        recorder.setFolderURL(folder);
        recorder.setDelegate(reports);
        recorder.prepareSession();
        recorder.startRecording();
        const auto t0 = Clock::now();
        while (!recorder.isRecording() && Clock::now() - t0 < std::chrono::seconds(15)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        const auto start = Clock::now();
        auto next = start;
        while (Clock::now() - start < std::chrono::seconds(seconds)) {
            const double at = std::chrono::duration<double>(Clock::now() - start).count();
            samples.push_back(read(getpid(), at));
            next += std::chrono::seconds(5);
            while (Clock::now() < next) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            }
        }
        recorder.stopRecording();
        while (!reports->ended) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        dropped = recorder.videoFileOutput()->session().droppedVideoFrames();
    }
    reports->waitForUploads();
    return samples;
}

std::vector<Sample> recordWithFfmpeg(int seconds, int width, int height, const fs::path& out) {
    std::vector<Sample> samples;
    const pid_t pid = ov::bench::spawn(ov::bench::ffmpegScreenAndMicrophone(seconds, width, height, out));
    const auto start = Clock::now();
    while (true) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            break;
        }
        samples.push_back(read(pid, std::chrono::duration<double>(Clock::now() - start).count()));
        std::this_thread::sleep_for(std::chrono::seconds(5));
    }
    std::error_code ec;
    fs::remove(out, ec);
    return samples;
}

} // namespace

int main(int argc, char** argv) {
    const auto size = ov::bench::screenToRecord();
    if (!size) return 0;
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 600;
    const std::uint64_t chunkBytes = (argc > 2 ? std::max(64, std::atoi(argv[2])) : 5120) * std::uint64_t{1024};
    const auto [width, height] = *size;

    const auto folder = fs::temp_directory_path() / ("ov-bench-long-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const pid_t animation = ov::bench::startAnimation(width, height, std::chrono::milliseconds(33), true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::int64_t dropped = 0;
    auto sender = std::make_shared<ChunkSender>();
    const auto mineSamples = recordWithScreenRecorder(seconds, chunkBytes, folder, sender, dropped);
    const auto peerSamples = recordWithFfmpeg(seconds, width, height, folder / "ffmpeg.mp4");
    const auto mine = summarise(mineSamples);
    const auto peer = summarise(peerSamples);
    kill(animation, SIGTERM);
    waitpid(animation, nullptr, 0);
    fs::remove_all(folder);

    std::printf(
        "%dx%d screen at 30 fps with the microphone, %d s, chunks of %llu KiB (%d chunks, %s, %lld frames "
        "discarded at capture)\n",
        width, height, seconds, static_cast<unsigned long long>(chunkBytes / 1024), sender->chunks(),
        sender->uploads() ? (sender->failedUploads() ? "some uploads failed" : "each uploaded to the object store")
                          : "deleted as they came",
        static_cast<long long>(dropped));
    printMinutes(mineSamples, peerSamples);
    print("ScreenRecorder", mine);
    print("ffmpeg CLI", peer);
    std::printf("ratio ScreenRecorder/ffmpeg: peak RSS %.2f\n", peer.peakMiB > 0 ? mine.peakMiB / peer.peakMiB : 0.0);
    return 0;
}
