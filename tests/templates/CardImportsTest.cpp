/*
 * Runs the import of picked clips and pictures against real files in a temporary folder and checks
 * both the answer and what is left on disk. The fixture gives two places under one root: where the
 * user's files lie and where imports go; neither exists until a helper or the import itself makes
 * it. A typical test writes source files, calls the import, then compares the returned path, the
 * bytes and the folder's listing. The last fixture test waits on the event loop for an
 * asynchronous answer, and the final test covers picture names, picture bytes and the accepted
 * extensions.
 */
#include "support/TestSupport.h"
#include "templates/CardImports.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

namespace ov::test {
namespace {

namespace fs = std::filesystem;

// Gives an empty string for a missing or unreadable file too, so only a comparison with non-empty
// text also proves that the file exists.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed by the end
// of its statement and the next line of a test can read the bytes.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Directory order is unspecified, hence the sort. The folder must exist, or the iterator throws.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class CardImportsTest : public ::testing::Test {
protected:
    // A new fixture is built for each test, so each starts with an empty root, which is deleted
    // with the fixture.
    QTemporaryDir root;
    fs::path imported() const { return fs::path(root.path().toStdString()) / "Movies" / "imported"; }
    fs::path disk(const std::string& name) const { return fs::path(root.path().toStdString()) / "Desktop" / name; }
};

TEST_F(CardImportsTest, ClipsAreCopiedUnderTheirOwnNameAndNothingIsReplaced) {
    struct Case {
        const char* what;
        fs::path source;
        std::string bytes;
        std::string expectedName;
    };
    write(disk("talk.mp4"), "first talk");
    write(disk("other/talk.mp4"), "second talk");
    write(disk("notes"), "no extension");
    // The order counts, since the cases share one import folder: the third finds "talk.mp4" and
    // "talk 2.mp4" taken and gets "talk 3.mp4", although its bytes equal the first copy's.
    const Case cases[] = {
        {"a new file", disk("talk.mp4"), "first talk", "talk.mp4"},
        {"another file of that name", disk("other/talk.mp4"), "second talk", "talk 2.mp4"},
        {"the same file again", disk("talk.mp4"), "first talk", "talk 3.mp4"},
        {"a name without extension", disk("notes"), "no extension", "notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // On the first pass the import folder does not exist yet, so this also covers its
        // creation.
        const auto result = importClipFile(c.source, imported());
        ASSERT_TRUE(result.isSuccess()) << result.error()->localizedDescription;
        EXPECT_EQ(*result.value(), imported() / c.expectedName);
        EXPECT_EQ(contents(*result.value()), c.bytes);
        EXPECT_EQ(contents(c.source), c.bytes) << "the user's file is untouched";
    }
    EXPECT_EQ(contents(imported() / "talk.mp4"), "first talk") << "the earlier copy is kept";
    // Sorted by byte, a space comes before a dot, so "talk 2.mp4" precedes "talk.mp4".
    EXPECT_EQ(namesIn(imported()), (std::vector<std::string>{"notes", "talk 2.mp4", "talk 3.mp4", "talk.mp4"}))
        << "no temporary file is left";
}

TEST_F(CardImportsTest, AFileAlreadyInTheImportFolderIsUsedAsItIs) {
    write(imported() / "kept.mov", "already here");
    const auto before = fs::last_write_time(imported() / "kept.mov");
    // Also when named through another path to the same folder.
    const fs::path roundabout = imported() / ".." / "imported" / "kept.mov";
    for (const auto& path : {imported() / "kept.mov", roundabout}) {
        const auto result = importClipFile(path, imported());
        ASSERT_TRUE(result.isSuccess());
        // Paths compare element by element without being resolved, so the roundabout path must
        // come back exactly as it was given.
        EXPECT_EQ(*result.value(), path);
    }
    EXPECT_EQ(namesIn(imported()), std::vector<std::string>{"kept.mov"});
    // An unchanged time rules out a rewrite with the same bytes, which the content check alone
    // would miss.
    EXPECT_EQ(fs::last_write_time(imported() / "kept.mov"), before);
    EXPECT_EQ(contents(imported() / "kept.mov"), "already here");
}

TEST_F(CardImportsTest, UnreadableFilesAreReportedAndLeaveNothingBehind) {
    write(disk("locked.mp4"), "secret");
    ::chmod(disk("locked.mp4").c_str(), 0);
    fs::create_directories(disk("folder.mp4"));
    // Makes the import folder exist beforehand, so that the listing at the end can be read even
    // though no import succeeds.
    write(imported() / "placeholder", "");
    // A file without read permission (root reads it anyway), a missing one, a folder.
    for (const auto& source : {disk("locked.mp4"), disk("missing.mp4"), disk("folder.mp4")}) {
        SCOPED_TRACE(source.string());
        if (source.filename() == "locked.mp4" && ::geteuid() == 0) continue;
        const auto result = importClipFile(source, imported());
        ASSERT_FALSE(result.isSuccess());
        EXPECT_NE(result.error()->localizedDescription.find(source.filename().string()), std::string::npos)
            << result.error()->localizedDescription;
        EXPECT_NE(result.error()->code, 0);
        // Reading a picture must refuse the same sources and name the file in its message as well.
        const auto picture = readImportedPicture(source);
        ASSERT_FALSE(picture.isSuccess());
        EXPECT_NE(picture.error()->localizedDescription.find(source.filename().string()), std::string::npos);
    }
    EXPECT_EQ(namesIn(imported()), std::vector<std::string>{"placeholder"}) << "no copy and no temporary file";
    ::chmod(disk("locked.mp4").c_str(), 0600);
}

TEST_F(CardImportsTest, AnImportFolderThatCannotBeMadeIsReported) {
    write(disk("talk.mp4"), "talk");
    // A file stands where the folder should be.
    write(imported(), "not a folder");
    // The message has to speak of the import folder, because the source itself is readable here.
    const auto result = importClipFile(disk("talk.mp4"), imported());
    ASSERT_FALSE(result.isSuccess());
    EXPECT_NE(result.error()->localizedDescription.find("import folder"), std::string::npos);
    EXPECT_EQ(contents(disk("talk.mp4")), "talk");
    EXPECT_EQ(contents(imported()), "not a folder");
}

TEST_F(CardImportsTest, TheAsyncImportAnswersOnTheMainThread) {
    write(disk("clip.webm"), std::string(3 << 20, 'x'));
    // Stays empty until the callback runs, which tells "no answer yet" from a failed import.
    std::optional<Result<fs::path>> answer;
    bool onMain = false;
    importClipFileAsync(disk("clip.webm"), imported(), [&](Result<fs::path> result) {
        onMain = QThread::currentThread() == qApp->thread();
        answer = std::move(result);
    });
    // Waiting this way keeps the event loop running; a plain blocking wait would hold up a
    // callback queued to this thread.
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(answer->isSuccess());
    EXPECT_EQ(fs::file_size(*answer->value()), std::uintmax_t(3 << 20));
}

TEST(ImportedPictureTest, NamesTellTheMomentOfTheImportAndBytesAreRead) {
    using namespace std::chrono;
    const system_clock::time_point at{seconds(1734422400) + microseconds(123456)};
    EXPECT_EQ(importedImageName(at), "Imported Image 1734422400.123456");
    EXPECT_EQ(importedImageName(at + microseconds(1)), "Imported Image 1734422400.123457") << "one a microsecond";
    // The fraction is padded to six digits, while the seconds are written without padding.
    EXPECT_EQ(importedImageName(system_clock::time_point{seconds(7)}), "Imported Image 7.000000");
    EXPECT_TRUE(std::regex_match(importedImageName(), std::regex("Imported Image [0-9]{10,}\\.[0-9]{6}")));

    QTemporaryDir dir;
    const fs::path picture = fs::path(dir.path().toStdString()) / "p.gif";
    write(picture, "GIF89a-bytes");
    const auto bytes = readImportedPicture(picture);
    ASSERT_TRUE(bytes.isSuccess());
    EXPECT_EQ(bytes.value()->toStdString(), "GIF89a-bytes");
    // The same path now holds zero bytes: the file opens, yet the read must fail.
    write(picture, "");
    EXPECT_FALSE(readImportedPicture(picture).isSuccess()) << "an empty file is no picture";
    EXPECT_EQ(pictureImportExtensions(), (std::vector<std::string>{"png", "jpeg", "jpg", "bmp", "gif"}));
    EXPECT_EQ(clipImportExtensions().size(), 10u);
}

} // namespace
} // namespace ov::test
