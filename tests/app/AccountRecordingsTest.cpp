#include "platform/objectstore/LocalObjectStore.h"

#include "app/UploadStartup.h"
#include "backend/UserManager.h"
#include "foundation/NotificationNames.h"
#include "library/WaitingRecordingsView.h"
#include "platform/store/CoreDataDefault.h"
#include "support/LocalBackend.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"
#include "upload/CoreDataManager.h"
#include "upload/NetworkObserver.h"
#include "upload/VideoUploadManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Account {
    std::string email;
    std::int64_t userID;
    std::string token;
};

// One run of the application's upload side as start-up assembles it, on the store in `folder`:
// the upload manager on the tests' object store and an ethernet link that is up, and the
// recording manager start-up makes (which resumes at start and at every sign-in).
struct AppRun {
    explicit AppRun(const fs::path& root)
        : store(root / "store"), coreData(store), network([] {
              return std::make_unique<platform::ManualNetworkSource>(
                  platform::NetworkPath{true, platform::InterfaceKind::ethernet});
          }) {
        VideoUploadManagerEnvironment environment;
        environment.coreDataManager = &coreData;
        environment.networkObserver = &network;
        environment.makeAWSClient = [] { return LocalObjectStore::makeClient(); };
        environment.statusPollInterval = 100ms;
        uploads = VideoUploadManager::make(environment);
        RecordingManagerEnvironment recording;
        recording.libraryFolder = root / "Library";
        recording.moviesFolder = root / "Movies";
        recordings = UploadStartup::makeRecordingManager(std::move(recording), {uploads, &coreData, &network});
    }
    ~AppRun() {
        recordings.reset();
        uploads.reset();
        spinEventLoop(50ms);
    }

    platform::CoreDataDefault store;
    CoreDataManager coreData;
    NetworkObserver network;
    std::shared_ptr<VideoUploadManager> uploads;
    std::shared_ptr<RecordingManager> recordings;
};

// Two accounts on one computer, on the local back end (registrations go into the library of
// the account whose credentials they carry) and the tests' object store.
class AccountRecordingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LocalObjectStore::available()) GTEST_SKIP() << "OV_TEST_S3_ENDPOINT is not set: run ./test.sh";
        bucket = LocalObjectStore::makeBucket();
        ::setenv("OV_LOCAL_S3_BUCKET", bucket.c_str(), 1);
        backend = std::make_unique<LocalBackend>();
        ::unsetenv("OV_LOCAL_S3_BUCKET");
        ASSERT_TRUE(backend->isRunning());
        backend->useAsBackend();
        for (const auto& account : {a, b}) {
            backend->addAccount({{"email", account.email},
                                 {"password", "secret"},
                                 {"authentication_token", account.token},
                                 {"user_id", account.userID}});
        }
        root = makeTempDir("ov-accounts");
    }

    void TearDown() override {
        UserManager::shared().setCurrentUser(std::nullopt);
        UserManager::shared().waitForPendingWrites();
        if (!root.empty()) fs::remove_all(root);
    }

    // As the sign-in does: the user is stored, then "Login Success".
    static void signIn(const Account& account) {
        User user;
        user.email = account.email;
        user.userID = account.userID;
        user.authToken = account.token;
        UserManager::shared().signIn(user);
        UserManager::shared().waitForPendingWrites();
        post(NotificationName::loginSuccess);
    }

    // As the shell's sign-out does: "Log out", nobody signed in, the video records of recordings
    // no longer stored go.
    static void signOut(AppRun& run) {
        post(NotificationName::logOut);
        UserManager::shared().setCurrentUser(std::nullopt);
        UserManager::shared().waitForPendingWrites();
        run.coreData.deleteS3VideosWithoutRecording();
    }

    // The requests to the paths of the upload road that carry `account`'s token.
    std::vector<std::string> uploadRequestsOf(const Account& account) const {
        std::vector<std::string> found;
        for (const auto& request : backend->requests()) {
            if (request.path.rfind("/video", 0) != 0 && request.path.rfind("/operation_status", 0) != 0) continue;
            const auto body = request.bodyFields();
            const auto query = request.queryFields();
            const auto token = [&](const std::map<std::string, std::string>& fields) {
                const auto it = fields.find("authentication_token");
                return it != fields.end() && it->second == account.token;
            };
            if (token(body) || token(query)) found.push_back(request.method + " " + request.path);
        }
        return found;
    }

    std::size_t requestsTo(const std::string& path) const { return backend->requestsTo(path).size(); }

    // A real one-second chunk of the recording, as the movie writer leaves them.
    static fs::path writeChunk(const fs::path& folder, int number) {
        const auto file = folder / ("captured-0" + std::to_string(number) + ".mp4");
        auto made = writeTestMovie(file, 1);
        EXPECT_TRUE(made.succeeded()) << made.describeFailure("ffmpeg");
        return file;
    }

    const Account a{"a@example.test", 101, "token-of-a"};
    const Account b{"b@example.test", 202, "token-of-b"};
    std::string bucket;
    std::unique_ptr<LocalBackend> backend;
    fs::path root;
};

