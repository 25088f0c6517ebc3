#include "UploadManagerFixture.h"

#include "foundation/NotificationNames.h"
#include "upload/AWSClientSettings.h"
#include "upload/S3NetworkRequestManager.h"

using namespace ov;
using namespace ov::test;
using namespace std::chrono_literals;

namespace {

const std::string credentialsPath = "/api/user/get_federated_aws_token/";
const nlohmann::json credentials = {
    {"status", true}, {"identity_id", "us-east-1:local-identity"}, {"token", "local-identity-token"}};

// How the back end answers the first federated-token request of the upload.
struct CredentialsAnswer {
    const char* name;
    int delayMs; // the answer comes this late (the sign-out comes first)
    int status;  // or at once with this status
    bool reportsFailure;
};

void PrintTo(const CredentialsAnswer& c, std::ostream* out) { *out << c.name; }

// The upload manager with the application's object-store clients: each transfer's credentials
// come from the identity service, with the federated token the back end hands out.
class SignOutTest : public UploadManagerFixture, public ::testing::WithParamInterface<CredentialsAnswer> {
protected:
    void SetUp() override {
        UploadManagerFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        manager = makeManager();
    }

    std::shared_ptr<VideoUploadManager> makeManager() {
        VideoUploadManagerEnvironment environment;
        environment.coreDataManager = coreData.get();
        environment.networkObserver = network.get();
        environment.statusPollInterval = pollInterval;
        environment.signedInAccount = [this] { return signedIn; };
        environment.makeAWSClient = [] {
            AWSClientSettings settings;
            settings.identityPoolId = "us-east-1:local-pool";
            settings.objectStoreEndpoint = LocalObjectStore::endpoint();
            settings.identityEndpoint = LocalObjectStore::endpoint();
            return makeAWSClient(settings, []() -> std::shared_ptr<FederatedTokenSource> {
                return std::make_shared<S3NetworkRequestManager>();
            });
        };
        return VideoUploadManager::make(environment);
    }
};

// A sign-out that comes while the upload of an earlier run waits for its credentials (a slow
// answer; or a refused one, which the application answers by signing the user out) stops the
// upload but loses nothing: the recording's rows, its video record and its chunks stay, and
// the next start finishes the upload into the same video, each chunk once.
TEST_P(SignOutTest, AnUploadWaitingForItsCredentialsIsResumedAfterTheSignOut) {
    const auto& c = GetParam();
    scriptRoad();
    if (c.delayMs > 0) {
        backend.delay("POST", credentialsPath, c.delayMs, credentials, 1);
    } else {
        backend.answerJSON("POST", credentialsPath, {{"status", false}, {"code", c.status}, {"message", "Refused."}},
                           c.status);
    }

    // The earlier run: a stopped recording with two chunks, joined into its local copy, never
    // registered.
    auto recording = makeRecording();
    recording.isStopped = true;
    recording.concatenatedVideoURL = (dir / "copy.mp4").string();
    ASSERT_TRUE(store->update(recording));
    std::vector<std::filesystem::path> files;
    for (int number = 1; number <= 2; ++number) {
        files.push_back(chunkFile(recording, number));
        ASSERT_TRUE(
            coreData->createVideoChunk(files.back().string(), static_cast<std::int16_t>(number), recording.objectID));
    }
    ASSERT_EQ(manager->resumeUnfinishedUploads(delegate), 1u);

    ASSERT_TRUE(waitUntil([&] { return !requestsTo(credentialsPath).empty(); }, 30s)) << "no credentials asked";
    if (c.reportsFailure) {
        ASSERT_TRUE(waitUntil([&] { return !delegate->read(delegate->failures).empty(); }, 30s));
    }
    post(NotificationName::logOut);
    EXPECT_EQ(manager->sessionCount(), 0u);
    spinEventLoop(200ms);

    EXPECT_TRUE(store->recordConfiguration(recording.objectID)) << "the recording's row was deleted";
    EXPECT_EQ(store->videoChunks(recording.objectID).size(), 2u);
    EXPECT_TRUE(store->s3VideoOf(recording.objectID)) << "the registration was forgotten";
    for (const auto& file : files) EXPECT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_TRUE(completedChunks().empty());
    const auto video = store->s3VideoOf(recording.objectID);
    ASSERT_TRUE(video);
    const auto registrations = requestsTo("/video").size();
    EXPECT_EQ(registrations, 1u);

    // The next start: the credentials come at once now.
    manager.reset();
    spinEventLoop(50ms);
    backend.reset();
    scriptRoad();
    manager = makeManager();
    ASSERT_EQ(manager->resumeUnfinishedUploads(delegate), 1u);
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("/video_delivery/render_immediately").empty(); }, 60s))
        << "the upload never finished after the sign-out";
    EXPECT_TRUE(requestsTo("/video").empty()) << "registered again, not resumed into the same video";
    EXPECT_EQ(requestsTo("/video/77/compress").size(), 1u);
    EXPECT_EQ(completedChunks(), (std::vector<int>{1, 2}));
    EXPECT_EQ(storedObject(S3ChunkedUploader::uploadIDOf(*video), 2), readFile(files[1]));
    EXPECT_TRUE(waitUntil([&] { return !store->recordConfiguration(recording.objectID); }, 10s))
        << "the finished recording's row stays";
}

INSTANTIATE_TEST_SUITE_P(Answers, SignOutTest,
                         ::testing::Values(CredentialsAnswer{"slow", 5000, 200, false},
                                           CredentialsAnswer{"refused", 0, 401, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
