// The length of a music track: a local file, or a track the back end serves (FFmpeg reads it
// over http itself), within a time limit.
#include "platform/media/RemoteMedia.h"
#include "support/LocalBackend.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"
#include "templates/MediaDuration.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(MediaDurationTest, LocalFilesAndTheBackEndsTracks) {
    LocalBackend backend;
    ASSERT_TRUE(backend.isRunning());
    const fs::path folder = makeTempDir("ov-media-duration");
    // The space makes the file address contain an escaped character, so the reader has to turn it
    // back to find the file.
    const fs::path clip = folder / "clip with space.mp4";
    ASSERT_EQ(writeTestMovie(clip, 2.0).exitStatus, 0);
    struct Case {
        std::string address;
        std::optional<double> seconds;
    };
    // An empty second value means that no length is expected: a missing track, an unsupported
    // scheme and an empty address all end that way instead of throwing.
    const std::vector<Case> cases = {
        {QUrl::fromLocalFile(QString::fromStdString(clip.string())).toString().toStdString(), 2.0},
        {backend.baseURL() + "music/chill/703.mp3", 106.5}, // listed without a length
        {backend.baseURL() + "music/jazz/701.mp3?signature=local", 75.5},
        {backend.baseURL() + "music/jazz/none.mp3", std::nullopt}, // not found
        {"ftp://127.0.0.1/music/jazz/701.mp3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto seconds = mediaDuration(c.address);
        // Both sides must agree on having a value before either is dereferenced below. The
        // tolerance then accepts 1.95 to 2.05 for the two-second clip.
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
        if (seconds) {
            EXPECT_NEAR(*seconds, *c.seconds, 0.05);
        }
    }
    fs::remove_all(folder);
}

TEST(MediaDurationTest, ATrackThatDoesNotAnswerInTimeHasNoLength) {
    LocalBackend backend;
    ASSERT_TRUE(backend.isRunning());
    // The answer is held back for 5000 ms against a limit of 300 ms, so the call can only return
    // without a length by giving up on its own.
    backend.delay("GET", "/music/jazz/702.mp3", 5000, nlohmann::json::object());
    EXPECT_FALSE(platform::remoteMediaDuration(backend.baseURL() + "music/jazz/702.mp3", 300ms));
}

} // namespace
} // namespace ov::test
