#pragma once

#include "platform/objectstore/S3Client.h"
#include "upload/AWSCredentials.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ov {

// Where the connection speed test reads, writes and asks. Settings (environment OV_<KEY>, then
// orbel-video.conf): "speed_test_file_host" (the static file host's base address),
// "speed_test_bucket" (the bucket of the test uploads) and "guest_token" (the guest credentials
// path's token, issued by the back end). Nothing is compiled in.
struct SpeedTestSettings {
    std::string fileHost;
    std::string bucket;
    std::string guestToken;
    std::filesystem::path testFile; // "test_data.txt" in the application's private folder

    static SpeedTestSettings current();
    // The guest token as the back end issues it: 22 characters of the URL-safe Base64 alphabet.
    // Anything else is not sent (it ends the request's path).
    static bool isValidGuestToken(const std::string& token);
};

// The object-store credentials of the test uploads: POST
// "api/user_guest/get_federated_aws_token/<guest token>" with only "region" and
// "is_test_tools" = true in the address (none of the user's credentials); the answer's
// "identity_id" and "token".
class GuestCredentialsSource final : public FederatedTokenSource,
                                     public std::enable_shared_from_this<GuestCredentialsSource> {
public:
    explicit GuestCredentialsSource(std::string guestToken);
    void getFederatedAWSToken(std::function<void(FederatedTokenResult)> completion) override;

private:
    std::string guestToken_;
};

// The connection speed test: downloads the test file from the static file host (unless an
// earlier test left it in the private folder) while reporting the download speed, then uploads
// it to the test bucket while reporting the upload speed. Speeds are in Mbit/s (bits ÷ seconds
// ÷ 1,048,576, two decimals). A test never starts while a recording runs, and the upload half
// does not start once one has begun; without a usable guest token the upload half is skipped and
// the log says so. The observers are called on the transfers' threads.
class SpeedTest final : public std::enable_shared_from_this<SpeedTest> {
public:
    struct Environment {
        SpeedTestSettings settings = SpeedTestSettings::current();
        std::function<bool()> isRecordingInProgress;
        // The client of the test uploads; the guest identity of the settings when empty.
        std::function<std::unique_ptr<platform::S3Client>()> makeAWSClient;
    };

    static std::shared_ptr<SpeedTest> make();
    static std::shared_ptr<SpeedTest> make(Environment environment);
    ~SpeedTest();

    std::function<void(double megabitsPerSecond)> downloadSpeedObserver;
    std::function<void(double megabitsPerSecond)> uploadSpeedObserver;
    // Why the upload half did not run (for the log and tests).
    std::function<void(const std::string& reason)> uploadSkipped;

    // Starts one test; false (and nothing starts) while recording or while a test runs.
    bool start(bool runUploadTest = true);
    bool isSpeedTestInProgress() const { return inProgress_; }
    double maxDownloadSpeed() const;

    // Bits ÷ seconds ÷ 1,048,576, rounded to two decimals (halves away from zero); 0 without time.
    static double megabitsPerSecond(double bits, double seconds);
    // One measurement: the speed is reported to the observer of its direction and raises the
    // highest speed seen by a tenth of itself when above 0.95 of it. Answers the speed.
    double reportDownloadSpeed(std::uint64_t bytesReceived, double seconds);
    double reportUploadSpeed(double fraction, std::uint64_t fileSize, double seconds);

    // The upload's object key: "test_upload/test_data_<1000...100000>.txt".
    static std::string uploadKey();

private:
    explicit SpeedTest(Environment environment);
    void download(bool runUploadTest);
    void downloadCompleted(bool succeeded, bool runUploadTest);
    void startUploadTest();
    void finish();
    double raiseMaximum(double speed);

    Environment environment_;
    std::atomic<bool> inProgress_{false};
    mutable std::mutex mutex_;
    double maxDownloadSpeed_ = 20.0;
    std::unique_ptr<platform::S3Client> awsClient_;
};

} // namespace ov
