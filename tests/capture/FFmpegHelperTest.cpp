/*
 * Tests the joining of recorded chunks into one movie, from the text of the concat list and the
 * choice of an output name up to whole joins. The list and name tests call static functions of
 * FFmpegHelper; the others use a fixture that has ffmpeg write short real movies, passes them to
 * mergeChunks or enqueueMerge and inspects the result and the folders. To provoke failures,
 * OV_FFMPEG_PATH is pointed at small shell scripts that stand in for ffmpeg and spoil the output
 * in a known way.
 */
#include "capture/FFmpegHelper.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/system/MediaProbe.h"
#include "platform/system/Process.h"
#include "support/MediaChecks.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace ov;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Rate of the chunks made here. One frame, 1 / frameRate or about 33 ms, is also the tolerance
// when the length of a joined movie is compared.
constexpr double frameRate = 30;

// Binary mode matters, as a movie is cut by byte count below. A file that cannot be opened gives
// an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FFmpegHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = test::makeTempDir("ov-join");
        recording = root / "recording";
        movies = root / "Movies";
        // Only the recording folder is made. Movies stays absent, so a join has to create it, and
        // a test can tell from "Orbel Video" whether a join got as far as its output.
        fs::create_directories(recording);
    }
    void TearDown() override { fs::remove_all(root); }

    // Runs the ffmpeg program with the arguments; true when it succeeded.
    static bool ffmpeg(std::vector<std::string> arguments) {
        // These go in front of the caller's arguments, where ffmpeg takes global options. Without
        // -nostdin it could read the test's input, and without -y it would not overwrite an
        // existing file.
        arguments.insert(arguments.begin(), {"-nostdin", "-v", "error", "-y"});
        auto r = test::runMediaTool("ffmpeg", arguments);
        EXPECT_TRUE(r.succeeded()) << r.describeFailure("ffmpeg");
        return r.succeeded();
    }

    // A real chunk: H.264 test pattern and an AAC tone; `soundFirst` puts the sound track first,
    // as the movie writer does.
    JoinChunk makeChunk(const std::string& name, std::int16_t number, double seconds, bool soundFirst = false) {
        auto r = test::writeTestMovie(recording / name, seconds, int(frameRate), soundFirst);
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns a chunk. After a failure the chunk is still returned, though its
        // file may be missing.
        EXPECT_TRUE(r.succeeded()) << r.describeFailure("ffmpeg");
        return JoinChunk{recording / name, number, std::nullopt};
    }

    JoinRequest request(std::vector<JoinChunk> chunks) { return JoinRequest{recording, std::move(chunks), movies}; }

    // Lists every entry, not just movies, so a leftover temporary file or an empty reserved name
    // shows up too. With the error code a missing folder gives an empty list instead of an
    // exception.
    std::vector<fs::path> outputs() const {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(movies / "Orbel Video", ec)) {
            files.push_back(e.path());
        }
        return files;
    }

    // Presentation times of the video packets, in order.
    static std::vector<double> videoTimes(const fs::path& file) {
        // With csv=p=0 each line is a bare number that std::stod can read. The "file:" prefix
        // makes ffprobe take the rest as a path, whatever characters it holds.
        auto r =
            platform::Process::run("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                        "packet=pts_time", "-of", "csv=p=0", "file:" + file.string()});
        std::vector<double> times;
        std::istringstream lines(r.standardOutput);
        for (std::string line; std::getline(lines, line);) {
            times.push_back(std::stod(line));
        }
        // ffprobe lists packets in decoding order. With B-frames that is not the order of
        // presentation, and the gaps measured between neighbours would be wrong.
        std::sort(times.begin(), times.end());
        return times;
    }

    fs::path root, recording, movies;
};

} // namespace

