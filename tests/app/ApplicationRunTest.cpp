#include "platform/objectstore/LocalObjectStore.h"

#include "backend/Keychain.h"
#include "platform/Keychain.h"
#include "platform/store/CoreDataDefault.h"
#include "platform/system/NetlinkNetworkSource.h"
#include "support/ApplicationProcess.h"
#include "support/LocalBackend.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A real one-second chunk (H.264 test pattern and AAC tone), as the movie writer leaves them.
fs::path writeChunk(const fs::path& folder, int number) {
    const auto file = folder / ("captured-0" + std::to_string(number) + ".mp4");
    auto run = writeTestMovie(file, 1);
    EXPECT_TRUE(run.succeeded()) << run.describeFailure("ffmpeg");
    return file;
}

// A home folder with the store of an earlier run: a stopped screen recording with two finished
// chunks, never registered; and the application's environment there, against the local back
// end and object store. The application reads its secrets under a keychain service of its own,
// so no item another test leaves in the session's keyring signs it in (or out).
struct EarlierRun {
    fs::path home = makeTempDir("ov-app-run");
    fs::path data = home / "data";
    fs::path folder = data / "Orbel Video" / "recording-of-an-earlier-run";
    fs::path movies = home / "Videos";
    std::string keychainService = "com.tamsel.orbelVideo.test." + home.filename().string();
    platform::ObjectID recording = 0;
    // The account the recording was made under, signed in when the application starts.
    std::string email = "owner@example.test";
    std::int64_t userID = 55;
    std::string token = "token-of-the-owner";

    // The owner's account on the back end.
    void addAccount(LocalBackend& backend) const {
        backend.addAccount(
            {{"email", email}, {"password", "secret"}, {"authentication_token", token}, {"user_id", userID}});
    }

    // The owner signed in, as an earlier run leaves it: the user record in the user defaults and
    // the token (a stale one when given) in the keychain.
    void signIn(const std::optional<std::string>& staleToken = std::nullopt) const {
        const nlohmann::json user = {{"email", email}, {"user_id", userID}, {"first_name", "Owner"}};
        const auto record = QByteArray::fromStdString(user.dump()).toBase64().toStdString();
        fs::create_directories(home / "config" / "orbel-video");
        std::ofstream(home / "config" / "orbel-video" / "defaults.json")
            << nlohmann::json{{"keychain_manager_userdetails", {{"$data", record}}}}.dump();
        EXPECT_EQ(Keychain::savePassword(keychainService, Keychain::emailAccount, email), std::nullopt);
        EXPECT_EQ(Keychain::savePassword(keychainService, Keychain::authTokenAccount, staleToken.value_or(token)),
                  std::nullopt);
    }

    void store() {
        fs::create_directories(folder);
        platform::CoreDataDefault store(data / "Orbel Video");
        platform::RecordConfiguration row;
        row.isScreenRecord = true;
        row.isAudioAvailable = true;
        row.isStopped = true;
        row.width = 160;
        row.height = 120;
        row.fileDirectory = folder.string();
        row.ownerUserID = userID;
        row.ownerEmail = email;
        recording = store.insert(row)->objectID;
        for (int number = 1; number <= 2; ++number) {
            platform::VideoChunk chunk;
            chunk.fileURL = writeChunk(folder, number).string();
            chunk.fileOffset = static_cast<std::int16_t>(number);
            chunk.recordConfiguration = recording;
            ASSERT_TRUE(store.insert(chunk));
        }
    }

    std::map<std::string, std::string> environment(const LocalBackend& backend) const {
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all);
        std::ofstream(home / "orbel-video.conf") << "[General]\napp_identifier=" << keychainService << "\n";
        const std::string endpoint = LocalObjectStore::endpoint();
        return {{"HOME", home.string()},
                {"XDG_RUNTIME_DIR", (home / "run").string()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"XDG_DATA_HOME", data.string()},
                {"XDG_CACHE_HOME", (home / "cache").string()},
                {"XDG_VIDEOS_DIR", movies.string()},
                {"OV_SETTINGS_FILE", (home / "orbel-video.conf").string()},
                {"OV_BACKEND_URL", backend.baseURL()},
                {"OV_S3_ENDPOINT", endpoint},
                {"OV_COGNITO_ENDPOINT", endpoint},
                {"OV_IDENTITY_POOL_ID", "us-east-1:local-pool"},
                {"QT_QPA_PLATFORM", "offscreen"}};
    }

    std::optional<platform::RecordConfiguration> storedRow() const {
        return platform::CoreDataDefault(data / "Orbel Video").recordConfiguration(recording);
    }
    std::size_t storedChunks() const {
        return platform::CoreDataDefault(data / "Orbel Video").videoChunks(recording).size();
    }
};

std::size_t requestsTo(const LocalBackend& backend, const std::string& path) { return backend.requestsTo(path).size(); }

std::string asked(const LocalBackend& backend) {
    std::string text;
    for (const auto& request : backend.requests()) text += " " + request.method + " " + request.path;
    return text;
}

// Why the application cannot run its road here ("" when it can).
std::string skipReason() {
    if (!LocalObjectStore::available()) return "OV_TEST_S3_ENDPOINT is not set: run ./test.sh";
    if (!platform::NetlinkNetworkSource::currentPath().satisfied) {
        return "this machine has no usable default route: the application would wait for the network";
    }
    return {};
}

