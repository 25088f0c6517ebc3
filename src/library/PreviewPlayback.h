#pragma once

namespace ov {

// The preview player's inline controls without a window: whether it plays, what a toggle does
// (the play/pause control, Space, a click on the picture), the sound level with its mute, and
// full screen. The page applies what it answers to its player.
class PreviewPlayback {
public:
    enum class Toggle {
        play,    // from where it stands
        pause,   // where it is
        restart, // from the start: it had played to its end
    };

    // The player's rate changed (0 when paused or stopped).
    void rateChanged(double rate);
    // The player reached the end of the video.
    void reachedEnd();
    // The player was sent back to the start (the play button over the picture does so).
    void restarted() { ended_ = false; }
    bool isPlaying() const { return playing_; }
    bool hasEnded() const { return ended_; }
    // What a toggle does now.
    Toggle toggle() const;

    // The volume slider, 0 to 1: a level above 0 also ends a mute.
    void setVolume(double level);
    // The speaker button: mutes, or gives back the level the sound had (full when it had none).
    void toggleMute();
    double volume() const { return volume_; }
    bool isMuted() const { return muted_; }
    // The level the player plays at.
    double effectiveVolume() const { return muted_ ? 0.0 : volume_; }

    void toggleFullScreen() { fullScreen_ = !fullScreen_; }
    void leaveFullScreen() { fullScreen_ = false; }
    bool isFullScreen() const { return fullScreen_; }

private:
    bool playing_ = false;
    bool ended_ = false;
    double volume_ = 1.0;
    bool muted_ = false;
    bool fullScreen_ = false;
};

} // namespace ov
