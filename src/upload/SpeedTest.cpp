/*
 * Measures transfer speed by fetching a test file over HTTP and, if asked, uploading it to a
 * bucket in parts. start() claims the in-progress flag, download() fetches the file or reuses the
 * one on disk, and downloadCompleted() either goes on to startUploadTest() or ends the run. The
 * paths that end a run go through finish(), which releases the flag; one that skipped it would
 * block later tests. Transfer callbacks hold weak pointers, so a running transfer does not keep
 * the test alive. Download and upload samples feed the same running maximum, guarded by a mutex.
 */
#include "upload/SpeedTest.h"

#include "backend/NetworkRequestManager.h"
#include "foundation/OVFileManager.h"
#include "platform/AppSettings.h"
#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/http/HttpClient.h"
#include "upload/AWSClientSettings.h"

#include <cmath>
#include <fstream>
#include <random>

namespace ov {

namespace {

constexpr double bitsPerMegabit = 1048576.0;

// The steady clock keeps the measured time right when the system clock is changed during a
// transfer.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The second argument is a count, not an upper bound: uniform(1000, 99001) gives 1000 to 100000
// inclusive. It must be at least 1. Each thread has its own generator, so no lock is needed.
int uniform(int from, int count) {
    static thread_local std::mt19937 generator{std::random_device{}()};
    return from + std::uniform_int_distribution<int>(0, count - 1)(generator);
}

// Writes the bytes next to `file` and renames them into place: a test file is whole or absent.
bool writeWhole(const std::filesystem::path& file, const std::string& bytes) {
    // Staying in the same folder keeps the rename within one file system. The inner block closes
    // the stream before the file is renamed.
    const auto partial = file.parent_path() / (file.filename().string() + ".partial");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.good()) return false;
    }
    std::error_code error;
    std::filesystem::rename(partial, file, error);
    if (error) std::filesystem::remove(partial, error);
    return !error;
}

} // namespace

SpeedTestSettings SpeedTestSettings::current() {
    using platform::AppSettings;
    SpeedTestSettings settings;
    settings.fileHost = AppSettings::value("speed_test_file_host");
    settings.bucket = AppSettings::value("speed_test_bucket");
    settings.guestToken = AppSettings::value("guest_token");
    // Without a private directory testFile stays empty, and download() then ends the run before
    // any request.
    if (const auto folder = OVFileManager::shared().privateDirectory()) settings.testFile = *folder / "test_data.txt";
    return settings;
}

// The token becomes part of a request path, so only characters that need no escaping there are let
// through; a slash or question mark would change the address. The loop reads unsigned char because
// isalnum() is undefined for negative values.
bool SpeedTestSettings::isValidGuestToken(const std::string& token) {
    if (token.size() != 22) return false;
    for (const unsigned char c : token) {
        if (!std::isalnum(c) && c != '-' && c != '_') return false;
    }
    return true;
}

// --- Guest credentials

GuestCredentialsSource::GuestCredentialsSource(std::string guestToken) : guestToken_(std::move(guestToken)) {}

void GuestCredentialsSource::getFederatedAWSToken(std::function<void(FederatedTokenResult)> completion) {
    auto start = [self = shared_from_this(), completion = std::move(completion)]() mutable {
        // Each request gets a manager of its own, kept alive by the response handler that captures
        // it. The handler moves it into a queued block at the end, so that it is not destroyed
        // while its own callback is still running.
        auto manager = std::make_shared<NetworkRequestManager>();
        // The guest token in the path is the only credential: the user's own stay out of it.
        const Dictionary query = {{"region", "us-east-1"}, {"is_test_tools", true}};
        manager->request("api/user_guest/get_federated_aws_token/" + self->guestToken_, RequestMethod::POST, query,
                         Dictionary::object(), RequestEncoding::form(), false,
                         [manager, completion = std::move(completion)](Response<Dictionary> response) mutable {
                             if (const auto* error = response.result.error()) {
                                 completion(*error);
                             } else {
                                 completion(AWSCredentials::fromJSON(*response.result.value()));
                             }
                             // The manager goes once its one request has answered.
                             platform::MainQueue::async([manager = std::move(manager)] {});
                         });
    };
    if (platform::MainQueue::isMainThread()) {
        start();
    } else {
        platform::MainQueue::async(std::move(start));
    }
}

// --- The test

std::shared_ptr<SpeedTest> SpeedTest::make() { return make(Environment{}); }