TEST(FFmpegHelperList, OrdersChunksByNumberAndQuotesNames) {
    // A null name makes a chunk without a file, which the ordering has to drop.
    auto chunk = [](const char* name, std::int16_t n, std::optional<double> d = std::nullopt) {
        return JoinChunk{name ? std::optional<fs::path>(fs::path("/rec") / name) : std::nullopt, n, d};
    };
    struct Case {
        std::vector<JoinChunk> chunks;
        std::optional<std::string> text;
    };
    // Each entry starts with a line break, so no chunks give an empty text. Inside single quotes a
    // quote has to be closed, escaped and opened again: it's becomes it'\''s. The "file:" prefix
    // keeps the name "pipe:1" from being taken for ffmpeg's pipe protocol. A duration line appears
    // only when the length is known, with six decimals: 1/3 gives 0.333333. A line break in a name
    // makes the whole list fail.
    const Case cases[] = {
        {{chunk("captured-03.mp4", 3), chunk("captured-01.mp4", 1), chunk("captured-02.mp4", 2)},
         "\nfile 'file:/rec/captured-01.mp4'\nfile 'file:/rec/captured-02.mp4'\nfile 'file:/rec/captured-03.mp4'"},
        {{chunk("captured-10.mp4", 10), chunk("captured-09.mp4", 9)},
         "\nfile 'file:/rec/captured-09.mp4'\nfile 'file:/rec/captured-10.mp4'"},
        {{chunk(nullptr, 1), chunk("captured-02.mp4", 2, 2.5)},
         "\nfile 'file:/rec/captured-02.mp4'\nduration 2.500000"},
        {{chunk("it's 'here'.mp4", 1, 1.0 / 3)}, "\nfile 'file:/rec/it'\\''s '\\''here'\\''.mp4'\nduration 0.333333"},
        {{chunk("pipe:1", 1)}, "\nfile 'file:/rec/pipe:1'"},
        {{chunk("two\nlines.mp4", 1)}, std::nullopt},
        {{}, ""},
    };
    for (const auto& c : cases) {
        auto text = FFmpegHelper::listText("/rec", FFmpegHelper::orderedChunks(c.chunks));
        EXPECT_EQ(text, c.text);
    }
    // The folder's own path is quoted too, and a line break in it cannot be listed.
    const std::vector<JoinChunk> one = {chunk("captured-01.mp4", 1)};
    EXPECT_EQ(FFmpegHelper::listText("/home/o'b/rec", one), "\nfile 'file:/home/o'\\''b/rec/captured-01.mp4'");
    EXPECT_EQ(FFmpegHelper::listText("/home/two\nlines", one), std::nullopt);
}

TEST(FFmpegHelperList, NamesTheOutputAfterTheUtcDateAndNeverReusesAName) {
    auto dir = test::makeTempDir();
    std::tm t{};
    // tm counts years from 1900 and months from 0, so 4 is May. timegm reads the fields as UTC,
    // which keeps the expected name the same in any time zone.
    t.tm_year = 2024 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 1;
    t.tm_hour = 9;
    t.tm_min = 15;
    t.tm_sec = 42;
    auto when = std::chrono::system_clock::from_time_t(timegm(&t));
    EXPECT_EQ(FFmpegHelper::outputFileName(when), "Orbel Video - 2024-05-01 09:15:42 +0000.mp4");

    const auto first = dir / "Orbel Video - 2024-05-01 09:15:42 +0000.mp4";
    std::ofstream(first) << "earlier";
    // The link points at nothing, so fs::exists would call this name free, and opening it for
    // writing would create the file "gone". The name has to count as taken all the same.
    fs::create_symlink(dir / "gone", dir / "Orbel Video - 2024-05-01 09:15:42 +0000 (2).mp4");
    EXPECT_EQ(FFmpegHelper::reserveOutputPath(dir, when), dir / "Orbel Video - 2024-05-01 09:15:42 +0000 (3).mp4");
    // The test writes nothing between the two calls, so (4) proves that the call before it created
    // (3) itself. That is what keeps two joins in one second apart.
    EXPECT_EQ(FFmpegHelper::reserveOutputPath(dir, when), dir / "Orbel Video - 2024-05-01 09:15:42 +0000 (4).mp4");
    EXPECT_EQ(readFile(first), "earlier");
    EXPECT_FALSE(fs::exists(dir / "gone")) << "a link is never followed";
    EXPECT_EQ(FFmpegHelper::reserveOutputPath(dir / "missing", when), std::nullopt);
    fs::remove_all(dir);
}

