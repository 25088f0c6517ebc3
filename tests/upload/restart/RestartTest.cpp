#include "upload/manager/UploadManagerFixture.h"

#include "capture/LocalCopyJoin.h"
#include "platform/system/MediaProbe.h"
#include "upload/ChunkRecovery.h"

#include "support/MediaChecks.h"
#include "support/MovingPattern.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

using namespace ov;
using namespace ov::test;
using namespace std::chrono_literals;

namespace {

// The upload runner as a child process whose output lines can be awaited.
class Runner {
public:
    explicit Runner(const std::vector<std::string>& arguments) {
        const std::string program = (ov::test::binaryDir() / "tools" / "upload-runner" / "ov-upload-runner").string();
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) return;
        std::vector<std::string> args{program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(output[1], STDOUT_FILENO);
            std::vector<char*> argv;
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(output[1]);
        fd_ = output[0];
    }

    ~Runner() {
        if (pid_ > 0) kill();
        if (fd_ >= 0) ::close(fd_);
    }

    // Waits for an output line that starts with `prefix`; the lines read go to `lines`.
    bool waitForLine(const std::string& prefix, std::chrono::milliseconds timeout = 60s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            for (std::size_t at; (at = pending_.find('\n')) != std::string::npos;) {
                lines.push_back(pending_.substr(0, at));
                pending_.erase(0, at + 1);
                if (lines.back().rfind(prefix, 0) == 0) return true;
            }
            pollfd descriptor{fd_, POLLIN, 0};
            if (::poll(&descriptor, 1, 100) > 0) {
                char buffer[512];
                const auto n = ::read(fd_, buffer, sizeof buffer);
                if (n <= 0) return false;
                pending_.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return false;
    }

    void kill() {
        ::kill(pid_, SIGKILL);
        wait();
    }

    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<std::string> lines;

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string pending_;
};

std::string chunkBytes(int number, std::size_t size) {
    // The runner's chunk contents.
    std::mt19937 random(static_cast<unsigned>(number * 7919));
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    return data;
}

// The boxes of an MP4 byte range, read on their own (not with the product's reader): type, body.
std::vector<std::pair<std::string, std::string_view>> boxesIn(std::string_view bytes) {
    std::vector<std::pair<std::string, std::string_view>> boxes;
    while (bytes.size() >= 8) {
        const auto byte = [&](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
        };
        const std::uint32_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        if (size < 8 || size > bytes.size()) break; // a torn last box
        boxes.emplace_back(std::string(bytes.substr(4, 4)), bytes.substr(8, size - 8));
        bytes.remove_prefix(size);
    }
    return boxes;
}

std::uint32_t wordAt(std::string_view body, std::size_t at) {
    if (body.size() < at + 4) return 0;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(body[at + i]);
    return value;
}

// Whether a crash journal holds a whole fragment (its samples' box complete) with a picture in it.
bool journalHoldsAPicture(const std::string& journal) {
    std::uint32_t videoTrack = 0;
    bool pictureInLastFragment = false;
    for (const auto& [type, body] : boxesIn(journal)) {
        if (type == "moov") {
            for (const auto& [trakType, trak] : boxesIn(body)) {
                if (trakType != "trak") continue;
                std::uint32_t id = 0;
                bool video = false;
                for (const auto& [inner, content] : boxesIn(trak)) {
                    if (inner == "tkhd") id = wordAt(content, content.empty() || content[0] == 0 ? 12 : 20);
                    if (inner != "mdia") continue;
                    for (const auto& [mdiaType, mdia] : boxesIn(content)) {
                        if (mdiaType == "hdlr" && mdia.substr(8, 4) == "vide") video = true;
                    }
                }
                if (video) videoTrack = id;
            }
        } else if (type == "moof") {
            pictureInLastFragment = false;
            for (const auto& [trafType, traf] : boxesIn(body)) {
                if (trafType != "traf") continue;
                std::uint32_t track = 0;
                std::uint32_t samples = 0;
                for (const auto& [inner, content] : boxesIn(traf)) {
                    if (inner == "tfhd") track = wordAt(content, 4);
                    if (inner == "trun") samples += wordAt(content, 4);
                }
                if (videoTrack != 0 && track == videoTrack && samples > 0) pictureInLastFragment = true;
            }
        } else if (type == "mdat" && pictureInLastFragment) {
            return true; // the fragment's samples are all on disk
        }
    }
    return false;
}

// Whether the chunk being written below `data` (the latest one whose crash journal has taken
// packets; the next chunk's journal is made ready ahead, empty) has a picture to recover. Right
// after a chunk switch the new chunk has none: sound goes ahead of the pictures the encoder still
// holds, and with the test's small chunks that is a large share of each chunk's time.
bool theChunkBeingWrittenHoldsAPicture(const std::filesystem::path& data) {
    std::vector<std::filesystem::path> journals;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(data, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().extension() == ".journal") journals.push_back(entry->path());
    }
    // Newest name first: only the files up to the first one that has taken packets are read.
    std::sort(journals.begin(), journals.end(),
              [](const auto& a, const auto& b) { return a.filename() > b.filename(); });
    for (const auto& path : journals) {
        const std::string bytes = ov::test::fileContents(path);
        if (bytes.find("moof") != std::string::npos) return journalHoldsAPicture(bytes);
    }
    return false;
}

// How many chunks the runner's store notes as uploaded (-1 while it cannot be read).
int chunksNotedUploaded(const std::filesystem::path& data) {
    int count = -1;
    sqlite3* db = nullptr;
    const auto file = data / "store" / "OrbelVideo.sqlite";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM VideoChunk WHERE isUploaded = 1", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            count = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

class RestartTest : public UploadManagerFixture {};

TEST_F(RestartTest, UploadKilledHalfWayIsFinishedByTheNextStart) {
    constexpr int chunks = 5;
    constexpr std::size_t size = 768 * 1024;
    scriptRoad();
    // The transfers from the third chunk on hang (long enough for a loaded machine), so the
    // process dies with chunks still to upload.
    for (std::int16_t number = 3; number <= chunks; ++number) {
        LocalObjectStore::inject(bucket, {{"op", "UploadPart"},
                                          {"prefix", S3ChunkedUploader::objectKey(screenID, number)},
                                          {"action", "delay"},
                                          {"delayMs", 15000},
                                          {"times", 1}});
    }
    const auto data = dir / "runner";

    {
        Runner first({"record", data.string(), std::to_string(chunks), std::to_string(size)});
        ASSERT_TRUE(first.waitForLine("armed"));
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto log = LocalObjectStore::log(bucket);
                // Up in the store and noted as up by the runner: with several chunks in flight,
                // the third chunk's part can go out before the first two answers are noted.
                return completedChunks().size() == 2 && LocalObjectStore::count(log, "UploadPart") >= 3 &&
                       chunksNotedUploaded(data) == 2;
            },
            30s));
        first.kill();
    }
    EXPECT_EQ(completedChunks(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(requestsTo("/video/77/compress").empty());

    Runner second({"resume", data.string()});
    ASSERT_TRUE(second.waitForLine("resumed"));
    EXPECT_EQ(second.lines.back(), "resumed 1");
    ASSERT_TRUE(second.waitForLine("done")) << testing::PrintToString(second.lines);
    EXPECT_EQ(second.wait(), 0);

    // Every chunk is up exactly once, byte for byte; registration and compress went out once.
    EXPECT_EQ(completedChunks(), (std::vector<int>{1, 2, 3, 4, 5}));
    for (int number = 1; number <= chunks; ++number) {
        EXPECT_EQ(storedObject(screenID, number), chunkBytes(number, size)) << "chunk " << number;
    }
    EXPECT_EQ(requestsTo("/video").size(), 1u);
    const auto compress = requestsTo("/video/77/compress");
    ASSERT_EQ(compress.size(), 1u);
    EXPECT_EQ(formFields(compress[0].body).at("recording_file_parts_info[4512]"), "5");
    EXPECT_EQ(requestsTo("/video_delivery/render_immediately").size(), 1u);

    // A third start finds nothing left to do.
    Runner third({"resume", data.string()});
    ASSERT_TRUE(third.waitForLine("resumed"));
    EXPECT_EQ(third.lines.back(), "resumed 0");
    EXPECT_EQ(third.wait(), 0);
}

// The same for a real recording: the process records the screen and the sine microphone and
// dies by SIGKILL while its chunks are still uploading; the next start recovers the chunk it
// was writing as its last and sends every chunk, once, and compresses once.
TEST_F(RestartTest, RecordingKilledWhileItsChunksUploadIsFinishedByTheNextStart) {
    if (!test::hasXServer() || !std::getenv("PULSE_SERVER")) {
        GTEST_SKIP() << "needs the test X server (DISPLAY) and sound server (PULSE_SERVER); ./test.sh starts both";
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    scriptRoad();
    // The second chunk's transfer hangs while the recording goes on.
    LocalObjectStore::inject(bucket, {{"op", "UploadPart"},
                                      {"prefix", S3ChunkedUploader::objectKey(screenID, 2)},
                                      {"action", "delay"},
                                      {"delayMs", 5000},
                                      {"times", 1}});
    const auto data = dir / "runner";
    {
        MovingPattern pattern;
        Runner first({"capture", data.string()});
        ASSERT_TRUE(first.waitForLine("recording", 60s)) << testing::PrintToString(first.lines);
        ASSERT_TRUE(waitUntil(
            [&] {
                return !completedChunks().empty() &&
                       LocalObjectStore::count(LocalObjectStore::log(bucket), "UploadPart") >= 2;
            },
            60s));
        spinEventLoop(1500ms); // more chunks finish while the hanging one is still on its way
        ASSERT_TRUE(waitUntil([&] { return theChunkBeingWrittenHoldsAPicture(data); }, 10s));
        first.kill();
    }
    // Rarely the chunk closes between that look and the kill: then the next one has nothing yet.
    const bool somethingToRecover = theChunkBeingWrittenHoldsAPicture(data);
    EXPECT_TRUE(requestsTo("/video/77/compress").empty());

    // What the killed run had finished.
    std::vector<platform::VideoChunk> chunks;
    {
        platform::CoreDataDefault earlier(data / "store");
        const auto recordings = earlier.recordConfigurations();
        ASSERT_EQ(recordings.size(), 1u);
        chunks = earlier.videoChunks(recordings[0].objectID);
    }
    ASSERT_GE(chunks.size(), 2u);
    std::map<int, std::string> contents;
    for (const auto& chunk : chunks) contents[chunk.fileOffset] = readFile(chunk.fileURL);

    Runner second({"resume", data.string()});
    ASSERT_TRUE(second.waitForLine("resumed"));
    EXPECT_EQ(second.lines.back(), "resumed 1");
    ASSERT_TRUE(second.waitForLine("done")) << testing::PrintToString(second.lines);
    EXPECT_EQ(second.wait(), 0);

    // The chunk being written when the process died is now the recording's last.
    std::vector<platform::VideoChunk> all;
    {
        platform::CoreDataDefault later(data / "store");
        all = later.videoChunks(later.recordConfigurations().at(0).objectID);
    }
    const std::size_t total = all.size();
    if (!somethingToRecover) {
        EXPECT_EQ(total, chunks.size()) << "a chunk without a picture was made up";
    } else {
        ASSERT_EQ(total, chunks.size() + 1) << "the chunk being written was not recovered";
        const auto& recovered = all.back().fileURL;
        EXPECT_TRUE(firstVideoPacketIsKey(recovered));
        const auto probe = platform::MediaProbe::probe(recovered);
        ASSERT_TRUE(probe.ok()) << probe.error;
        EXPECT_EQ(probe.streams.size(), 2u);
        EXPECT_TRUE(storedObject(screenID, static_cast<int>(total)) == readFile(recovered));
    }
    // Every chunk is up. One whose completion reached the store just before the kill, but not the
    // killed run's records, goes up once more under its key with the same bytes; a chunk the
    // killed run had noted as up is not sent again.
    const auto completed = completedChunks();
    for (int number = 1; number <= static_cast<int>(total); ++number) {
        const auto times = std::count(completed.begin(), completed.end(), number);
        const bool noted = std::any_of(chunks.begin(), chunks.end(), [&](const platform::VideoChunk& chunk) {
            return chunk.fileOffset == number && chunk.isUploaded;
        });
        EXPECT_GE(times, 1) << "chunk " << number << " never went up";
        EXPECT_LE(times, noted ? 1 : 2) << "chunk " << number << " went up " << times << " times";
    }
    EXPECT_TRUE(std::all_of(completed.begin(), completed.end(),
                            [&](int number) { return number >= 1 && number <= static_cast<int>(total); }));
    for (const auto& [number, bytes] : contents) {
        EXPECT_TRUE(storedObject(screenID, number) == bytes) << "chunk " << number << " differs";
    }
    EXPECT_EQ(requestsTo("/video").size(), 1u);
    const auto compress = requestsTo("/video/77/compress");
    ASSERT_EQ(compress.size(), 1u);
    EXPECT_EQ(formFields(compress[0].body).at("recording_file_parts_info[4512]"), std::to_string(total));
    EXPECT_EQ(requestsTo("/video_delivery/render_immediately").size(), 1u);
}

// SIGKILL while recording, at random moments and right after a chunk switch: what the next
// start recovers and joins holds all that was captured until the kill (the time from the
// recording's start to the kill against the joined copy's length) but its last moments, the
// pictures still in the encoder. Those are about half a second; ov_bench_crash_loss measures them
// beside ffmpeg. The bound is the promise, a second at most: losing the chunk being written
// (several seconds at these moments) or the chunk just finished is far above it.
TEST_F(RestartTest, AKillDuringARecordingLosesOnlyItsLastMoments) {
    if (!test::hasXServer() || !std::getenv("PULSE_SERVER")) {
        GTEST_SKIP() << "needs the test X server (DISPLAY) and sound server (PULSE_SERVER); ./test.sh starts both";
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    scriptRoad();
    MovingPattern pattern;
    struct Kill {
        const char* when;
        std::chrono::milliseconds after; // after the recording started ...
        int atChunk;                     // ... or as soon as this chunk is finished
    };
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> moment(2500, 5000);
    const Kill kills[] = {{"at a random moment", std::chrono::milliseconds(moment(random)), 0},
                          {"at another random moment", std::chrono::milliseconds(moment(random)), 0},
                          {"right after a chunk switch", 0ms, 2}};
    for (const auto& kill : kills) {
        SCOPED_TRACE(kill.when);
        const auto data = dir / ("killed-" + std::to_string(&kill - kills));
        double captured = 0;
        {
            Runner run({"capture", data.string()});
            ASSERT_TRUE(run.waitForLine("recording", 60s)) << testing::PrintToString(run.lines);
            const auto started = std::chrono::steady_clock::now();
            if (kill.atChunk > 0) {
                ASSERT_TRUE(run.waitForLine("chunk " + std::to_string(kill.atChunk), 60s));
            } else {
                std::this_thread::sleep_for(kill.after); // the moment of the kill, not a wait for an event
            }
            run.kill();
            captured = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        }
        // The next start: the chunk being written is recovered, then the recording joined.
        platform::CoreDataDefault store(data / "store");
        CoreDataManager coreData(store);
        const auto recordings = store.recordConfigurations();
        ASSERT_EQ(recordings.size(), 1u);
        EXPECT_GE(ChunkRecovery::recoverChunks(coreData, recordings[0]), 0);
        const auto request = LocalCopyJoin::joinRequest(store, recordings[0].objectID, data / "Movies");
        ASSERT_TRUE(request);
        const auto joined = FFmpegHelper().mergeChunks(*request);
        ASSERT_TRUE(joined.succeeded()) << joined.message;
        const double lost = captured - joined.durationSeconds;
        std::printf("killed %s: captured %.2f s, joined %.2f s\n", kill.when, captured, joined.durationSeconds);
        EXPECT_LT(lost, 1.0) << "captured " << captured << " s, joined " << joined.durationSeconds << " s";
        EXPECT_GT(joined.durationSeconds, 0.5);
    }
}

} // namespace
