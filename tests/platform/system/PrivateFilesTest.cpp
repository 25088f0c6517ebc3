/*
 * Gives folders and files wide modes inside a fresh temporary folder, calls the PrivateFiles
 * functions on them and reads the modes back. The cases go from single folders through single
 * files to a whole tree. The last two also put symbolic links in the way and check that what they
 * point at keeps its mode.
 */
#include "platform/system/PrivateFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using namespace ov::platform;
using ov::test::fileMode;
namespace fs = std::filesystem;

namespace {

struct PrivateFilesTest : ::testing::Test {
    fs::path dir = ov::test::makeTempDir("ov-private");
    void TearDown() override { fs::remove_all(dir); }

    // The unnamed stream is closed at the end of its statement, so the byte is written before the
    // mode changes. An explicit chmod keeps the umask out of the result, and returning the path
    // lets a call stand inside a larger expression.
    fs::path file(const fs::path& path, int mode) {
        std::ofstream(path) << "x";
        ::chmod(path.c_str(), static_cast<mode_t>(mode));
        return path;
    }
};

TEST_F(PrivateFilesTest, FoldersAreMadeOrTightenedForTheOwnerAlone) {
    const auto nested = dir / "a" / "b" / "c";
    ASSERT_TRUE(makePrivateFolder(nested));
    for (const auto& folder : {dir / "a", dir / "a" / "b", nested}) EXPECT_EQ(fileMode(folder), 0700) << folder;

    const auto old = dir / "old";
    fs::create_directory(old);
    ::chmod(old.c_str(), 0755);
    ASSERT_TRUE(makePrivateFolder(old));
    EXPECT_EQ(fileMode(old), 0700);

    // A regular file stands where a folder is needed, first as the parent, then as the path
    // itself.
    EXPECT_FALSE(makePrivateFolder(file(dir / "in-the-way", 0644) / "x"));
    EXPECT_FALSE(makePrivateFolder(file(dir / "a-file", 0644)));
}

TEST_F(PrivateFilesTest, FilesAreMadeOrTightenedAndLinksLeftAlone) {
    const auto fresh = dir / "fresh.sqlite";
    ASSERT_TRUE(makePrivateFile(fresh));
    EXPECT_EQ(fileMode(fresh), 0600);
    EXPECT_EQ(fs::file_size(fresh), 0u);

    const auto old = file(dir / "old.sqlite", 0644);
    ASSERT_TRUE(makePrivateFile(old));
    EXPECT_EQ(fileMode(old), 0600);
    EXPECT_EQ(fs::file_size(old), 1u) << "an existing file keeps its content";

    const auto executable = file(dir / "tool", 0755);
    // 0755 becomes 0700 here, while a 0644 file ends at 0600: the owner's execute bit survives.
    ASSERT_TRUE(makePrivate(executable));
    EXPECT_EQ(fileMode(executable), 0700) << "only the group's and others' rights go";

    const auto target = file(dir / "elsewhere", 0644);
    fs::create_symlink(target, dir / "link");
    EXPECT_FALSE(makePrivateFile(dir / "link"));
    EXPECT_FALSE(makePrivate(dir / "link"));
    EXPECT_EQ(fileMode(target), 0644) << "a link is never followed";
}

TEST_F(PrivateFilesTest, TreesAreTightenedWithoutFollowingLinks) {
    const auto root = dir / "root";
    fs::create_directories(root / "rec");
    ::chmod(root.c_str(), 0755);
    ::chmod((root / "rec").c_str(), 0775);
    file(root / "rec" / "captured-01.mp4", 0644);
    const auto outside = dir / "outside";
    fs::create_directory(outside);
    ::chmod(outside.c_str(), 0755);
    file(outside / "keep.txt", 0644);
    // The link lies within the tree but its target lies beside it, so 0755 and 0644 must still
    // stand there afterwards.
    fs::create_directory_symlink(outside, root / "linked");

    makePrivateTree(root);
    EXPECT_EQ(fileMode(root), 0700);
    EXPECT_EQ(fileMode(root / "rec"), 0700);
    EXPECT_EQ(fileMode(root / "rec" / "captured-01.mp4"), 0600);
    EXPECT_EQ(fileMode(outside), 0755);
    EXPECT_EQ(fileMode(outside / "keep.txt"), 0644);
    makePrivateTree(dir / "missing"); // nothing there: nothing happens
}

} // namespace