TEST_F(FFmpegHelperTest, JoinsChunksIntoOneContinuousMovie) {
    // Handed in out of order; one name with a quote and a blank.
    std::vector<JoinChunk> chunks = {makeChunk("captured-03.mp4", 3, 2.0), makeChunk("captured-01.mp4", 1, 1.0),
                                     makeChunk("captured '02'.mp4", 2, 1.5)};
    // Sorted by number the chunks last 1.0 + 1.5 + 2.0 = 4.5 seconds, which is the length expected
    // below.
    auto result = FFmpegHelper().mergeChunks(request(chunks));
    ASSERT_TRUE(result.succeeded()) << result.message;

    ASSERT_TRUE(result.concatenatedVideoURL);
    const auto& joined = *result.concatenatedVideoURL;
    EXPECT_EQ(joined.parent_path(), movies / "Orbel Video");
    EXPECT_TRUE(joined.filename().string().starts_with("Orbel Video - "));
    EXPECT_EQ(outputs().size(), 1u);

    auto probe = platform::MediaProbe::probe(joined);
    ASSERT_TRUE(probe.ok()) << probe.error;
    ASSERT_NE(probe.firstStream("video"), nullptr);
    ASSERT_NE(probe.firstStream("audio"), nullptr);
    EXPECT_EQ(probe.firstStream("video")->codecName, "h264");
    EXPECT_EQ(probe.firstStream("audio")->codecName, "aac");
    EXPECT_NEAR(probe.firstStream("video")->durationSeconds, 4.5, 1 / frameRate);
    EXPECT_NEAR(result.durationSeconds, 4.5, 1 / frameRate);

    // Every frame of every chunk, one frame apart: no gap or overlap at the boundaries.
    auto times = videoTimes(joined);
    // 4.5 seconds at 30 frames per second are 135 frames; a frame lost or doubled at a boundary
    // changes the count.
    ASSERT_EQ(times.size(), 135u);
    for (std::size_t i = 1; i < times.size(); ++i) {
        // The tolerance of 2 ms is far below the 33 ms of a frame, so a missing frame (67 ms) or
        // two at one time (0 ms) cannot pass.
        EXPECT_NEAR(times[i] - times[i - 1], 1 / frameRate, 0.002) << "at frame " << i;
    }

    for (const auto& c : chunks) {
        EXPECT_TRUE(fs::exists(*c.fileURL)) << "a join never removes a chunk";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(recording), {}), 3) << "nothing written beside the chunks";
}

// The recording folder's disk is full (what stopped the recording) while the Movies folder has
// room: the join writes nothing beside the chunks, so it still makes the copy.
TEST_F(FFmpegHelperTest, JoinsWhenTheRecordingFoldersDiskIsFull) {
    // The chunks are encoded in the ordinary folder and copied over afterwards, while the small
    // disk still has room. Only then is it filled.
    std::vector<JoinChunk> chunks = {makeChunk("captured-01.mp4", 1, 1.0), makeChunk("captured-02.mp4", 2, 1.0)};
    const auto full = root / "full";
    test::SmallDisk disk(full, "1m");
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here (" << disk.error() << ")";
    // The list starts as an empty vector, not as nullopt, because the loop below appends through
    // the optional, which must hold a value by then.
    JoinRequest onFullDisk{full, std::vector<JoinChunk>{}, movies};
    for (const auto& chunk : chunks) {
        fs::copy_file(*chunk.fileURL, full / chunk.fileURL->filename());
        onFullDisk.videoChunks->push_back({full / chunk.fileURL->filename(), chunk.fileOffset, std::nullopt});
    }
    disk.fill();
    // Makes sure the disk is really full, or the test would prove nothing. Without the flush the
    // bytes could still sit in the stream's buffer and the write would seem to succeed.
    ASSERT_FALSE(std::ofstream(full / "probe.txt") << std::string(8192, 'x') << std::flush) << "the disk has room";

    auto result = FFmpegHelper().mergeChunks(onFullDisk);
    ASSERT_TRUE(result.succeeded()) << result.message;
    EXPECT_NEAR(result.durationSeconds, 2.0, 1 / frameRate);
    EXPECT_EQ(outputs().size(), 1u);
}

TEST_F(FFmpegHelperTest, RunsJoinsOnItsQueueAndCompletesOnce) {
    std::vector<JoinChunk> chunks = {makeChunk("captured-01.mp4", 1, 1.0)};
    FFmpegHelper helper;
    std::atomic<int> calls{0};
    std::vector<std::string> labels;
    std::vector<JoinResult> results;
    for (int i = 0; i < 2; ++i) {
        helper.enqueueMerge(request(chunks), [&](const JoinResult& r) {
            // Both vectors are filled on the queue's thread without a lock. That works because the
            // queue is serial and ++calls comes last: the test reads them only after it has seen
            // the atomic reach 2. Moving the increment up would let it read too early.
            labels.push_back(platform::SerialQueue::currentLabel());
            results.push_back(r);
            ++calls;
        });
    }
    ASSERT_TRUE(test::waitUntil([&] { return calls == 2; }, 60s));
    // Gives a surplus completion time to arrive, which the count on the next line would then show.
    test::spinEventLoop(50ms);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(labels, std::vector<std::string>(2, "ffmpeg processing dispatch queue"));
    ASSERT_TRUE(results[0].succeeded() && results[1].succeeded()) << results[0].message << results[1].message;
    // Two joins in the same second: the second gets a name of its own.
    EXPECT_NE(results[0].concatenatedVideoURL, results[1].concatenatedVideoURL);
    EXPECT_EQ(outputs().size(), 2u);
}

