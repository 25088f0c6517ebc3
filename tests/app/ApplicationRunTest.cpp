#include "platform/objectstore/LocalObjectStore.h"

#include "platform/store/CoreDataDefault.h"
#include "platform/system/NetlinkNetworkSource.h"
#include "support/ApplicationProcess.h"
#include "support/LocalBackend.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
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

// The application as it ships, launched against the local back end and object store with the
// upload of an earlier run left unfinished in its store: it starts its network monitor, resumes
// that upload, sends the chunks, compresses, follows the processing to its end and renders;
// the recording is joined into the Movies folder and its chunk folder goes.
TEST(ApplicationRunTest, UnfinishedUploadOfAnEarlierRunFinishesAfterLaunch) {
    if (!LocalObjectStore::available()) GTEST_SKIP() << "OV_TEST_S3_ENDPOINT is not set: run ./test.sh";
    if (!platform::NetlinkNetworkSource::currentPath().satisfied) {
        GTEST_SKIP() << "this machine has no usable default route: the application would wait for the network";
    }
    const auto home = makeTempDir("ov-app-run");
    const std::string bucket = LocalObjectStore::makeBucket();
    // The local back end's own routes answer the whole road, naming this bucket.
    ::setenv("OV_LOCAL_S3_BUCKET", bucket.c_str(), 1);
    LocalBackend backend;
    ::unsetenv("OV_LOCAL_S3_BUCKET");
    ASSERT_TRUE(backend.isRunning());

    // The earlier run: a stopped screen recording with two finished chunks, never registered.
    const fs::path data = home / "data";
    const fs::path folder = data / "Orbel Video" / "recording-of-an-earlier-run";
    const fs::path movies = home / "Videos";
    fs::create_directories(folder);
    platform::ObjectID recording = 0;
    {
        platform::CoreDataDefault store(data / "Orbel Video");
        platform::RecordConfiguration row;
        row.isScreenRecord = true;
        row.isAudioAvailable = true;
        row.isStopped = true;
        row.width = 160;
        row.height = 120;
        row.fileDirectory = folder.string();
        recording = store.insert(row)->objectID;
        for (int number = 1; number <= 2; ++number) {
            platform::VideoChunk chunk;
            chunk.fileURL = writeChunk(folder, number).string();
            chunk.fileOffset = static_cast<std::int16_t>(number);
            chunk.recordConfiguration = recording;
            ASSERT_TRUE(store.insert(chunk));
        }
    }

    const std::string endpoint = LocalObjectStore::endpoint();
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    ApplicationProcess app({{"HOME", home.string()},
                            {"XDG_RUNTIME_DIR", (home / "run").string()},
                            {"XDG_CONFIG_HOME", (home / "config").string()},
                            {"XDG_DATA_HOME", data.string()},
                            {"XDG_CACHE_HOME", (home / "cache").string()},
                            {"XDG_VIDEOS_DIR", movies.string()},
                            {"OV_SETTINGS_FILE", (home / "no-settings.conf").string()},
                            {"OV_BACKEND_URL", backend.baseURL()},
                            {"OV_S3_ENDPOINT", endpoint},
                            {"OV_COGNITO_ENDPOINT", endpoint},
                            {"OV_IDENTITY_POOL_ID", "us-east-1:local-pool"},
                            {"QT_QPA_PLATFORM", "offscreen"}},
                           home / "orbel-video.log");

    auto requestsTo = [&](const std::string& path) {
        std::size_t count = 0;
        for (const auto& request : backend.requests()) count += request.path == path ? 1 : 0;
        return count;
    };
    const bool rendered = waitUntil([&] { return requestsTo("/video_delivery/render_immediately") == 1; }, 120s);
    const bool cleanedUp = waitUntil([&] { return !fs::exists(folder); }, 60s);
    EXPECT_TRUE(app.isRunning());
    EXPECT_EQ(app.stop(), 0) << "the application quits cleanly";
    std::string asked;
    for (const auto& request : backend.requests()) asked += " " + request.method + " " + request.path;
    ASSERT_TRUE(rendered) << "the upload never finished; the back end was asked:" << asked << "; see "
                          << (home / "orbel-video.log");

    EXPECT_EQ(requestsTo("/video"), 1u);
    EXPECT_EQ(requestsTo("/video/1000/compress"), 1u);
    std::vector<std::string> completed;
    for (const auto& entry : LocalObjectStore::log(bucket)) {
        if (entry["op"] == "CompleteMultipartUpload") completed.push_back(entry["key"].get<std::string>());
    }
    std::sort(completed.begin(), completed.end()); // the two go up side by side
    EXPECT_EQ(completed,
              (std::vector<std::string>{"multifile_recordings/10000/1.mp4", "multifile_recordings/10000/2.mp4"}));
    EXPECT_TRUE(cleanedUp) << "the chunk folder stays after a verified join";
    std::size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(movies / "Orbel Video")) copies += entry.is_regular_file();
    EXPECT_EQ(copies, 1u) << "the joined copy is in the Movies folder";
    platform::CoreDataDefault store(data / "Orbel Video");
    EXPECT_FALSE(store.recordConfiguration(recording)) << "the finished recording's row is gone";
    fs::remove_all(home);
}

} // namespace
} // namespace ov::test
