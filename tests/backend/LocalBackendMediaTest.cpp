// The local back end makes the movies it promises: a compressed recording's chunks (from the
// object store) become its movie, and a template merge joins the cards' clips and pictures into a
// real video whose processing ends only once it is made, with a title and a play address a player
// opens. The clips it lists (the media library's, a video with its virtual background) play.
#include "platform/objectstore/LocalObjectStore.h"
#include "support/LocalBackend.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"

#include "platform/system/MediaProbe.h"

#include <gtest/gtest.h>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

struct Reply {
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers;
    json parsed() const { return json::parse(body, nullptr, false); }
};

Reply call(const std::string& method, const std::string& url, const std::string& body = {},
           const std::map<std::string, std::string>& headers = {}) {
    platform::HttpExchangeRequest request;
    request.method = method;
    request.url = url;
    request.body = body;
    request.headers = headers;
    if (!body.empty() && !headers.count("content-type")) {
        request.headers["content-type"] = "application/x-www-form-urlencoded; charset=utf-8";
    }
    auto response = platform::performHttpExchange(request);
    if (!response) return {};
    return {response.value()->status, response.value()->body, response.value()->headers};
}

class LocalBackendMediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LocalObjectStore::available()) GTEST_SKIP() << "needs the object store: run ./test.sh";
        bucket = LocalObjectStore::makeBucket();
        ::setenv("OV_LOCAL_S3_BUCKET", bucket.c_str(), 1); // read by the back end when it starts
        backend = std::make_unique<LocalBackend>();
        ::unsetenv("OV_LOCAL_S3_BUCKET");
        ASSERT_TRUE(backend->isRunning());
        backend->addAccount({{"email", email}, {"authentication_token", token}});
    }
    void TearDown() override { fs::remove_all(root); }

    std::string url(const std::string& path) const {
        return backend->baseURL() + path + (path.find('?') == std::string::npos ? "?" : "&") +
               "email=road%40example.com&authentication_token=" + token;
    }

    // Registers a recording, puts its chunks where the application uploads them and compresses it.
    long long record(const std::vector<fs::path>& chunks) {
        const auto registered = call("POST", url("video"), "recordConfiguration=%7B%7D").parsed();
        const long long asset = registered["asset_id"];
        EXPECT_EQ(registered["upload_bucket"], bucket);
        auto client = LocalObjectStore::makeClient();
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            const std::string key = "multifile_recordings/" + std::to_string(registered["screen_id"].get<long long>()) +
                                    "/" + std::to_string(i + 1) + ".mp4";
            const auto upload = client->createMultipartUpload(bucket, key, "video/mp4");
            EXPECT_TRUE(upload.isSuccess());
            const auto size = fs::file_size(chunks[i]);
            const auto etag = client->uploadPart(bucket, key, *upload.value(), 1, chunks[i], 0, size);
            EXPECT_TRUE(etag.isSuccess());
            EXPECT_TRUE(
                client->completeMultipartUpload(bucket, key, *upload.value(), {{1, *etag.value()}}).isSuccess());
        }
        EXPECT_EQ(call("POST", url("video/" + std::to_string(asset) + "/compress"), "multi_file_recording=true").status,
                  200);
        return asset;
    }

    fs::path movie(const std::string& name, double seconds, const std::string& size = "160x120") {
        const auto file = root / name;
        const auto made = writeTestMovie(file, seconds, 30, false, size);
        EXPECT_TRUE(made.succeeded()) << made.describeFailure("ffmpeg");
        return file;
    }

    // Merges, renders and polls until the end: the statuses seen and the last answer.
    std::pair<std::vector<int>, json> mergeAndFollow(const json& assetMap, const std::string& title,
                                                     long long* merged) {
        const json body = {{"asset_map", assetMap},       {"video_title", title}, {"is_product_review", true},
                           {"transition_enabled", false}, {"email", email},       {"authentication_token", token}};
        const auto answer = call("POST", url("api/recorder/chapters/merge_videos"), body.dump()).parsed();
        *merged = answer["asset_id"];
        const json render = {{"asset_ids", {*merged}}, {"email", email}, {"authentication_token", token}};
        EXPECT_EQ(call("POST", backend->baseURL() + "video/render_immediately", render.dump()).parsed()["status"],
                  true);
        std::vector<int> statuses;
        json last;
        waitUntil(
            [&] {
                last = call("GET", url("operation_status/status_of?asset_id=" + std::to_string(*merged))).parsed();
                statuses.push_back(last["status"]);
                if (statuses.back() == 53) return true;
                spinEventLoop(100ms);
                return false;
            },
            120s);
        return {statuses, last};
    }

    // Fetches `address` into `file` and reads the movie there (a fetch that fails is a failure, and
    // so is then the probe).
    platform::MediaProbeResult fetchAndProbe(const std::string& address, const fs::path& file) {
        const auto reply = call("GET", address);
        EXPECT_EQ(reply.status, 200) << address;
        std::ofstream(file, std::ios::binary) << reply.body;
        return platform::MediaProbe::probe(file);
    }

    const std::string email = "road@example.com";
    const std::string token = "media-token";
    fs::path root = makeTempDir("ov-backend-media");
    std::string bucket;
    std::unique_ptr<LocalBackend> backend;
};