TEST_F(FFmpegHelperTest, ACorruptOrMissingChunkFailsTheJoinAndKeepsTheFolder) {
    auto good = makeChunk("captured-01.mp4", 1, 1.0);
    std::ofstream(recording / "captured-02.mp4") << "not a movie";
    auto truncated = readFile(*good.fileURL);
    std::ofstream(recording / "captured-03.mp4", std::ios::binary) << truncated.substr(0, truncated.size() / 3);

    // Three ways for a chunk to be bad: text that is no movie, the first third of a good movie,
    // and a file that was never written. The bad chunk comes last in each case, because the loop
    // takes the name it expects in the message from there.
    const std::vector<std::vector<JoinChunk>> cases = {
        {good, JoinChunk{recording / "captured-02.mp4", 2, std::nullopt}},
        {good, JoinChunk{recording / "captured-03.mp4", 3, std::nullopt}},
        {good, JoinChunk{recording / "captured-04.mp4", 4, std::nullopt}},
    };
    for (const auto& chunks : cases) {
        const auto bad = chunks.back().fileURL->filename().string();
        SCOPED_TRACE(bad);
        auto result = FFmpegHelper().mergeChunks(request(chunks));
        EXPECT_EQ(result.failure, JoinFailure::chunkUnreadable);
        EXPECT_NE(result.message.find(bad), std::string::npos) << result.message;
        EXPECT_FALSE(result.concatenatedVideoURL);
    }
    EXPECT_TRUE(outputs().empty());
    EXPECT_TRUE(fs::exists(recording / "captured-01.mp4"));
    EXPECT_TRUE(fs::exists(recording / "captured-02.mp4"));
}

TEST_F(FFmpegHelperTest, NothingToJoinIsAFailure) {
    // No folder, no list, an empty list, and a list whose only chunk has no file: the last is
    // empty only after the ordering has dropped that chunk.
    const JoinRequest cases[] = {
        {std::nullopt, std::vector<JoinChunk>{}, movies},
        {recording, std::nullopt, movies},
        {recording, std::vector<JoinChunk>{}, movies},
        {recording, std::vector<JoinChunk>{{std::nullopt, 1, 1.0}}, movies},
    };
    for (const auto& r : cases) {
        auto result = FFmpegHelper().mergeChunks(r);
        EXPECT_EQ(result.failure, JoinFailure::nothingToJoin);
        EXPECT_FALSE(result.message.empty());
    }
    // The request has to be refused before the output folder is created, so that a join with no
    // input leaves no trace.
    EXPECT_FALSE(fs::exists(movies / "Orbel Video"));
}

TEST_F(FFmpegHelperTest, MissingFfmpegIsAClearError) {
    // Made before the environment is changed, since making a chunk needs a working ffmpeg.
    auto chunks = std::vector<JoinChunk>{makeChunk("captured-01.mp4", 1, 1.0)};
    {
        // A configured path that does not exist has to be reported by name, not passed over in
        // favour of an ffmpeg on PATH.
        test::ScopedEnv configured("OV_FFMPEG_PATH", (root / "no-ffmpeg").string());
        auto result = FFmpegHelper().mergeChunks(request(chunks));
        EXPECT_EQ(result.failure, JoinFailure::ffmpegNotFound);
        EXPECT_NE(result.message.find((root / "no-ffmpeg").string()), std::string::npos) << result.message;
    }
    {
        // The first ScopedEnv has ended with its block, so the search goes by PATH here, and the
        // message differs from the one for a configured path.
        test::ScopedEnv path("PATH", (root / "empty").string());
        auto result = FFmpegHelper().mergeChunks(request(chunks));
        EXPECT_EQ(result.failure, JoinFailure::ffmpegNotFound);
        EXPECT_EQ(result.message,
                  "ffmpeg was not found on PATH. Install ffmpeg or set OV_FFMPEG_PATH to its location.");
    }
    EXPECT_TRUE(outputs().empty());
}

