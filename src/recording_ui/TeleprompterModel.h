#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace ov {

// What drives the teleprompter in time: a tick every 10 ms while the script scrolls, and one
// delayed start. The application's clock runs on the main thread's timers; tests step a clock of
// their own.
class TeleprompterClock {
public:
    static constexpr std::chrono::milliseconds tickInterval{10};

    virtual ~TeleprompterClock() = default;
    // Ticks every 10 ms until stopped (a second start replaces the first).
    virtual void startTicking(std::function<void()> tick) = 0;
    virtual void stopTicking() = 0;
    virtual bool isTicking() const = 0;
    // Runs `work` once after `delay` unless cancelled first (a second call replaces the first).
    virtual void schedule(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    virtual void cancelScheduled() = 0;
    virtual bool hasScheduled() const = 0;

    // The main thread's timers.
    static std::unique_ptr<TeleprompterClock> makeMainThreadClock();
};

// The teleprompter's state without a window: the five controls, where the script's text stands,
// and the scroll rule. The speed and pause-on-silence switch are stored under "kScrollSpeed" and
// "kIsPauseOnSilence" when they change (not on every tick); the live microphone level is read from
// "kReferenceNoiseLevel", which the microphone preview and the capture engine keep up to date.
class TeleprompterModel {
public:
    static constexpr int minimumSpeed = 1, maximumSpeed = 7;
    static constexpr int minimumFontSize = 20, maximumFontSize = 40, defaultFontSize = 24;
    static constexpr int minimumLineSpace = 1, maximumLineSpace = 15, defaultLineSpace = 5;
    static constexpr double minimumReference = 0.2, maximumReference = 0.6, defaultReference = 0.3;

    // Reads the stored speed (its whole part, within 1-7; 5 for a stored value that is not a
    // finite number) and the stored pause-on-silence switch.
    TeleprompterModel();

    int speed() const { return speed_; }
    void setSpeed(int speed);
    int fontSize = defaultFontSize;
    int lineSpace = defaultLineSpace;
    bool pauseOnSilence() const { return pauseOnSilence_; }
    void setPauseOnSilence(bool on);
    double referenceLevel = defaultReference;

    // The live level (0-1); the stored "kReferenceNoiseLevel" unless a test gives another.
    std::function<float()> liveLevel;
    // The recording is paused (the text holds).
    bool isPaused = false;

    // Where the text's top stands, counted down from the top of the visible area.
    double offset = 0;
    // A new start: the text goes down by its own height from where it stands.
    void startScrolling(double textHeight);
    // Whether the text holds at this tick: paused, or pause on silence with the live level under
    // the reference (a level equal to it moves).
    bool holds() const;
    // One tick: the text moves up by speed / 10 unless it holds; there is no end.
    void tick();

    // The text shown for a chosen script: its content followed by three line feeds.
    static std::string scriptText(const std::string& content);

private:
    int speed_ = 5;
    bool pauseOnSilence_ = true;
};

} // namespace ov
