#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ca_context;

namespace ov::platform {

// The two event sounds of a recording.
enum class EventSound { recordingStarted, recordingStopped };

// Event sounds through the desktop's sound server (libcanberra): the desktop's sound theme
// names them ("screen-capture" at the start, "complete" at the stop, found in the freedesktop
// theme when the desktop's own theme has none); without a theme sound the application's own
// short sounds play instead (written once to the cache folder). A machine that cannot play
// sounds still gets its answer: `finished` runs at once when nothing can play, and at the
// latest `maximumWait` after the call when the sound server never says the sound has ended.
// Thread-safe.
class Sounds final {
public:
    struct Options {
        // Whether the desktop's sound theme is asked first (else only the application's own).
        bool desktopTheme = true;
        // The sound server's output to play on (a PulseAudio sink); empty: the default one.
        std::string device;
    };
    static constexpr std::chrono::milliseconds maximumWait{3000};

    static Sounds& shared();
    explicit Sounds(Options options);
    ~Sounds();
    Sounds(const Sounds&) = delete;
    Sounds& operator=(const Sounds&) = delete;

    // Plays the sound; `finished` runs exactly once, on another thread (or on the caller's when
    // nothing can play): when the sound has played, failed, or `maximumWait` has passed.
    void play(EventSound sound, std::function<void()> finished = {});

    // The sound theme's name of the sound.
    static const char* eventID(EventSound sound);
    // The application's own sound as a WAV file (48 kHz, mono, 16 bits): two short tones, rising
    // at the start and falling at the stop.
    static std::vector<std::uint8_t> fallbackWav(EventSound sound);
    // Where that file is written for the sound server to read.
    static std::filesystem::path fallbackFile(EventSound sound);

private:
    struct Pending;
    static void soundEnded(ca_context* context, std::uint32_t id, int error, void* userdata);
    bool open();
    int start(std::uint32_t id, EventSound sound, bool themed);
    void finish(std::uint32_t id);

    Options options_;
    std::mutex mutex_;
    ca_context* context_ = nullptr;
    std::uint32_t nextID_ = 1;
    std::map<std::uint32_t, std::shared_ptr<Pending>> pending_;
};

} // namespace ov::platform
