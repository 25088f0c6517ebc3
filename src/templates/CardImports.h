#pragma once

#include "backend/Response.h"

#include <QByteArray>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ov {

// Bringing a file from disk onto a template card.

// What the open panel offers, in its order.
const std::vector<std::string>& pictureImportExtensions(); // png, jpeg, jpg, bmp, gif
const std::vector<std::string>& clipImportExtensions();    // mov, mp4, mpeg, webm, avi, mkv, flv, 3gp, wav, mp3

// The name a picture from disk is imported under: "Imported Image " and the moment of the import
// in seconds since 1970, to the microsecond ("Imported Image 1734422400.123456").
std::string importedImageName(std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

// The bytes of a picture from disk; a file that cannot be read fails with an error naming it.
Result<QByteArray> readImportedPicture(const std::filesystem::path& source);

// Brings a clip from disk into the imported folder and answers the file the card uploads. A
// file already inside that folder is used as it is. Any other is copied under a name of its own
// (the file's name, else "name 2.ext", "name 3.ext", ...): the bytes go to a temporary file in
// the folder, which then takes the name without replacing anything. The user's file is never
// changed or removed; a failure removes the temporary file and says what went wrong.
Result<std::filesystem::path> importClipFile(const std::filesystem::path& source,
                                             const std::filesystem::path& importedDirectory);

// The same on a worker thread (a clip may be large); `completion` runs on the main thread.
void importClipFileAsync(const std::filesystem::path& source, const std::filesystem::path& importedDirectory,
                         std::function<void(Result<std::filesystem::path>)> completion);

} // namespace ov
