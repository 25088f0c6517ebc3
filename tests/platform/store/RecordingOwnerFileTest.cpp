#include "platform/store/RecordingOwnerFile.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ov::platform;
namespace fs = std::filesystem;

namespace {

struct RecordingOwnerFileTest : ::testing::Test {
    fs::path dir = ov::test::makeTempDir("ov-owner-note");
    fs::path note = dir / recordingOwnerFileName;
    void TearDown() override { fs::remove_all(dir); }

    void writeText(const std::string& text) { std::ofstream(note, std::ios::binary) << text; }
    // Only the note itself: a temporary left beside it would be a stray file in the folder.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        return names;
    }
};

// The note holds the user id and the e-mail, nothing else, readable by the user alone; a second
// note replaces the first whole; an owner without an id (nobody signed in) is never noted.
TEST_F(RecordingOwnerFileTest, WritesTheOwnerWholeAndReadsItBack) {
    ASSERT_TRUE(writeRecordingOwner(dir, {5, std::string("a@example.test")}));
    auto noted = readRecordingOwner(dir);
    ASSERT_TRUE(noted);
    EXPECT_EQ(noted->userID, 5);
    EXPECT_EQ(noted->email, "a@example.test");
    EXPECT_EQ(fs::status(note).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_EQ(ov::test::fileContents(note), "{\"email\":\"a@example.test\",\"userID\":5}\n");

    ASSERT_TRUE(writeRecordingOwner(dir, {9, std::nullopt}));
    noted = readRecordingOwner(dir);
    ASSERT_TRUE(noted);
    EXPECT_EQ(noted->userID, 9);
    EXPECT_FALSE(noted->email);
    EXPECT_EQ(entries(), std::vector<std::string>{recordingOwnerFileName});

    EXPECT_FALSE(writeRecordingOwner(dir, {std::nullopt, std::string("b@example.test")}));
    EXPECT_EQ(readRecordingOwner(dir)->userID, 9) << "the note of the account stays";
}

// What is not a whole note gives no owner (the recording then waits for an unknown one).
TEST_F(RecordingOwnerFileTest, WhatIsNotANoteGivesNoOwner) {
    EXPECT_FALSE(readRecordingOwner(dir)) << "a folder of an earlier version";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"cut short", "{\"userID\":5,\"em"},
        {"not an object", "[5]"},
        {"no user id", "{\"email\":\"a@example.test\"}"},
        {"a user id that is text", "{\"userID\":\"5\"}"},
        {"a user id that is a fraction", "{\"userID\":5.5}"},
        {"too large to be a note", "{\"userID\":5,\"email\":\"" + std::string(8192, 'a') + "\"}"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        writeText(text);
        EXPECT_FALSE(readRecordingOwner(dir));
    }
    writeText("{\"userID\":5,\"email\":7}");
    const auto withoutEmail = readRecordingOwner(dir);
    ASSERT_TRUE(withoutEmail) << "an e-mail that is not text is left out, the owner stays";
    EXPECT_EQ(withoutEmail->userID, 5);
    EXPECT_FALSE(withoutEmail->email);

    // A link named like the note is not followed, to read or to write through.
    fs::remove(note);
    const auto elsewhere = dir / "elsewhere.json";
    std::ofstream(elsewhere) << "{\"userID\":5}";
    fs::create_symlink(elsewhere, note);
    EXPECT_FALSE(readRecordingOwner(dir));
    ASSERT_TRUE(writeRecordingOwner(dir, {6, std::nullopt}));
    EXPECT_EQ(ov::test::fileContents(elsewhere), "{\"userID\":5}");
    EXPECT_EQ(readRecordingOwner(dir)->userID, 6);
}

// A disk with no room left: the note already there stays whole, and nothing half-written is left.
TEST_F(RecordingOwnerFileTest, AFullDiskKeepsTheNoteThatWasThere) {
    ov::test::SmallDisk disk(dir / "disk", "64k");
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
    const auto folder = dir / "disk" / "recording";
    fs::create_directories(folder);
    ASSERT_TRUE(writeRecordingOwner(folder, {5, std::string("a@example.test")}));
    disk.fill();
    EXPECT_FALSE(writeRecordingOwner(folder, {6, std::string("b@example.test") + std::string(3000, 'b')}));
    const auto noted = readRecordingOwner(folder);
    ASSERT_TRUE(noted);
    EXPECT_EQ(noted->userID, 5);
    EXPECT_EQ(noted->email, "a@example.test");
    EXPECT_FALSE(fs::exists(folder / (std::string(".") + recordingOwnerFileName + ".tmp")));
}

} // namespace
