// The media stack keeps the terminal quiet: FFmpeg's own messages (a demuxer's complaint, the
// hardware decoders Qt's media back end probes when a player opens a movie) reach the log only as
// "ffmpeg" debug lines, written when the log level asks for debug.
#include "platform/Log.h"
#include "platform/media/MovieFile.h"
#include "platform/media/Player.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the process wrote on its standard error while `run` ran.
std::string standardErrorOf(const std::function<void()>& run) {
    const fs::path file = makeTempDir("ov-stderr") / "stderr";
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int into = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(into, STDERR_FILENO);
    ::close(into);
    run();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    fs::remove_all(file.parent_path());
    return text.str();
}

class MediaStackLogTest : public ::testing::Test {
protected:
    void TearDown() override { platform::setLogThreshold(threshold); }
    const platform::LogLevel threshold = platform::logThreshold();
};

TEST_F(MediaStackLogTest, FFmpegSpeaksOnlyWhenTheLogLevelAsksForDebug) {
    const fs::path folder = makeTempDir("ov-quiet-media");
    const fs::path damaged = folder / "damaged.mp4";
    std::ofstream(damaged) << "not a movie at all";
    const fs::path movie = folder / "movie.mp4";
    ASSERT_TRUE(writeTestMovie(movie, 1.0).succeeded());

    for (const auto level : {platform::LogLevel::info, platform::LogLevel::debug}) {
        SCOPED_TRACE(std::string(platform::logLevelName(level)));
        platform::setLogThreshold(level);
        const std::string written = standardErrorOf([&] {
            platform::inspectMovieFile(damaged); // the demuxer complains
            // A player opening a movie: Qt's back end probes the hardware decoders through FFmpeg.
            platform::Player player(nullptr);
            bool ready = false;
            QObject::connect(&player, &platform::Player::readyToPlay, [&] { ready = true; });
            player.setSource(QUrl::fromLocalFile(QString::fromStdString(movie.string())).toString().toStdString());
            player.play();
            EXPECT_TRUE(waitUntil([&] { return ready; }, 20s));
            spinEventLoop(300ms); // the decoder opens
        });
        std::istringstream lines(written);
        for (std::string line; std::getline(lines, line);) {
            const bool fromFFmpeg = line.find(" @ 0x") != std::string::npos && line.front() == '[';
            EXPECT_FALSE(fromFFmpeg) << "FFmpeg wrote on the terminal: " << line;
            if (line.find(" ffmpeg: ") != std::string::npos) {
                EXPECT_NE(line.find(" debug ffmpeg: "), std::string::npos) << line;
            }
        }
        const bool told = written.find(" debug ffmpeg: ") != std::string::npos &&
                          written.find("moov atom not found") != std::string::npos;
        EXPECT_EQ(told, level == platform::LogLevel::debug) << written;
    }
    fs::remove_all(folder);
}

} // namespace
} // namespace ov::test
