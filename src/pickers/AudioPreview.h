#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ov {

// The player of a music preview: the sound of one track, no picture. Times in seconds, NaN while
// unknown. Main thread.
class AudioPreviewPlayer {
public:
    virtual ~AudioPreviewPlayer() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;
    // 0 (silent) to 1.
    virtual void setVolume(double volume) = 0;
    virtual double volume() const = 0;
    virtual double currentTime() const = 0;
    virtual double duration() const = 0;

    // Called once the track can play (never for one that cannot).
    std::function<void()> onReadyToPlay;
};

// How the music screens make their players and read a track's length. Tests replace them (a
// player that plays nothing, a length known in advance); the defaults are the project's media
// player on the sound server and the length in the file's header.
struct AudioPreviewEnvironment {
    std::function<std::unique_ptr<AudioPreviewPlayer>(const std::string& url)> makePlayer;
    // Runs off the main thread.
    std::function<std::optional<double>(const std::string& url)> readDuration;

    static AudioPreviewEnvironment& shared();
};

// The fraction of a track played: 0 while the length is unknown, at most 1.
double playedFraction(double currentTime, double duration);

} // namespace ov
