#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ov {

// The base folders the application keeps its files under.
enum class DirectoryKind {
    temporary = 0, // the process's temporary folder
    caches = 1,    // $XDG_CACHE_HOME (~/.cache)
    documents = 2, // the XDG documents folder (~/Documents)
    movies = 3,    // the XDG videos folder (~/Videos)
    library = 4,   // $XDG_DATA_HOME (~/.local/share): the application's own data
};

// The application's well-known folders. The product's folder inside each base folder is
// "Orbel Video": recordings live in "<library>/Orbel Video/<UUID>", joined copies in
// "<movies>/Orbel Video". Folders are created on demand. The lazily filled paths are not
// locked: read them from one thread, as the callers do.
class OVFileManager final {
public:
    static constexpr const char* productFolderName = "Orbel Video";
    static constexpr const char* fallbackFolderName = "FallbackFolder";

    static OVFileManager& shared();
    // A fresh instance that reads the environment again (the shared one is made on first use).
    OVFileManager() = default;

    // The base folder of a kind (not created).
    static std::filesystem::path baseDirectory(DirectoryKind kind);

    // "<base>/Orbel Video/<name>", created with its parents when missing (readable by the user
    // alone for kinds `library` and `caches`). Kind `temporary` gives the temporary folder
    // itself. When the folder cannot be made, "<base>/FallbackFolder" is created and returned
    // instead; when that fails too, none (both failures are logged).
    std::optional<std::filesystem::path> directory(const std::string& name, DirectoryKind kind);

    const std::string& temporaryDirectoryPath();
    const std::filesystem::path& documentsDirectoryPath();
    const std::filesystem::path& cacheDirectoryPath();
    const std::filesystem::path& moviesDirectoryPath();
    const std::filesystem::path& libraryDirectoryPath();
    // "imported" (movies kind) and "private" (library kind): computed once, on first read.
    std::optional<std::filesystem::path> importedDirectory();
    std::optional<std::filesystem::path> privateDirectory();

    // At start-up: the application's data (store, recordings), caches and settings folders,
    // and everything in them, lose any right of the group and others that an earlier version
    // gave them. The videos and documents folders are left as they are.
    static void protectProductFolders();

    // Removes the file or folder (with its contents) when present. A folder is first renamed to
    // ".<name>.removing" beside it, so that nothing written into it by name afterwards lands in
    // a folder nobody knows; then each entry is removed, going on past one that fails (an entry
    // its writer removed meanwhile is no failure). What cannot be removed is logged and left
    // under that name for `finishRemovals`. True when nothing is left.
    static bool removeItemIfExists(const std::optional<std::filesystem::path>& path);
    // At start-up: removes what removals in `folder` left half-done (".<name>.removing").
    static void finishRemovals(const std::filesystem::path& folder);
    static constexpr const char* removalSuffix = ".removing";

    // The file's size in megabytes or gigabytes ("5.2 MB", "1.25 GB"), or none when the file
    // cannot be read.
    static std::optional<std::string> fileSizeText(const std::filesystem::path& path);
    static std::string formatFileSize(std::uintmax_t bytes);

private:
    std::optional<std::string> temporaryDirectoryPath_;
    std::optional<std::filesystem::path> documentsDirectoryPath_;
    std::optional<std::filesystem::path> cacheDirectoryPath_;
    std::optional<std::filesystem::path> moviesDirectoryPath_;
    std::optional<std::filesystem::path> libraryDirectoryPath_;
    std::optional<std::filesystem::path> importedDirectory_;
    std::optional<std::filesystem::path> privateDirectory_;
};

} // namespace ov