TEST_F(LocalBackendMediaTest, AMergeJoinsTheRecordedCardsIntoAVideoThatPlays) {
    // Card 1: a recording of two chunks; card 2: a picture; card 3: a recording of one chunk.
    const long long first = record({movie("a1.mp4", 1.0), movie("a2.mp4", 1.0)});
    const long long third = record({movie("b1.mp4", 1.5)});
    long long merged = 0;
    const auto [statuses, last] = mergeAndFollow(
        {{"1", {{"id", first}}}, {"2", {{"id", -5001}}}, {"3", {{"id", third}}}}, "Product tour", &merged);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), 50);
    EXPECT_EQ(statuses.back(), 53) << last.dump();
    for (std::size_t i = 1; i + 1 < statuses.size(); ++i) EXPECT_EQ(statuses[i], 52);

    // The play address of the last status opens the joined movie, in byte ranges too.
    const std::string link = last["data"]["link"];
    const auto whole = call("GET", link);
    ASSERT_EQ(whole.status, 200) << link;
    EXPECT_EQ(whole.headers.at("content-type"), "video/mp4");
    const auto file = root / "merged.mp4";
    std::ofstream(file, std::ios::binary) << whole.body;
    const auto probed = platform::MediaProbe::probe(file);
    ASSERT_TRUE(probed.ok()) << probed.error;
    EXPECT_NEAR(probed.durationSeconds, 6.5, 0.3) << "the three cards one after the other, the picture for 3 s";
    EXPECT_TRUE(decodesCleanly(file));
    const auto range = call("GET", link, {}, {{"range", "bytes=0-99"}});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, whole.body.substr(0, 100));

    // The preview record has the template's title and the same movie; without the key nothing plays.
    const auto preview = call("GET", url("video/preview/" + std::to_string(merged))).parsed();
    EXPECT_EQ(preview["title"], "Product tour");
    EXPECT_EQ(call("GET", preview["signed_url"].get<std::string>()).body, whole.body);
    EXPECT_EQ(call("GET", backend->baseURL() + "video/" + std::to_string(merged)).status, 404);
    EXPECT_EQ(call("GET", backend->baseURL() + "video/" + std::to_string(merged) + "?key=guess").status, 404);
    // It is the user's video: listed, and deleting it removes its movie.
    const auto listed = call("GET", url("video/all_videos/0")).parsed()["libraries"];
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed[0]["id"], merged);
    EXPECT_EQ(call("POST", url("video/destroy"), "asset_ids=" + std::to_string(merged)).parsed()["status"], true);
    EXPECT_EQ(call("GET", link).status, 404);
}

// Clips of different sizes (and a card without a clip here) still give one video of the cards
// with a clip, in one size.
TEST_F(LocalBackendMediaTest, ClipsOfDifferentSizesAreJoinedInOneForm) {
    const long long wide = record({movie("wide.mp4", 1.0, "320x180")});
    const long long small = record({movie("small.mp4", 2.0)});
    long long merged = 0;
    const auto [statuses, last] =
        mergeAndFollow({{"2", {{"id", small}}}, {"1", {{"id", wide}}}, {"3", {{"id", 4242}}}}, "Mixed", &merged);
    ASSERT_EQ(statuses.back(), 53) << last.dump();
    const auto file = root / "merged.mp4";
    const auto probed = fetchAndProbe(last["data"]["link"].get<std::string>(), file);
    ASSERT_TRUE(probed.ok()) << probed.error;
    EXPECT_NEAR(probed.durationSeconds, 3.0, 0.3) << "card 1 then card 2";
    const auto* picture = probed.firstStream("video");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 640);
    EXPECT_EQ(picture->height, 360);
    EXPECT_TRUE(decodesCleanly(file));
}

