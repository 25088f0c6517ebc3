/*
 * Tests joining a recording's stored chunks into one local movie, from building the request out of
 * the store to writing the copy's location back. Each test works in its own temporary folder with
 * a fresh store holding one recording row; chunks are rows that point to that row by its object
 * ID. The join answers through a callback, which the tests turn into a future they can wait on.
 * Both outcomes are covered: a copy that plays for the right time, and failures that leave the
 * stored data alone.
 */
#include "capture/LocalCopyJoin.h"
#include "platform/system/MediaProbe.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace ov {
namespace {

namespace fs = std::filesystem;
using platform::RecordConfiguration;
using platform::VideoChunk;
using namespace std::chrono_literals;

class LocalCopyJoinTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = test::makeTempDir("ov-localcopy");
        recording = root / "recording";
        // Only named here, not created: a join that succeeds has to make the folder itself.
        movies = root / "Movies";
        fs::create_directories(recording);
        store = std::make_unique<platform::CoreDataDefault>(root / "store");
        RecordConfiguration row;
        row.fileDirectory = recording.string();
        configuration = store->insert(row)->objectID;
    }
    void TearDown() override {
        // The store keeps its data under root, so it is closed before the folder is deleted.
        store.reset();
        fs::remove_all(root);
    }

    // A real chunk file (H.264 test pattern and AAC tone), stored as the uploader stores it.
    void addChunk(const std::string& name, std::int16_t number, const std::string& storedURL = {}) {
        const auto file = recording / name;
        auto run = test::writeTestMovie(file, 1);
        ASSERT_TRUE(run.succeeded()) << run.describeFailure("ffmpeg");
        VideoChunk chunk;
        // The movie is written to the recording folder either way; storedURL only changes how the
        // row spells its location.
        chunk.fileURL = storedURL.empty() ? file.string() : storedURL;
        chunk.fileOffset = number;
        chunk.recordConfiguration = configuration;
        ASSERT_TRUE(store->insert(chunk));
    }

    // Runs the join and blocks until its callback has answered. A wait beyond 120 s fails the
    // test, but get() still goes on waiting, so the promise is not destroyed while the callback
    // has yet to set it.
    JoinResult join() {
        std::promise<JoinResult> done;
        LocalCopyJoin::mergeChunksAsync(*store, configuration, movies, [&](const JoinResult& r) { done.set_value(r); });
        auto future = done.get_future();
        EXPECT_EQ(future.wait_for(120s), std::future_status::ready);
        return future.get();
    }

    fs::path root, recording, movies;
    std::unique_ptr<platform::CoreDataDefault> store;
    platform::ObjectID configuration = 0;
};

// The request comes from the stored recording: its folder, and its chunks by number (10 after 9),
// a "file://" location read as its path, a chunk without a location left out.
TEST_F(LocalCopyJoinTest, BuildsTheRequestFromTheStoredRecording) {
    // Inserted out of order, and the names sort differently from the numbers: as text captured-02
    // comes before captured-1, by number after it. No files are written, since the request is
    // built from the rows alone.
    for (std::int16_t n : {10, 2, 9, 1}) {
        VideoChunk chunk;
        chunk.fileURL = n == 9   ? ""
                        : n == 2 ? "file://" + (recording / "captured-02.mp4").string()
                                 : (recording / ("captured-" + std::to_string(n) + ".mp4")).string();
        chunk.fileOffset = n;
        chunk.recordConfiguration = configuration;
        ASSERT_TRUE(store->insert(chunk));
    }
    const auto request = LocalCopyJoin::joinRequest(*store, configuration, movies);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->fileDirectory, recording);
    EXPECT_EQ(request->moviesFolder, movies);
    ASSERT_TRUE(request->videoChunks);
    std::vector<std::string> names;
    for (const auto& c : *request->videoChunks) {
        names.push_back(c.fileURL->filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"captured-1.mp4", "captured-02.mp4", "captured-10.mp4"}));
    // No row has this ID, so there is no request at all rather than one without chunks.
    EXPECT_FALSE(LocalCopyJoin::joinRequest(*store, configuration + 100, movies)) << "not stored";
}

TEST_F(LocalCopyJoinTest, AVerifiedJoinTellsTheRecordingWhereItsCopyIs) {
    addChunk("captured-02.mp4", 2);
    addChunk("captured-01.mp4", 1, "file://" + (recording / "captured-01.mp4").string());
    const auto result = join();
    ASSERT_TRUE(result.succeeded()) << result.message;
    ASSERT_TRUE(result.concatenatedVideoURL);
    EXPECT_EQ(result.concatenatedVideoURL->parent_path(), movies / "Orbel Video");
    // The row is read as soon as the callback has answered, so the location must be stored before
    // the result is reported.
    EXPECT_EQ(store->recordConfiguration(configuration)->concatenatedVideoURL, result.concatenatedVideoURL->string());
    const auto probe = platform::MediaProbe::probe(*result.concatenatedVideoURL);
    ASSERT_TRUE(probe.ok()) << probe.error;
    EXPECT_NEAR(probe.durationSeconds, 2.0, 0.1);
}

// A failed join leaves the stored location as it was, and the chunks and their folder in place.
TEST_F(LocalCopyJoinTest, AFailedJoinStoresNothingAndKeepsTheChunks) {
    addChunk("captured-01.mp4", 1);
    addChunk("captured-02.mp4", 2);
    {
        // Replaces a valid movie with text, leaving its row as it was; the scope closes the stream
        // so the bytes are on disk before the join reads them.
        std::ofstream corrupt(recording / "captured-02.mp4", std::ios::binary | std::ios::trunc);
        corrupt << "not a movie";
    }
    auto row = *store->recordConfiguration(configuration);
    // An earlier location makes both a cleared and an overwritten value show up; an empty one
    // could not tell cleared from untouched.
    row.concatenatedVideoURL = "/earlier/copy.mp4";
    store->update(row);

    const auto result = join();
    EXPECT_EQ(result.failure, JoinFailure::chunkUnreadable);
    EXPECT_NE(result.message.find("captured-02.mp4"), std::string::npos) << result.message;
    EXPECT_EQ(store->recordConfiguration(configuration)->concatenatedVideoURL, "/earlier/copy.mp4");
    EXPECT_TRUE(fs::exists(recording / "captured-01.mp4"));
    EXPECT_TRUE(fs::exists(recording / "captured-02.mp4"));
}

// The callback must come even when there is no recording to read, with a failure as its result, or
// a caller would wait forever.
TEST_F(LocalCopyJoinTest, ARecordingThatIsNotStoredFailsAsNothingToJoin) {
    std::promise<JoinResult> done;
    LocalCopyJoin::mergeChunksAsync(*store, configuration + 100, movies,
                                    [&](const JoinResult& r) { done.set_value(r); });
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(future.get().failure, JoinFailure::nothingToJoin);
}

} // namespace
} // namespace ov