// The application's road from an earlier run's store, against a local back end whose own routes
// answer the whole road, naming a bucket of this test.
class ApplicationRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = skipReason(); !reason.empty()) GTEST_SKIP() << reason;
        bucket = LocalObjectStore::makeBucket();
        ::setenv("OV_LOCAL_S3_BUCKET", bucket.c_str(), 1);
        backend = std::make_unique<LocalBackend>();
        ::unsetenv("OV_LOCAL_S3_BUCKET");
        ASSERT_TRUE(backend->isRunning());
        run.addAccount(*backend);
        ASSERT_NO_FATAL_FAILURE(run.store());
    }

    std::string bucket;
    std::unique_ptr<LocalBackend> backend;
    EarlierRun run;
};

// The application as it ships, launched against the local back end and object store with the
// upload of an earlier run left unfinished in its store: it starts its network monitor, resumes
// that upload, sends the chunks, compresses, follows the processing to its end and renders;
// the recording is joined into the Movies folder and its chunk folder goes.
TEST_F(ApplicationRunTest, UnfinishedUploadOfAnEarlierRunFinishesAfterLaunch) {
    run.signIn();
    ApplicationProcess app(run.environment(*backend), run.home / "orbel-video.log");

    const bool rendered =
        waitUntil([&] { return requestsTo(*backend, "/video_delivery/render_immediately") == 1; }, 120s);
    const bool cleanedUp = waitUntil([&] { return !fs::exists(run.folder); }, 60s);
    EXPECT_TRUE(app.isRunning());
    EXPECT_EQ(app.stop(), 0) << "the application quits cleanly";
    ASSERT_TRUE(rendered) << "the upload never finished; the back end was asked:" << asked(*backend) << "; see "
                          << (run.home / "orbel-video.log");

    EXPECT_EQ(requestsTo(*backend, "/video"), 1u);
    EXPECT_EQ(requestsTo(*backend, "/video/1000/compress"), 1u);
    std::vector<std::string> completed;
    for (const auto& entry : LocalObjectStore::log(bucket)) {
        if (entry["op"] == "CompleteMultipartUpload") completed.push_back(entry["key"].get<std::string>());
    }
    std::sort(completed.begin(), completed.end()); // the two go up side by side
    EXPECT_EQ(completed,
              (std::vector<std::string>{"multifile_recordings/10000/1.mp4", "multifile_recordings/10000/2.mp4"}));
    EXPECT_TRUE(cleanedUp) << "the chunk folder stays after a verified join";
    std::size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(run.movies / "Orbel Video")) copies += entry.is_regular_file();
    EXPECT_EQ(copies, 1u) << "the joined copy is in the Movies folder";
    EXPECT_FALSE(run.storedRow()) << "the finished recording's row is gone";
    Keychain::deletePassword(run.keychainService, Keychain::authTokenAccount);
    Keychain::deletePassword(run.keychainService, Keychain::emailAccount);
    fs::remove_all(run.home);
}

// Launched with a token the back end no longer accepts (and an API key it refuses) while the
// resumed upload waits for its object-store credentials, the application signs the user out.
// The sign-out stops the upload and loses nothing: the recording's rows and chunks stay, and the
// next launch, with the owner signed in again, finishes the upload.
TEST_F(ApplicationRunTest, SignOutAtLaunchLeavesTheEarlierRunsUploadForTheNextLaunch) {
    // The credentials come long after the refusals have signed the user out.
    backend->delay("POST", "/api/user/get_federated_aws_token/", 8000,
                   {{"status", true}, {"identity_id", "us-east-1:local-identity"}, {"token", "local-identity-token"}},
                   1);

    run.signIn("stale");
    {
        ApplicationProcess app(run.environment(*backend), run.home / "orbel-video.log");
        // Sign-out removes the keychain items.
        const bool signedOut = waitUntil(
            [&] {
                return requestsTo(*backend, "/api/user/token.json") > 0 &&
                       platform::Keychain::find(run.keychainService, Keychain::authTokenAccount).status ==
                           platform::Keychain::Status::itemNotFound;
            },
            60s);
        ASSERT_TRUE(signedOut) << "the back end was asked:" << asked(*backend);
        // The credentials' request, when the launch sent it before the refusals came back, is still
        // held by the back end; a launch that signed out first never sends it.
        waitUntil([&] { return requestsTo(*backend, "/api/user/get_federated_aws_token/") > 0; }, 10s);
        EXPECT_EQ(app.stop(), 0) << "the application quits cleanly";
    }
    EXPECT_EQ(requestsTo(*backend, "/video_delivery/render_immediately"), 0u);
    EXPECT_TRUE(run.storedRow()) << "the recording's row went with the sign-out; see "
                                 << (run.home / "orbel-video.log");
    EXPECT_EQ(run.storedChunks(), 2u);
    EXPECT_TRUE(fs::exists(run.folder / "captured-01.mp4"));

    run.signIn();
    ApplicationProcess again(run.environment(*backend), run.home / "orbel-video-again.log");
    const bool rendered =
        waitUntil([&] { return requestsTo(*backend, "/video_delivery/render_immediately") == 1; }, 120s);
    const bool cleanedUp = waitUntil([&] { return !fs::exists(run.folder); }, 60s);
    EXPECT_EQ(again.stop(), 0);
    ASSERT_TRUE(rendered) << "the next launch did not finish the upload; the back end was asked:" << asked(*backend);
    EXPECT_EQ(requestsTo(*backend, "/video"), 1u) << "resumed into the video registered before the sign-out";
    EXPECT_TRUE(cleanedUp);
    EXPECT_FALSE(run.storedRow());
    Keychain::deletePassword(run.keychainService, Keychain::authTokenAccount);
    Keychain::deletePassword(run.keychainService, Keychain::emailAccount);
    fs::remove_all(run.home);
}

} // namespace
} // namespace ov::test
