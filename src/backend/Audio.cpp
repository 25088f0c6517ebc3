/*
 * Builds a music track from a JSON object, where the first field that breaks a rule ends the
 * decoding with an exception, and turns genres into display names and request values.
 */
#include "backend/Audio.h"

#include <cctype>

namespace ov {

Audio Audio::decode(const JSONDecoding::KeyedDecoder& d) {
    Audio audio;
    audio.id = d.decode<std::int64_t>("id");
    audio.name = d.decode<std::string>("name");
    audio.bucket = d.decode<std::string>("bucket");
    audio.key = d.decode<std::string>("key");
    audio.url = d.decodeURL("url");
    audio.duration = d.decodeIfPresent<double>("duration");
    return audio;
}

std::string_view description(AudioGenre genre) {
    // Indexed by the case's value, so the order must match the enum: `fantansy` is 5 and gives
    // "Fantasy".
    static constexpr std::array<std::string_view, 14> names = {
        "Chill", "Classical",     "Comedy",     "Country", "Electronic", "Fantasy", "Horror",
        "Jazz",  "Miscellaneous", "Percussion", "Rock",    "Romantic",   "Upbeat",  "World"};
    return names.at(static_cast<std::size_t>(genre));
}

std::string genreParameter(AudioGenre genre) {
    std::string text(description(genre));
    // Going through unsigned char matters because tolower is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace ov