// What the back end lists plays: the media library's clips at their addresses (its pictures are no
// clips), and a video's clip with a virtual background and without it again, at addresses that
// carry the video's key. A library clip is a card's clip in a merge.
TEST_F(LocalBackendMediaTest, TheClipsItListsAreServed) {
    const auto media =
        call("GET", url("video/get_all_videos?categoryId=0&fetch_images=false&fetch_videos=true&offset=0"))
            .parsed()["libraries"];
    ASSERT_FALSE(media.empty());
    for (const auto& item : media) {
        const std::string address = item.value("preview_video_url", std::string());
        const auto clip = call("GET", address);
        ASSERT_EQ(clip.status, 200) << address;
        EXPECT_EQ(clip.headers.at("content-type"), "video/mp4");
        const auto file = root / ("library-" + std::to_string(item["id"].get<long long>()) + ".mp4");
        std::ofstream(file, std::ios::binary) << clip.body;
        const auto probed = platform::MediaProbe::probe(file);
        ASSERT_TRUE(probed.ok()) << probed.error;
        EXPECT_NEAR(probed.durationSeconds, 5.0, 0.2) << "as long as the library says (" << item["duration"] << ")";
    }
    EXPECT_EQ(call("GET", backend->baseURL() + "media/501.mp4").status, 404) << "a picture";
    EXPECT_EQ(call("GET", backend->baseURL() + "media/9999.mp4").status, 404);

    const long long asset = record({movie("talk.mp4", 1.0)});
    const auto preview = call("GET", url("video/preview/" + std::to_string(asset))).parsed();
    const std::string own = preview["signed_url"];
    ASSERT_TRUE(waitUntil([&] { return call("GET", own).status == 200; }, 60s)) << "the recording's movie is made";
    const std::string apply = "assetId=" + std::to_string(asset) + "&videoid=502&auth_token=" + token;
    const auto applied = call("POST", url("video/virtualbg/apply"), apply).parsed();
    const std::string withBackground = applied["virtualsrc"];
    EXPECT_EQ(withBackground.rfind(backend->baseURL() + "video/" + std::to_string(asset) + "/virtual/502.mp4?key=", 0),
              0u)
        << withBackground;
    const auto played = call("GET", withBackground);
    EXPECT_EQ(played.status, 200);
    EXPECT_EQ(played.body, call("GET", own).body) << "no background is cut out here: the video's own movie";
    EXPECT_EQ(call("GET", withBackground.substr(0, withBackground.find('?'))).status, 404) << "not without the key";
    const auto reverted = call("POST", url("video/virtualbg/revert"), apply).parsed();
    EXPECT_EQ(call("GET", reverted["virtualsrc"].get<std::string>()).status, 200);

    long long merged = 0;
    const auto [statuses, last] =
        mergeAndFollow({{"1", {{"id", 502}}}, {"2", {{"id", -5001}}}}, "Backgrounds", &merged);
    ASSERT_EQ(statuses.back(), 53) << last.dump();
    const auto joined = fetchAndProbe(last["data"]["link"].get<std::string>(), root / "merged.mp4");
    ASSERT_TRUE(joined.ok()) << joined.error;
    EXPECT_NEAR(joined.durationSeconds, 8.0, 0.3) << "the library clip, then the picture";
}

// The templates' own picture (a locked picture card) and clip (a locked clip card) are there to
// show, and the clip is a card's clip in a merge.
TEST_F(LocalBackendMediaTest, TheTemplatesOwnPictureAndClipAreServedAndMerged) {
    const auto picture = call("GET", backend->baseURL() + "media/preset/logo.png?signature=local");
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.headers.at("content-type"), "image/png");
    const auto probed =
        fetchAndProbe(backend->baseURL() + "media/preset/closing.mp4?signature=local", root / "closing.mp4");
    ASSERT_TRUE(probed.ok()) << probed.error;
    EXPECT_NEAR(probed.durationSeconds, 3.0, 0.2);

    const long long story = record({movie("story.mp4", 1.0, "640x360")});
    long long merged = 0;
    const auto [statuses, last] =
        mergeAndFollow({{"1", {{"id", story}}}, {"2", {{"id", 5002}}}}, "Customer story", &merged);
    ASSERT_EQ(statuses.back(), 53) << last.dump();
    const auto joined = fetchAndProbe(last["data"]["link"].get<std::string>(), root / "merged.mp4");
    ASSERT_TRUE(joined.ok()) << joined.error;
    EXPECT_NEAR(joined.durationSeconds, 4.0, 0.3) << "the story, then the closing shot";
}

} // namespace
} // namespace ov::test
