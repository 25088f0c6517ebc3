#include "platform/media/Player.h"

#include "platform/media/FFmpegLog.h"
#include "platform/media/StillFrameReader.h"
#include "platform/media/VideoFrameDelivery.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaPlayer>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace ov::platform {

namespace {

// Shows the pictures a VideoFrameDelivery hands over: each one is already at the size it is
// drawn, centred on black. Counts the pictures that reached the screen.
class VideoView final : public QWidget {
public:
    explicit VideoView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    ~VideoView() override {
        if (delivery_) delivery_->detach();
    }

    void attach(std::shared_ptr<VideoFrameDelivery> delivery) {
        delivery_ = std::move(delivery);
        delivery_->setBounds(bounds());
    }
    void setPicture(const QImage& picture) {
        picture_ = picture;
        painted_ = false;
        update();
    }
    const QImage& picture() const { return picture_; }
    std::uint64_t picturesShown() const { return shown_; }

protected:
    void resizeEvent(QResizeEvent*) override { updateBounds(); }
    void showEvent(QShowEvent*) override { updateBounds(); }
    void hideEvent(QHideEvent*) override { updateBounds(); }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (picture_.isNull()) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
        // Drawn as it is when it was made for this size; scaled only until the picture for a
        // new size arrives.
        const qreal ratio = devicePixelRatioF();
        const QSize fitted = VideoFrameConverter::fittedSize(picture_.size(), bounds());
        const QSizeF drawn = QSizeF(fitted) / ratio;
        const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
        QRegion bars(rect());
        bars -= target.toAlignedRect();
        for (const QRect& bar : bars) painter.fillRect(bar, Qt::black);
        if (fitted == picture_.size()) {
            QImage picture = picture_;
            picture.setDevicePixelRatio(ratio);
            painter.drawImage(target.topLeft(), picture);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, picture_);
        }
        if (!painted_) {
            painted_ = true;
            ++shown_;
        }
    }

private:
    QSize bounds() const {
        if (!isVisible()) return {};
        const qreal ratio = devicePixelRatioF();
        return {qRound(width() * ratio), qRound(height() * ratio)};
    }
    void updateBounds() {
        if (delivery_) delivery_->setBounds(bounds());
    }

    std::shared_ptr<VideoFrameDelivery> delivery_;
    QImage picture_;
    bool painted_ = true;
    std::uint64_t shown_ = 0;
};

} // namespace

// Qt's FFmpeg media back end: the GStreamer one does not hand decoded frames to a plain video
// sink here (its caps never negotiate). Qt reads the variable when the first player is made;
// main sets it before any thread starts, and a player made earlier sets it itself.
void Player::chooseMediaBackend() {
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

Player::Player(QWidget* videoParent) : QObject(videoParent) {
    chooseMediaBackend();
    routeFFmpegLog(); // Qt's back end probes every hardware decoder FFmpeg knows, loudly
    player_ = new QMediaPlayer(this);
    audio_ = new QAudioOutput(this);
    player_->setAudioOutput(audio_);
    if (videoParent) {
        auto* view = new VideoView(videoParent);
        videoView_ = view;
        delivery_ = VideoFrameDelivery::make(view, [view](const QImage& picture) { view->setPicture(picture); });
        view->attach(delivery_);
        // The back end emits each frame on its own rendering thread: it is only handed to the
        // delivery there (nothing is queued for the main thread per frame), unless a still
        // picture stands for a paused position.
        sink_ = new QVideoSink(this);
        connect(
            sink_, &QVideoSink::videoFrameChanged, sink_,
            [delivery = delivery_, holding = holdingStill_](const QVideoFrame& frame) {
                if (!holding->load()) delivery->offer(frame);
            },
            Qt::DirectConnection);
        player_->setVideoOutput(sink_);
    }
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this] { emit rateChanged(rate()); });
    connect(player_, &QMediaPlayer::playbackRateChanged, this, [this] { emit rateChanged(rate()); });
    connect(player_, &QMediaPlayer::positionChanged, this, [this] { emit timeChanged(currentTime(), duration()); });
    connect(player_, &QMediaPlayer::durationChanged, this, [this] { emit timeChanged(currentTime(), duration()); });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia) emit didPlayToEnd();
        const bool loaded = status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia;
        if (loaded && !announcedReady_) {
            announcedReady_ = true;
            emit timeChanged(currentTime(), duration());
            emit readyToPlay();
        }
    });
    connect(player_, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& message) { emit failed(message); });
    // A player still playing when the application quits stops first: the back end's sound
    // thread otherwise writes on into the sound server's connection as it is torn down at exit.
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { player_->stop(); });
    }
}

Player::~Player() {
    stills_.reset(); // a read that runs stops first
    player_->stop();
    player_->setVideoOutput(nullptr);
    if (delivery_) delivery_->detach();
}

QWidget* Player::view() const { return videoView_; }

QImage Player::currentFrame() const {
    const auto* view = static_cast<const VideoView*>(videoView_.data());
    return view ? view->picture() : QImage();
}

