#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>

#include <atomic>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAudioOutput;
class QVideoFrame;
class QMediaPlayer;
class QVideoSink;
class QWidget;

namespace ov::platform {

class StillFrameReader;
class VideoFrameDelivery;

// A player of one address (a local file or a web address) with its picture in a widget, fitted
// with its proportions kept. Decoded frames never queue up on the main thread: the newest one is
// converted off the main thread at the widget's size and handed over with at most one delivery
// waiting (see VideoFrameDelivery), so a large video on software rendering keeps the
// application responsive. Times are seconds; NaN while unknown. Main thread.
class Player final : public QObject {
    Q_OBJECT
public:
    // With a parent for the picture, the player belongs to it; without one, it plays the sound
    // only (no picture) and belongs to its maker.
    explicit Player(QWidget* videoParent);
    // Chooses Qt's media back end through the environment. Call it before any thread starts
    // (setting a variable while another thread reads the environment can crash); a player made
    // without it chooses the back end itself.
    static void chooseMediaBackend();
    ~Player() override;

    // The picture (null for a sound-only player); its owner places it.
    QWidget* view() const;
    // The picture shown last, at the size it is shown (null before the first).
    QImage currentFrame() const;
    // What became of the decoded frames so far.
    struct Statistics {
        std::uint64_t framesDecoded = 0; // frames the decoder handed over
        std::uint64_t framesShown = 0;   // pictures painted on the screen
    };
    Statistics statistics() const;
    // Opens another address (the position goes back to the start, nothing plays yet).
    void setSource(const std::string& url);
    std::string source() const { return source_; }
    void play();
    void pause();
    // Opens an address paused at its start: its first picture shows (read by our own decoder, as
    // after a seek) until it plays.
    void openAtStart(const std::string& url);
    // Back to the start, paused, showing the first picture as after openAtStart. (At the end of a
    // clip the media back end keeps the last picture through a seek while stopped, so the address
    // is opened again.)
    void rewind();
    // A seek while paused or stopped shows the picture at the sought time (read by our own
    // decoder: the back end's picture does not follow), without playing: the rate stays 0, the
    // position is the one sought and no sound is made.
    void seek(double seconds);
    // Seeks and calls `done` once, on the main thread, when the player has reported a position
    // after the seek (or after a short while when it reports none, as for a clip that cannot seek).
    void seek(double seconds, std::function<void()> done);
    // 1 while playing at normal speed, 0 when paused or stopped.
    double rate() const;
    void setRate(double rate);
    double currentTime() const;
    double duration() const;
    bool isReadyToPlay() const;
    // The loudness of the sound, 0 (silent) to 1 (full, the default).
    void setVolume(double volume);
    double volume() const;

signals:
    // The address has been opened and can play (once per address).
    void readyToPlay();
    void rateChanged(double rate);
    // The position or the duration changed; also once the duration of a new address is known,
    // whether or not it plays (so a length shows before play).
    void timeChanged(double currentSeconds, double durationSeconds);
    void didPlayToEnd();
    void failed(const QString& message);

private:
    // While paused: reads the picture at `seconds` with our own decoder and shows it until the
    // player plays or opens an address (the last of a quick run of seeks wins).
    void showStillAt(double seconds);
    void stillRead(std::uint64_t generation, const QVideoFrame& picture);
    // Back to the back end's own pictures: a still not yet shown is dropped.
    void releaseStill();
    void open(const std::string& url, bool holdPictures);

    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    QVideoSink* sink_ = nullptr;
    std::shared_ptr<VideoFrameDelivery> delivery_;
    QPointer<QWidget> videoView_;
    std::string source_;
    bool announcedReady_ = false;
    // While set, the back end's frames are not shown: a still picture stands for the position.
    std::shared_ptr<std::atomic<bool>> holdingStill_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<double> soughtPosition_;     // a seek's position while not playing; main thread
    std::uint64_t stillGeneration_ = 0;        // the newest still asked for; main thread
    std::unique_ptr<StillFrameReader> stills_; // made with the first still
};

} // namespace ov::platform
