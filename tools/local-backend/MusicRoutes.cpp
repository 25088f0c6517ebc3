// The music tracks of the genres ("music/<genre>/<id>.mp3", the addresses the music list names):
// real sound of the track's length, so that the application can play and measure them against
// this back end.
#include "Backend.h"

#include <cstdint>
#include <string>

namespace ov::localbackend {

namespace {

void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Silence of `seconds` as a WAV file (8 kHz, mono, 8 bits): the header alone says how long it is.
std::string silence(double seconds) {
    constexpr std::uint32_t rate = 8000;
    const auto samples = static_cast<std::uint32_t>(seconds * rate);
    std::string wav = "RIFF";
    putLittleEndian(wav, 36 + samples, 4);
    wav += "WAVEfmt ";
    putLittleEndian(wav, 16, 4);   // the format chunk's size
    putLittleEndian(wav, 1, 2);    // PCM
    putLittleEndian(wav, 1, 2);    // one channel
    putLittleEndian(wav, rate, 4); // samples a second
    putLittleEndian(wav, rate, 4); // bytes a second
    putLittleEndian(wav, 1, 2);    // bytes a frame
    putLittleEndian(wav, 8, 2);    // bits a sample
    wav += "data";
    putLittleEndian(wav, samples, 4);
    wav.append(samples, static_cast<char>(0x80));
    return wav;
}

} // namespace

void addMusicRoutes(Backend& backend) {
    // The n-th track of a genre (its id ends in n) lasts 60 + 15.5 × n seconds: the length the
    // music list gives it (or would give it, for the track listed without one).
    backend.addRoute("GET", "/music/([a-z]+)/([0-9]+)\\.mp3", [](Backend&, const Call& call) {
        const auto id = wholeNumber((*call.match)[2].str());
        if (!id) return Answer::failure("No such track.", 404, 404);
        Answer answer;
        answer.body = silence(60.0 + static_cast<double>(*id % 10) * 15.5);
        answer.contentType = "audio/wav";
        return answer;
    });
}

} // namespace ov::localbackend
