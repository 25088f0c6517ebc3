/*
 * Supplies the default preview player, a thin adapter that forwards to the platform player, and
 * the shared environment through which callers obtain it. A plain function turns the times it
 * reports into a ring fraction.
 */
#include "pickers/AudioPreview.h"

#include "platform/media/Player.h"
#include "templates/MediaDuration.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

class MediaPreviewPlayer final : public AudioPreviewPlayer {
public:
    explicit MediaPreviewPlayer(const std::string& url) : player_(nullptr) {
        // Connected before the source is set, so an early signal is not missed. The callback is
        // looked up when the signal arrives, since the owner can assign it only after
        // construction.
        QObject::connect(&player_, &platform::Player::readyToPlay, [this] {
            if (onReadyToPlay) onReadyToPlay();
        });
        player_.setSource(url);
    }
    void play() override { player_.play(); }
    void pause() override { player_.pause(); }
    bool isPlaying() const override { return player_.rate() > 0; }
    void setVolume(double volume) override { player_.setVolume(volume); }
    double volume() const override { return player_.volume(); }
    double currentTime() const override { return player_.currentTime(); }
    double duration() const override { return player_.duration(); }

private:
    platform::Player player_;
};

} // namespace

AudioPreviewEnvironment& AudioPreviewEnvironment::shared() {
    // Built on the first call and returned by mutable reference, so replacing a function here
    // affects later callers too.
    static AudioPreviewEnvironment environment{[](const std::string& url) -> std::unique_ptr<AudioPreviewPlayer> {
                                                   return std::make_unique<MediaPreviewPlayer>(url);
                                               },
                                               mediaDuration};
    return environment;
}

double playedFraction(double currentTime, double duration) {
    // An unknown or zero length gives 0 instead of a bad division; 30 s of 120 s gives 0.25.
    if (!std::isfinite(currentTime) || !std::isfinite(duration) || duration <= 0) return 0;
    return std::clamp(currentTime / duration, 0.0, 1.0);
}

} // namespace ov
