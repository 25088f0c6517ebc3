/*
 * Exercises the product's folders on a real file system: how they are created, which modes they
 * get, what replaces a blocked one, and how they are removed. Base folders come from environment
 * variables, and the tests expect to find no product folder there beforehand. An instance
 * remembers a folder once it has obtained one, so tests of that memory keep using the same
 * instance while the disk changes beneath it. The static calls for tightening modes, removing
 * items and formatting sizes need no instance.
 */
#include "foundation/OVFileManager.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace ov {
namespace {

namespace fs = std::filesystem;

// Creates missing parents first, because an ofstream does not create folders. The stream is a
// temporary, so it is flushed and closed before the function returns and the size on disk is
// final.
void writeFile(const fs::path& path, std::size_t bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// The variable must be set, since getenv returns null otherwise and a path cannot be built from
// that.
fs::path env(const char* name) { return std::getenv(name); }

TEST(OVFileManagerTest, PrivateFolderIsCreatedOnceUnderTheDataFolder) {
    OVFileManager files;
    const fs::path expected = env("XDG_DATA_HOME") / "Orbel Video" / "private";
    // Constructing the manager must leave the disk alone; the folder appears with the first
    // request.
    ASSERT_FALSE(fs::exists(expected.parent_path()));

    auto first = files.privateDirectory();
    ASSERT_EQ(first, expected);
    EXPECT_TRUE(fs::is_directory(expected));

    // The second read is the remembered path; it does not touch the disk again.
    fs::remove_all(expected);
    EXPECT_EQ(files.privateDirectory(), expected);
    EXPECT_FALSE(fs::exists(expected));
}

TEST(OVFileManagerTest, OwnFoldersAreTheUsersAloneAndVideoFoldersKeepTheUsualMode) {
    OVFileManager files;
    const auto own = files.privateDirectory();
    ASSERT_TRUE(own);
    EXPECT_EQ(test::fileMode(*own), 0700);
    // The private folder is two levels below the data folder, and both new levels must be closed
    // to others, not just the innermost.
    EXPECT_EQ(test::fileMode(own->parent_path()), 0700);
    const auto cache = files.directory("thumbnails", DirectoryKind::caches);
    ASSERT_TRUE(cache);
    EXPECT_EQ(test::fileMode(*cache), 0700);

    const auto imported = files.importedDirectory();
    ASSERT_TRUE(imported);
    // The mode of an ordinary new folder depends on the process's umask, so the expected value is
    // taken from a helper instead of being a fixed number.
    EXPECT_EQ(test::fileMode(*imported), test::usualMode(true));
    EXPECT_EQ(test::fileMode(imported->parent_path()), test::usualMode(true));
}

TEST(OVFileManagerTest, StartUpTightensWhatEarlierVersionsLeftOpen) {
    const fs::path data = env("XDG_DATA_HOME") / "Orbel Video";
    const fs::path config = env("XDG_CONFIG_HOME") / "orbel-video";
    const fs::path cache = env("XDG_CACHE_HOME") / "Orbel Video";
    const fs::path videos = env("XDG_VIDEOS_DIR") / "Orbel Video";
    // Five files lie in the product's own data, config and cache folders, one of them a level
    // deeper. The last lies in the videos folder and must keep its mode.
    const std::vector<fs::path> files = {data / "OrbelVideo.sqlite",
                                         data / "OrbelVideo.sqlite-wal",
                                         data / "6F1C" / "captured-01.mp4",
                                         config / "defaults.json",
                                         cache / "speed.bin",
                                         videos / "Orbel Video - copy.mp4"};
    for (const auto& file : files) {
        writeFile(file, 3);
        // Modes are set explicitly so that the starting point does not depend on the umask.
        // Without this, a strict umask could make the files private before the call under test.
        fs::permissions(file, fs::perms(0644));
        fs::permissions(file.parent_path(), fs::perms(0755));
    }
    fs::permissions(data.parent_path(), fs::perms(0755));

    OVFileManager::protectProductFolders();
    for (const auto& file : files) {
        // The file in "6F1C" counts as own because its parent is not the videos folder. It must go
        // from 0644 to 0600 and its folder from 0755 to 0700, so tightening has to reach into
        // subfolders.
        const bool own = file.parent_path() != videos;
        EXPECT_EQ(test::fileMode(file), own ? 0600 : 0644) << file;
        EXPECT_EQ(test::fileMode(file.parent_path()), own ? 0700 : 0755) << file.parent_path();
    }
    EXPECT_EQ(test::fileMode(data.parent_path()), 0755) << "the data folder itself is the user's business";
}

TEST(OVFileManagerTest, BlockedProductFolderFallsBackToACreatedFallbackFolder) {
    const fs::path videos = env("XDG_VIDEOS_DIR");
    writeFile(videos / "Orbel Video", 3); // a file where the folder should be

    OVFileManager files;
    auto imported = files.importedDirectory();
    // The fallback sits directly in the videos folder and replaces the whole "Orbel
    // Video/imported" path; no "imported" folder is added below it.
    ASSERT_EQ(imported, videos / "FallbackFolder");
    EXPECT_TRUE(fs::is_directory(*imported));

    // The fallback stays for the life of the instance, even once the way is clear.
    fs::remove(videos / "Orbel Video");
    EXPECT_EQ(files.importedDirectory(), imported);
}

TEST(OVFileManagerTest, FallbackThatCannotBeCreatedEitherIsReportedAsNone) {
    const fs::path videos = env("XDG_VIDEOS_DIR");
    writeFile(videos / "Orbel Video", 3);
    // With plain files under both names, neither the product folder nor the fallback can be
    // created.
    writeFile(videos / "FallbackFolder", 3);

    OVFileManager files;
    EXPECT_EQ(files.directory("imported", DirectoryKind::movies), std::nullopt);
    EXPECT_EQ(files.importedDirectory(), std::nullopt);

    // A later read tries again rather than keeping the failure.
    fs::remove(videos / "Orbel Video");
    // Clearing the first name is enough: the normal path is tried first, so the fallback that is
    // still blocked no longer matters.
    EXPECT_EQ(files.importedDirectory(), videos / "Orbel Video" / "imported");
}

TEST(OVFileManagerTest, BaseFoldersFollowTheXdgFolders) {
    const fs::path home = env("HOME");
    EXPECT_EQ(OVFileManager::baseDirectory(DirectoryKind::movies), env("XDG_VIDEOS_DIR"));
    EXPECT_EQ(OVFileManager::baseDirectory(DirectoryKind::library), env("XDG_DATA_HOME"));
    EXPECT_EQ(OVFileManager::baseDirectory(DirectoryKind::caches), env("XDG_CACHE_HOME"));
    // For the temporary kind the name is dropped and the system's temporary folder itself is
    // returned.
    EXPECT_EQ(OVFileManager().directory("ignored", DirectoryKind::temporary), fs::temp_directory_path());

    // Without the variable the user-dirs file decides, then the usual folder name.
    unsetenv("XDG_VIDEOS_DIR");
    unsetenv("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(OVFileManager::baseDirectory(DirectoryKind::movies), home / "Videos");
    // The folder must exist before the stream below can create the file in it.
    fs::create_directories(env("XDG_CONFIG_HOME"));
    std::ofstream(env("XDG_CONFIG_HOME") / "user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
        << "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
    // The same call gave "Videos" a moment ago, so the file has to be looked up again and an
    // earlier answer must not be kept. `$HOME` in the entry is expanded.
    EXPECT_EQ(OVFileManager::baseDirectory(DirectoryKind::movies), home / "Filme");
    EXPECT_EQ(OVFileManager::baseDirectory(DirectoryKind::documents), home / "Dokumente");
}

TEST(OVFileManagerTest, RemoveItemIfExistsRemovesFilesAndFoldersAndIgnoresTheRest) {
    const fs::path dir = test::makeTempDir();
    writeFile(dir / "folder" / "nested" / "a.mp4", 10);
    writeFile(dir / "file.txt", 10);

    OVFileManager::removeItemIfExists(std::nullopt);
    OVFileManager::removeItemIfExists(dir / "missing");
    OVFileManager::removeItemIfExists(dir / "folder");
    OVFileManager::removeItemIfExists(dir / "file.txt");
    EXPECT_TRUE(fs::is_empty(dir));
    fs::remove_all(dir);
}

// A recording folder removed while its writer still works in it (a sign-out or a cancel during a
// recording): the writer keeps adding chunk files and journals by name and removes its own
// journals. Nothing may be left behind that no row and no scan knows of.
TEST(OVFileManagerTest, AFolderIsRemovedWholeWhileItsWriterStillWritesIntoIt) {
    const fs::path dir = test::makeTempDir();
    const fs::path folder = dir / "6F1C2A40-0000-4000-8000-000000000001";
    // Many files make the removal last long enough to overlap with the writer, whose own numbers
    // start at 400 and so never clash with these.
    for (int n = 0; n < 400; ++n) writeFile(folder / ("captured-" + std::to_string(n) + ".mp4"), 64);
    std::atomic<bool> started = false;
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        for (int n = 400; !stop; ++n) {
            const fs::path chunk = folder / ("captured-" + std::to_string(n) + ".mp4");
            const fs::path journal = folder / (".captured-" + std::to_string(n) + ".mp4.journal");
            std::ofstream(chunk, std::ios::binary) << "chunk";
            std::ofstream(journal, std::ios::binary) << "journal";
            std::error_code ignored;
            // Uses the overload that reports through an error code, because the journal may
            // already be gone with its folder and an exception leaving the thread would end the
            // process.
            fs::remove(journal, ignored);
            started = true;
        }
    });
    while (!started) std::this_thread::yield();
    EXPECT_TRUE(OVFileManager::removeItemIfExists(folder));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the writer goes on a while
    stop = true;
    // Joining before the check means that nothing can still appear in `dir`; destroying a thread
    // that was not joined would also terminate the program.
    writer.join();
    // Looks at the parent folder, so a leftover under another name would be found too. The message
    // is built only on failure, when there is an entry to dereference.
    EXPECT_TRUE(fs::is_empty(dir)) << "left: " << fs::directory_iterator(dir)->path();
    fs::remove_all(dir);
}

// What a removal could not finish (the process ended during it) is removed at the next start;
// folders of recordings are left alone.
TEST(OVFileManagerTest, RemovalsCutShortAreFinishedAtTheNextStart) {
    const fs::path dir = test::makeTempDir();
    // A leftover is recognised by its form: a dot, the folder's name, then ".removing". The second
    // folder has a plain name and must survive.
    writeFile(dir / ".6F1C2A40-0000-4000-8000-000000000001.removing" / "captured-01.mp4", 10);
    writeFile(dir / "6F1C2A40-0000-4000-8000-000000000002" / "captured-01.mp4", 10);
    OVFileManager::finishRemovals(dir);
    EXPECT_FALSE(fs::exists(dir / ".6F1C2A40-0000-4000-8000-000000000001.removing"));
    EXPECT_TRUE(fs::exists(dir / "6F1C2A40-0000-4000-8000-000000000002" / "captured-01.mp4"));
    fs::remove_all(dir);
}

TEST(OVFileManagerTest, FileSizesAreShownInMegabytesOrGigabytes) {
    const fs::path dir = test::makeTempDir();
    writeFile(dir / "chunk.mp4", 5'242'880);
    writeFile(dir / "small.txt", 300);
    // Units are decimal: 5,242,880 / 1,000,000 = 5.24, shown as 5.2. The 300 bytes below round
    // down to 0, while a missing file gives no text at all.
    EXPECT_EQ(OVFileManager::fileSizeText(dir / "chunk.mp4"), "5.2 MB");
    EXPECT_EQ(OVFileManager::fileSizeText(dir / "small.txt"), "0 MB");
    EXPECT_EQ(OVFileManager::fileSizeText(dir / "missing.mp4"), std::nullopt);
    fs::remove_all(dir);

    // Megabytes get at most one decimal and gigabytes at most two, with trailing zeros dropped.
    // The unit follows the rounded value: 999.96 MB would round to 1000.0, so it becomes "1 GB",
    // while 999.9 MB stays. 1.25 rounds up to 1.3.
    struct Case {
        std::uintmax_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 MB"},           {1'000'000, "1 MB"},        {1'250'000, "1.3 MB"},     {999'900'000, "999.9 MB"},
        {999'960'000, "1 GB"}, {1'234'000'000, "1.23 GB"}, {25'000'000'000, "25 GB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OVFileManager::formatFileSize(c.bytes), c.text) << c.bytes;
    }
}

} // namespace
} // namespace ov