// A records and signs out while the upload runs; B signs in on the same computer, and the
// application starts again: nothing of A's recording is registered, uploaded, compressed or
// rendered under B's token, its files stay whole and it is joined into its local copy; home
// shows it waiting for A. A signs in again: it uploads into A's video, and its link is A's.
TEST_F(AccountRecordingsTest, ARecordingIsUploadedOnlyIntoTheAccountThatMadeIt) {
    signIn(a);
    platform::ObjectID recording = 0;
    fs::path folder;
    std::vector<fs::path> chunks;
    std::optional<platform::S3Video> registered;
    {
        AppRun first(root);
        // The object store holds A's transfers, so the sign-out comes in the middle of the upload.
        LocalObjectStore::inject(bucket, {{"op", "UploadPart"}, {"action", "delay"}, {"delayMs", 20000}, {"times", 2}});
        // A's recording, armed as the recording manager arms it, and its two chunks.
        RecordingManagerEnvironment arming;
        UploadStartup::fillRecordingEnvironment(arming, {first.uploads, &first.coreData, &first.network});
        auto row = arming.createRecordConfiguration(RecordingPreferences{}, AdvancedPreferences{}, std::nullopt);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->ownerUserID, a.userID);
        EXPECT_EQ(row->ownerEmail, a.email);
        recording = row->objectID;
        folder = root / "Library" / "Orbel Video" / "recording-of-a";
        fs::create_directories(folder);
        row->fileDirectory = folder.string();
        row->isStopped = true;
        ASSERT_TRUE(first.store.update(*row));
        first.uploads->prepareUpload(*row, first.recordings);
        for (int number = 1; number <= 2; ++number) {
            chunks.push_back(writeChunk(folder, number));
            ASSERT_TRUE(first.uploads->addVideoChunkOf(recording, chunks.back(), number == 2));
        }
        ASSERT_TRUE(waitUntil(
            [&] { return LocalObjectStore::count(LocalObjectStore::log(bucket), "CreateMultipartUpload") > 0; }, 20s))
            << "the upload never began";
        registered = first.store.s3VideoOf(recording);
        ASSERT_TRUE(registered);
        EXPECT_EQ(uploadRequestsOf(a), (std::vector<std::string>{"POST /video"}));

        signOut(first);
        backend->clearRequests();
        signIn(b);
        spinEventLoop(1s);
        EXPECT_TRUE(uploadRequestsOf(b).empty()) << "sent under B's token at B's sign-in: " << uploadRequestsOf(b)[0];
    }

    // The application starts again with B signed in.
    UserManager::resetShared();
    ASSERT_TRUE(UserManager::shared().currentUser());
    ASSERT_EQ(UserManager::shared().currentUser()->email, b.email);
    {
        AppRun second(root);
        spinEventLoop(1500ms);
        EXPECT_TRUE(uploadRequestsOf(b).empty()) << "sent under B's token at start: " << uploadRequestsOf(b)[0];
        EXPECT_EQ(requestsTo("/video"), 0u);
        EXPECT_EQ(requestsTo("/video/destroy"), 0u);
        EXPECT_EQ(second.uploads->sessionCount(), 0u);
        const auto kept = second.store.recordConfiguration(recording);
        ASSERT_TRUE(kept) << "A's recording went";
        EXPECT_EQ(kept->ownerUserID, a.userID);
        EXPECT_EQ(second.store.videoChunks(recording).size(), 2u);
        EXPECT_EQ(second.store.s3VideoOf(recording), registered) << "A's video record changed";
        for (const auto& chunk : chunks) EXPECT_TRUE(fs::exists(chunk)) << chunk;
        // The local copy is made all the same, and the chunks stay for A's upload.
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto row = second.store.recordConfiguration(recording);
                return row && row->concatenatedVideoURL && fs::exists(*row->concatenatedVideoURL);
            },
            30s))
            << "A's recording was not joined into its local copy";
        EXPECT_TRUE(fs::exists(folder));
        const auto waiting = WaitingRecordings::list(second.store, b.userID);
        ASSERT_EQ(waiting.size(), 1u);
        EXPECT_EQ(WaitingRecordings::waitingText(waiting[0]), "Waiting for a@example.test to sign in");

        // A signs in again: the upload goes on into A's video, under A's token.
        signOut(second);
        backend->clearRequests();
        signIn(a);
        ASSERT_TRUE(waitUntil([&] { return requestsTo("/video_delivery/render_immediately") == 1; }, 60s))
            << "A's recording was not uploaded at A's sign-in";
        ASSERT_TRUE(waitUntil([&] { return !fs::exists(folder); }, 20s)) << "the folder stays after the upload";
        EXPECT_EQ(requestsTo("/video"), 0u) << "registered a second time";
        const auto compress = "/video/" + std::to_string(registered->assetID) + "/compress";
        EXPECT_EQ(requestsTo(compress), 1u);
        const auto ofA = uploadRequestsOf(a);
        EXPECT_NE(std::find(ofA.begin(), ofA.end(), "POST " + compress), ofA.end());
        EXPECT_NE(std::find(ofA.begin(), ofA.end(), "POST /video_delivery/render_immediately"), ofA.end());
        EXPECT_TRUE(uploadRequestsOf(b).empty());
        // Its link is the one A's registration gave: the rendered delivery is A's video's.
        const auto render = backend->requestsTo("/video_delivery/render_immediately").at(0);
        EXPECT_EQ(render.bodyFields().at("token"), registered->deliveryToken.value_or(""));
        EXPECT_TRUE(WaitingRecordings::list(second.store, a.userID).empty());
    }
}

} // namespace
} // namespace ov::test