TEST_F(FFmpegHelperTest, AnFfmpegRunThatDoesNotMakeTheMovieIsAFailure) {
    auto chunks = std::vector<JoinChunk>{makeChunk("captured-01.mp4", 1, 1.0), makeChunk("captured-02.mp4", 2, 1.0)};
    struct Case {
        const char* name;
        std::string script;
        JoinFailure failure;
        const char* message;
    };
    // The output is the last argument, "file:<path>".
    const std::string output = "for a; do out=\"${a#file:}\"; done; ";
    // Exit status 0 is not enough for success: the second script writes no movie, and the third
    // copies the first chunk, which lasts 1 second where the two chunks last 2. The last script
    // kills its own shell, so there is a signal to report instead of an exit status.
    const Case cases[] = {
        {"exits with an error", "echo 'Invalid data found' >&2; exit 1", JoinFailure::ffmpegFailed,
         "ffmpeg failed with exit status 1: Invalid data found"},
        {"exits 0 without output", "exit 0", JoinFailure::outputInvalid, "cannot be read"},
        {"writes only the first chunk", output + "cp '" + chunks[0].fileURL->string() + "' \"$out\"",
         JoinFailure::outputInvalid, "lasts"},
        {"is killed", "kill -KILL $$", JoinFailure::ffmpegFailed, "signal 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = root / "fake-ffmpeg";
        // The unnamed stream is closed at the end of this statement, so the script is complete on
        // disk before it is run. Opening the file again in the next round empties it first.
        std::ofstream(fake) << "#!/bin/sh\n" << c.script << "\n";
        fs::permissions(fake, fs::perms::owner_all);
        test::ScopedEnv configured("OV_FFMPEG_PATH", fake.string());
        auto result = FFmpegHelper().mergeChunks(request(chunks));
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
        EXPECT_FALSE(result.concatenatedVideoURL);
        // Reserving a name creates a file, so this also fails if an empty placeholder is left
        // behind.
        EXPECT_TRUE(outputs().empty()) << "a failed join leaves no half-made copy";
    }
}

// The concat demuxer pairs the chunks' streams by position: a chunk without its sound (or with
// its tracks in another order) would put one kind of packet into the other track. Such chunks
// are refused before anything is joined, naming the chunk.
TEST_F(FFmpegHelperTest, ChunksWhoseTracksDifferAreNotJoined) {
    auto first = makeChunk("captured-01.mp4", 1, 1.0, true);
    auto second = makeChunk("captured-02.mp4", 2, 1.0, true);
    const auto silent = recording / "silent.mp4";
    const auto reordered = recording / "reordered.mp4";
    // Both variants copy the packets without encoding them again, so codec and picture stay the
    // same and only the tracks differ: here the sound is dropped, below the picture is put ahead
    // of it.
    ASSERT_TRUE(ffmpeg({"-i", "file:" + second.fileURL->string(), "-an", "-c", "copy", "file:" + silent.string()}));
    ASSERT_TRUE(ffmpeg({"-i", "file:" + second.fileURL->string(), "-map", "0:v", "-map", "0:a", "-c", "copy",
                        "file:" + reordered.string()}));
    struct Case {
        fs::path file;
        const char* message;
    };
    for (const auto& c : {Case{silent, "silent.mp4 has no sound"}, Case{reordered, "reordered.mp4 has its tracks"}}) {
        SCOPED_TRACE(c.message);
        // The sound-first chunk has number 1 and sets the layout; the altered file follows as
        // number 2 and is the one the message has to name.
        auto result = FFmpegHelper().mergeChunks(request({first, JoinChunk{c.file, 2, std::nullopt}}));
        EXPECT_EQ(result.failure, JoinFailure::tracksDiffer);
        EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
        EXPECT_TRUE(outputs().empty());
        EXPECT_TRUE(fs::exists(c.file));
    }
}

// The check of the joined copy decodes its sound: a copy in which one chunk lost its sound —
// joined by position, the way a plain concat does — is refused, whether the picture landed in
// the sound track (sound first: the sound does not decode) or the sound is short (picture
// first). The program here joins a list of its own with the second chunk stripped of its sound.
TEST_F(FFmpegHelperTest, AJoinedCopyWithAChunkWithoutSoundIsRefused) {
    struct Case {
        const char* name;
        bool soundFirst;
        const char* message;
    };
    for (const auto& c : {Case{"sound first", true, "sound at"}, Case{"picture first", false, "of sound instead of"}}) {
        SCOPED_TRACE(c.name);
        // The chunks in the request are all whole and alike, so the check before the join passes.
        // Only the script's own list uses the stripped file, which is why the failure has to be
        // outputInvalid and not tracksDiffer. The gap is in the middle, with good sound on both
        // sides.
        std::vector<JoinChunk> chunks = {makeChunk("captured-01.mp4", 1, 1.0, c.soundFirst),
                                         makeChunk("captured-02.mp4", 2, 1.0, c.soundFirst),
                                         makeChunk("captured-03.mp4", 3, 1.0, c.soundFirst)};
        const auto stripped = root / "stripped.mp4";
        ASSERT_TRUE(
            ffmpeg({"-i", "file:" + chunks[1].fileURL->string(), "-an", "-c", "copy", "file:" + stripped.string()}));
        const auto list = root / "positional.txt";
        std::ofstream(list) << "file '" << chunks[0].fileURL->string() << "'\nfile '" << stripped.string()
                            << "'\nfile '" << chunks[2].fileURL->string() << "'\n";
        auto fake = root / "positional-ffmpeg";
        // Of the helper's arguments the script uses only the output path. The real program's full
        // path is written into it, and exec hands on that program's exit status. "-safe 0" is
        // needed because the concat demuxer otherwise refuses the absolute paths in the list.
        std::ofstream(fake) << "#!/bin/sh\nfor a; do out=\"${a#file:}\"; done\nexec "
                            << platform::Process::findExecutable("ffmpeg", "ffmpeg_path").path->string()
                            << " -nostdin -v quiet -y -f concat -safe 0 -i '" << list.string()
                            << "' -map 0 -c copy -f mp4 \"$out\"\n";
        fs::permissions(fake, fs::perms::owner_all);
        test::ScopedEnv configured("OV_FFMPEG_PATH", fake.string());
        auto result = FFmpegHelper().mergeChunks(request(chunks));
        EXPECT_EQ(result.failure, JoinFailure::outputInvalid);
        EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
        EXPECT_TRUE(outputs().empty()) << "a refused copy is removed";
        for (const auto& chunk : chunks) {
            // The second round makes chunks of the same names with the tracks in the other order,
            // so the files of the first must not linger.
            fs::remove(*chunk.fileURL);
        }
    }
}

// The copy's picture may end up to a frame from the chunks' (the muxer gives the last frame its
// length), while its sound is cut to the chunks' picture: a sound that ends within a frame of
// the copy's picture is accepted. The program here makes the copy and then leaves its last
// frame out, as the picture check allows.
TEST_F(FFmpegHelperTest, ASoundWithinAFrameOfTheCopysPictureIsAccepted) {
    std::vector<JoinChunk> chunks = {makeChunk("captured-01.mp4", 1, 1.0, true),
                                     makeChunk("captured-02.mp4", 2, 1.0, true)};
    const auto real = platform::Process::findExecutable("ffmpeg", "ffmpeg_path").path->string();
    auto fake = root / "short-picture-ffmpeg";
    // Needs bash for the array: the last argument is taken off and replaced, so the real ffmpeg
    // runs with the helper's own options but writes to a side file. The second run copies 2 * 30 -
    // 1 = 59 of its 60 frames to the wanted path. -copyts keeps the times as they were, and with a
    // movie timescale of 90000 a frame is exactly 3000 ticks, where the usual 1000 would round it.
    std::ofstream(fake) << "#!/bin/bash\nargs=(\"$@\"); out=\"${args[-1]#file:}\"; unset 'args[-1]'\n"
                        << real << " \"${args[@]}\" \"file:$out.whole.mp4\" || exit 1\n"
                        << real << " -nostdin -v error -y -copyts -i \"file:$out.whole.mp4\" -map 0 -c copy -frames:v "
                        << 2 * int(frameRate) - 1 << " -movie_timescale 90000 -f mp4 \"file:$out\" || exit 1\n"
                        << "rm -f \"$out.whole.mp4\"\n";
    fs::permissions(fake, fs::perms::owner_all);
    test::ScopedEnv configured("OV_FFMPEG_PATH", fake.string());
    const auto result = FFmpegHelper().mergeChunks(request(chunks));
    ASSERT_TRUE(result.succeeded()) << result.message;
    // 59 frames last 1.967 seconds. The tolerance is tight enough to show that the length is
    // measured on the copy and is not the 2.0 seconds the chunks add up to.
    EXPECT_NEAR(result.durationSeconds, 2.0 - 1.0 / frameRate, 0.002);
}