std::shared_ptr<SpeedTest> SpeedTest::make(Environment environment) {
    // Ownership by a shared_ptr is what makes weak_from_this() work; without it the transfer
    // callbacks would find no test and do nothing.
    return std::shared_ptr<SpeedTest>(new SpeedTest(std::move(environment)));
}

SpeedTest::SpeedTest(Environment environment) : environment_(std::move(environment)) {}

SpeedTest::~SpeedTest() {
    // The client exists only if some run got as far as uploading.
    if (awsClient_) shutDownAWSClient(std::move(awsClient_));
}

// Gives megabits of 1048576 bits, rounded to two decimals: 5242880 bytes are 41943040 bits, which
// in 3 seconds make 13.33. The negated comparison also turns away a NaN duration, and a zero
// duration gives 0 instead of a division by zero.
double SpeedTest::megabitsPerSecond(double bits, double seconds) {
    if (!(seconds > 0) || !std::isfinite(bits)) return 0;
    return std::round(bits / seconds / bitsPerMegabit * 100.0) / 100.0;
}

double SpeedTest::maxDownloadSpeed() const {
    std::lock_guard lock(mutex_);
    return maxDownloadSpeed_;
}

// The maximum climbs in steps instead of jumping to the sample: a sample above 95% of it adds a
// tenth of that sample. With a steady 20 it grows by 2 each time from 0 and stops at 22, since 20
// is below 20.9. The return value is the sample itself, not the maximum.
double SpeedTest::raiseMaximum(double speed) {
    std::lock_guard lock(mutex_);
    if (speed > 0.95 * maxDownloadSpeed_) maxDownloadSpeed_ += 0.1 * speed;
    return speed;
}

double SpeedTest::reportDownloadSpeed(std::uint64_t bytesReceived, double seconds) {
    const double speed = raiseMaximum(megabitsPerSecond(static_cast<double>(bytesReceived) * 8.0, seconds));
    // The lock is already released here, so an observer may call maxDownloadSpeed() without a
    // deadlock.
    if (downloadSpeedObserver) downloadSpeedObserver(speed);
    return speed;
}

double SpeedTest::reportUploadSpeed(double fraction, std::uint64_t fileSize, double seconds) {
    // The fraction of the file sent is turned back into bytes, then bits. Upload samples raise the
    // maximum too, despite its name.
    const double speed = raiseMaximum(megabitsPerSecond(fraction * static_cast<double>(fileSize) * 8.0, seconds));
    if (uploadSpeedObserver) uploadSpeedObserver(speed);
    return speed;
}

// The number runs from 1000 to 100000, which makes it unlikely, though not impossible, that two
// tests write the same key.
std::string SpeedTest::uploadKey() { return "test_upload/test_data_" + std::to_string(uniform(1000, 99001)) + ".txt"; }

bool SpeedTest::start(bool runUploadTest) {
    // Checked before the flag is claimed, so a refusal here leaves nothing to release.
    if (environment_.isRecordingInProgress && environment_.isRecordingInProgress()) return false;
    // Exchange reads and sets in one step: of two threads calling at once, only one sees false and
    // goes on. A true return means the run was accepted, not that it succeeded.
    if (inProgress_.exchange(true)) return false;
    download(runUploadTest);
    return true;
}

void SpeedTest::download(bool runUploadTest) {
    const auto& settings = environment_.settings;
    std::error_code error;
    // The error_code overload reports an unreadable path as false instead of throwing.
    if (!settings.testFile.empty() && std::filesystem::is_regular_file(settings.testFile, error)) {
        // A file fetched by an earlier test is used again: no download speed this time.
        downloadCompleted(true, runUploadTest);
        return;
    }
    if (settings.fileHost.empty() || settings.testFile.empty()) {
        platform::log(platform::LogLevel::info, "speed test", "no test file host is set: nothing to measure");
        downloadCompleted(false, runUploadTest);
        return;
    }
    // Trailing slashes are dropped because the path added below brings its own.
    std::string host = settings.fileHost;
    while (!host.empty() && host.back() == '/') host.pop_back();
    platform::HttpRequest request;
    // The number only defeats caches.
    request.url = host + "/static/test_data.txt?" + std::to_string(uniform(13212, 89101));
    request.timeout = std::chrono::seconds(60);
    const auto started = std::chrono::steady_clock::now();
    std::weak_ptr<SpeedTest> weak = weak_from_this();
    platform::HttpClient::shared().dataTask(
        std::move(request),
        [weak, runUploadTest, started](platform::HttpResult result) {
            auto self = weak.lock();
            if (!self) return;
            // The order matters: writing comes last, so an error page, say with status 404, is not
            // stored as the test file and reused by later runs.
            const bool ok = !result.error && result.data && result.response && result.response->statusCode < 400 &&
                            writeWhole(self->environment_.settings.testFile, *result.data);
            // The last bytes' report: progress reports are merged, so a fast download may end
            // before the one for its last bytes ran.
            if (ok) self->reportDownloadSpeed(result.data->size(), secondsSince(started));
            if (!ok) platform::log(platform::LogLevel::warning, "speed test", "the test file could not be downloaded");
            self->downloadCompleted(ok, runUploadTest);
        },
        [weak, started](const platform::HttpProgress& progress) {
            // Reports with nothing received are left out, as they would show a speed of 0.
            if (auto self = weak.lock(); self && progress.received > 0) {
                self->reportDownloadSpeed(static_cast<std::uint64_t>(progress.received), secondsSince(started));
            }
        });
}