Player::Statistics Player::statistics() const {
    Statistics statistics;
    if (delivery_) statistics.framesDecoded = delivery_->counts().received;
    if (const auto* view = static_cast<const VideoView*>(videoView_.data())) {
        statistics.framesShown = view->picturesShown();
    }
    return statistics;
}

void Player::setSource(const std::string& url) { open(url, false); }

// Opens `url`, nothing playing. With `holdPictures` the back end's pictures are held back from
// the start (before it opens the address, whose first frame it may already emit).
void Player::open(const std::string& url, bool holdPictures) {
    releaseStill();
    soughtPosition_.reset();
    source_ = url;
    announcedReady_ = false;
    if (holdPictures && delivery_ && !url.empty()) holdingStill_->store(true);
    player_->setSource(QUrl(QString::fromStdString(url)));
}

void Player::play() {
    releaseStill();
    soughtPosition_.reset();
    player_->play();
}
void Player::pause() { player_->pause(); }
void Player::openAtStart(const std::string& url) {
    // Opened and paused, the back end shows its first or its second frame, as its threads happen
    // to run: its pictures are held back and the first one is read for certain.
    open(url, true);
    player_->pause();
    player_->setPosition(0);
    showStillAt(0);
}

void Player::rewind() {
    if (!source_.empty()) openAtStart(source_);
}

void Player::seek(double seconds) {
    const auto position = static_cast<qint64>(seconds * 1000);
    // Stopped at the end, the back end keeps its position there through a seek: the address is
    // opened again, paused, so the position is the one sought.
    if (player_->mediaStatus() == QMediaPlayer::EndOfMedia && !source_.empty()) {
        setSource(source_);
        player_->pause();
    }
    player_->setPosition(position);
    // Not playing, the position is the one sought until the player plays or opens again: the back
    // end, reopened at the end, may still report its old position after the seek.
    if (player_->playbackState() != QMediaPlayer::PlayingState) {
        soughtPosition_ = static_cast<double>(position) / 1000.0;
        emit timeChanged(currentTime(), duration());
    }
    showStillAt(static_cast<double>(position) / 1000.0);
}

// Qt's FFmpeg back end moves its position on every seek, but its picture does not follow: stopped
// at the end it draws nothing more, and paused it leaves a drag's run of seeks on an earlier
// frame. A short muted play would change the rate callers see and could run into the end, so our
// own decoder reads the one frame instead, on a worker of its own, and it stands until the player
// plays again.
void Player::showStillAt(double seconds) {
    if (!delivery_ || source_.empty() || player_->playbackState() == QMediaPlayer::PlayingState) return;
    holdingStill_->store(true);
    if (!stills_) stills_ = std::make_unique<StillFrameReader>();
    const std::uint64_t generation = ++stillGeneration_;
    stills_->request(source_, seconds, [this, generation](const QVideoFrame& picture) {
        // The reader ends before the player goes (see the destructor), so `this` is still here.
        QMetaObject::invokeMethod(
            this, [this, generation, picture] { stillRead(generation, picture); }, Qt::QueuedConnection);
    });
}

void Player::stillRead(std::uint64_t generation, const QVideoFrame& picture) {
    if (generation != stillGeneration_ || !holdingStill_->load()) return; // played or opened since
    if (!picture.isValid()) {
        // Unreadable here: whatever the back end shows stands.
        holdingStill_->store(false);
        return;
    }
    delivery_->offer(picture);
}

void Player::releaseStill() {
    ++stillGeneration_;
    holdingStill_->store(false);
    if (stills_) stills_->cancel();
}

void Player::seek(double seconds, std::function<void()> done) {
    struct Pending {
        std::function<void()> done;
        QMetaObject::Connection connection;
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    auto finish = [pending] {
        QObject::disconnect(pending->connection);
        if (auto done = std::exchange(pending->done, nullptr)) done();
    };
    pending->connection = connect(player_, &QMediaPlayer::positionChanged, this, [finish](qint64) { finish(); });
    QTimer::singleShot(300, this, finish);
    seek(seconds);
}

double Player::rate() const {
    return player_->playbackState() == QMediaPlayer::PlayingState ? player_->playbackRate() : 0.0;
}

void Player::setRate(double rate) { player_->setPlaybackRate(rate); }

double Player::currentTime() const {
    if (soughtPosition_ && player_->playbackState() != QMediaPlayer::PlayingState) return *soughtPosition_;
    return static_cast<double>(player_->position()) / 1000.0;
}

double Player::duration() const {
    const qint64 ms = player_->duration();
    return ms > 0 ? static_cast<double>(ms) / 1000.0 : std::numeric_limits<double>::quiet_NaN();
}

bool Player::isReadyToPlay() const {
    const auto status = player_->mediaStatus();
    return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
           status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::EndOfMedia;
}

void Player::setVolume(double volume) { audio_->setVolume(static_cast<float>(std::clamp(volume, 0.0, 1.0))); }

double Player::volume() const { return static_cast<double>(audio_->volume()); }

} // namespace ov::platform
