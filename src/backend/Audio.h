#pragma once

#include "backend/JSONDecoding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ov {

// One background-music track of the back end's media library. Decoded strictly
// (backend/JSONDecoding.h): one bad track fails its whole list.
struct Audio {
    // The id of the "no music" entry of the track pickers.
    static constexpr std::int64_t noMusicID = -11111111;

    std::int64_t id = 0;            // "id"
    std::string name;               // "name"
    std::string bucket;             // "bucket": the object-store bucket of the track file
    std::string key;                // "key": its key in that bucket
    std::string url;                // "url": where the track plays from (a valid URL)
    std::optional<double> duration; // "duration" in seconds

    static Audio decode(const JSONDecoding::KeyedDecoder& decoder);
    bool operator==(const Audio&) const = default;
};

// The music genres, in the order the genre list shows them.
enum class AudioGenre {
    chill,
    classical,
    comedy,
    country,
    electronic,
    fantansy,
    horror,
    jazz,
    miscellaneous,
    percussion,
    rock,
    romantic,
    upbeat,
    world
};

inline constexpr std::array<AudioGenre, 14> allAudioGenres = {
    AudioGenre::chill,    AudioGenre::classical, AudioGenre::comedy, AudioGenre::country,       AudioGenre::electronic,
    AudioGenre::fantansy, AudioGenre::horror,    AudioGenre::jazz,   AudioGenre::miscellaneous, AudioGenre::percussion,
    AudioGenre::rock,     AudioGenre::romantic,  AudioGenre::upbeat, AudioGenre::world};

// The display name ("Chill", ..., "Fantasy", ..., "World").
std::string_view description(AudioGenre genre);
// The value of the "genre" parameter of the track list: the display name in lower case.
std::string genreParameter(AudioGenre genre);

} // namespace ov
