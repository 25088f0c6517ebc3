#pragma once

#include <filesystem>

namespace ov::platform {

// The application's own folders and files (the recording store with its delivery tokens and
// share links, the recordings, the user's defaults) are readable by their owner only: folders
// 0700, files 0600. Files meant for the user (the joined copies in the videos folder) are not
// made through these and keep the user's usual mode.

// Creates the folder and every missing parent with mode 0700, and takes the group's and
// others' rights off the folder when it already existed. True when the folder exists.
bool makePrivateFolder(const std::filesystem::path& folder);

// Takes the group's and others' rights off an existing file or folder (a symbolic link is left
// alone). True when nothing is left to take off.
bool makePrivate(const std::filesystem::path& path);

// Makes an empty file with mode 0600 when none is there, else takes the group's and others'
// rights off the existing one; for files that a library creates with its own mode and keeps
// when they exist (the store's database). True when the file is private afterwards.
bool makePrivateFile(const std::filesystem::path& file);

// `makePrivate` for the folder and everything under it; symbolic links are neither followed
// nor changed. For the folders that earlier versions made readable by everyone.
void makePrivateTree(const std::filesystem::path& folder);

} // namespace ov::platform
