#include "UploadManagerFixture.h"

#include "backend/BackendTestSupport.h"
#include "backend/VideoLibraryRequestManager.h"

using namespace ov;
using namespace ov::test;
using namespace std::chrono_literals;

namespace {

// A signed-in user's recording goes the whole upload road against the local back end as it
// answers by itself (nothing scripted), then shows in the user's library with its share link,
// can be renamed and deleted.
class LibraryRoadTest : public UploadManagerFixture {
protected:
    // The local back end names its bucket in the registration answer: it must exist before the
    // back end starts, so it is made once for the suite.
    static void SetUpTestSuite() {
        if (!LocalObjectStore::available()) return;
        roadBucket() = LocalObjectStore::makeBucket();
        setenv("OV_LOCAL_S3_BUCKET", roadBucket().c_str(), 1);
    }
    static std::string& roadBucket() {
        static std::string name;
        return name;
    }

    void SetUp() override {
        UploadManagerFixture::SetUp();
        if (IsSkipped()) return;
        bucket = roadBucket();
        test::useUniqueKeychainService();
        UserManager::resetShared();
        backend.addAccount({{"email", "road@x.io"}, {"authentication_token", "road-token"}});
        signInAs("road@x.io", "road-token");
    }

    template <typename T, typename Start> Response<T> wait(Start start) {
        std::optional<Response<T>> answer;
        start([&answer](Response<T> r) { answer = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        if (answer) return std::move(*answer);
        return Response<T>{Result<T>::failure(OVError()), std::nullopt, Dictionary::object(), std::nullopt};
    }

    std::vector<Video> library() {
        auto answer = wait<std::vector<Video>>(
            [&](auto done) { library_.fetchLibraryMedia(std::nullopt, 0, false, false, false, false, done); });
        EXPECT_TRUE(answer.result.isSuccess());
        return answer.result.value() ? *answer.result.value() : std::vector<Video>{};
    }

    VideoLibraryRequestManager library_;
};

TEST_F(LibraryRoadTest, FinishedUploadIsListedRenamedAndDeleted) {
    auto recording = makeRecording();
    manager->prepareUpload(recording, delegate);
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("/video").empty(); }));
    EXPECT_TRUE(library().empty()) << "a registered recording is not listed before it is rendered";

    for (int number = 1; number <= 2; ++number) {
        EXPECT_TRUE(manager->addVideoChunk(chunkFile(recording, number), number == 2));
    }
    ASSERT_TRUE(waitUntil(
        [&] { return !manager->isUploading() && !requestsTo("/video_delivery/render_immediately").empty(); }, 30s));
    EXPECT_TRUE(delegate->read(delegate->failures).empty());
    EXPECT_EQ(completedChunks(), (std::vector<int>{1, 2}));

    // Listed, with the share link the registration answered.
    auto videos = library();
    ASSERT_EQ(videos.size(), 1u);
    const auto assetID = videos[0].id.value_or(0);
    ASSERT_GT(assetID, 0);
    const std::string asset = std::to_string(assetID);
    EXPECT_EQ(videos[0].shareURL, backend.baseURL() + "share/" + asset);
    EXPECT_EQ(videos[0].url, videos[0].shareURL);
    EXPECT_EQ(videos[0].bucket, bucket);
    EXPECT_TRUE(videos[0].createdAt.has_value());

    auto preview = wait<VideoPreview>([&](auto done) { library_.fetchVideoPreview(asset, done); });
    ASSERT_TRUE(preview.result.value());
    EXPECT_EQ(preview.result.value()->shareURL, videos[0].shareURL);
    EXPECT_FALSE(preview.result.value()->isUploading);

    auto renamed = wait<bool>([&](auto done) { library_.updateTitle("Road trip", asset, done); });
    ASSERT_TRUE(renamed.result.value() && *renamed.result.value());
    videos = library();
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos[0].name, "Road trip");

    auto deleted = wait<bool>([&](auto done) { library_.deleteVideos(asset, done); });
    ASSERT_TRUE(deleted.result.value() && *deleted.result.value());
    EXPECT_TRUE(library().empty());
    auto gone = wait<VideoPreview>([&](auto done) { library_.fetchVideoPreview(asset, done); });
    EXPECT_TRUE(gone.result.error());

    // Every request carried the user's credentials but the title and the delete, which carry
    // none: the back end acts for the user of its session.
    for (const auto& request : backend.requests()) {
        auto fields = request.queryFields();
        fields.merge(request.bodyFields());
        const bool named = request.path != "/video/" + asset + "/title" && request.path != "/video/destroy";
        EXPECT_EQ(fields.contains("authentication_token"), named) << request.method << " " << request.path;
        if (named) {
            EXPECT_EQ(fields["authentication_token"], "road-token") << request.method << " " << request.path;
        }
    }
}

} // namespace