void SpeedTest::downloadCompleted(bool succeeded, bool runUploadTest) {
    if (!succeeded) {
        finish();
        return;
    }
    // A test of the download alone ends with it (else it would stay "in progress" for good).
    if (runUploadTest) {
        startUploadTest();
    } else {
        finish();
    }
}

void SpeedTest::startUploadTest() {
    // Ends the run as well as giving the reason, so each early return below leaves the test ready
    // to start again.
    auto skip = [this](const std::string& reason) {
        platform::log(platform::LogLevel::info, "speed test", "upload skipped: " + reason);
        if (uploadSkipped) uploadSkipped(reason);
        finish();
    };
    const auto& settings = environment_.settings;
    // Asked again because a recording may have begun while the file was downloading.
    if (environment_.isRecordingInProgress && environment_.isRecordingInProgress()) {
        skip("a recording is running");
        return;
    }
    // A client supplied by the environment brings its own credentials, so the guest token matters
    // only without one.
    if (!environment_.makeAWSClient && !SpeedTestSettings::isValidGuestToken(settings.guestToken)) {
        skip(settings.guestToken.empty() ? "no guest token is set" : "the guest token is not one the back end issues");
        return;
    }
    if (settings.bucket.empty()) {
        skip("no test bucket is set");
        return;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(settings.testFile, error);
    if (error || size == 0) {
        skip("the test file cannot be read");
        return;
    }
    // The client is kept for later runs, so settings and token are those of the first upload.
    if (!awsClient_) {
        if (environment_.makeAWSClient) {
            awsClient_ = environment_.makeAWSClient();
        } else {
            auto clientSettings = AWSClientSettings::current();
            clientSettings.requestTimeout = std::chrono::milliseconds(0); // the test's own client waits
            // Copied so that the factory, which the client may call later, does not depend on this
            // object's settings.
            const std::string token = settings.guestToken;
            awsClient_ =
                makeAWSClient(clientSettings, [token] { return std::make_shared<GuestCredentialsSource>(token); });
        }
    }
    platform::MultipartUploadRequest request;
    request.bucket = settings.bucket;
    request.key = uploadKey();
    request.filePath = settings.testFile;
    // 5 MiB per part: a 12 MiB file goes up as parts of 5, 5 and 2 MiB.
    request.partSize = 5242880;
    request.contentType = "text/plain";
    request.abortOnFailure = true;
    const auto started = std::chrono::steady_clock::now();
    std::weak_ptr<SpeedTest> weak = weak_from_this();
    awsClient_->multipartUpload(
        std::move(request),
        [weak, started](std::uint64_t sent, std::uint64_t total) {
            // The check on total prevents a division by zero.
            if (auto self = weak.lock(); self && total > 0 && sent > 0) {
                self->reportUploadSpeed(static_cast<double>(sent) / static_cast<double>(total), total,
                                        secondsSince(started));
            }
        },
        [weak](platform::ObjectStoreResult<platform::UploadResult> result) {
            if (!result.isSuccess()) {
                platform::log(platform::LogLevel::info, "speed test", "the test upload failed");
            }
            // Success and failure end the run alike; a failed upload is only logged.
            if (auto self = weak.lock()) self->finish();
        });
}

void SpeedTest::finish() { inProgress_ = false; }

} // namespace ov
