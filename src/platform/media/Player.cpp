#include "platform/media/Player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPainter>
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

// Draws the sink's newest frame, fitted and centred on black.
class VideoView final : public QWidget {
public:
    explicit VideoView(QWidget* parent) : QWidget(parent), sink_(new QVideoSink(this)) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            frame_ = frame.toImage();
            update();
        });
    }
    QVideoSink* sink() const { return sink_; }
    const QImage& frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (frame_.isNull()) return;
        const QSize fitted = frame_.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, frame_);
    }

private:
    QVideoSink* sink_;
    QImage frame_;
};

} // namespace

Player::Player(QWidget* videoParent) : QObject(videoParent) {
    // Qt's FFmpeg media back end: the GStreamer one does not hand decoded frames to a plain video
    // sink here (its caps never negotiate). Read once, when the first player is made.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    player_ = new QMediaPlayer(this);
    audio_ = new QAudioOutput(this);
    player_->setAudioOutput(audio_);
    if (videoParent) {
        auto* view = new VideoView(videoParent);
        videoView_ = view;
        player_->setVideoOutput(view->sink());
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
            emit readyToPlay();
        }
    });
    connect(player_, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& message) { emit failed(message); });
}

Player::~Player() { player_->stop(); }

QWidget* Player::view() const { return videoView_; }

QImage Player::currentFrame() const {
    const auto* view = static_cast<const VideoView*>(videoView_.data());
    return view ? view->frame() : QImage();
}

void Player::setSource(const std::string& url) {
    source_ = url;
    announcedReady_ = false;
    player_->setSource(QUrl(QString::fromStdString(url)));
}

void Player::play() { player_->play(); }
void Player::pause() { player_->pause(); }
void Player::seek(double seconds) { player_->setPosition(static_cast<qint64>(seconds * 1000)); }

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
    player_->setPosition(static_cast<qint64>(seconds * 1000));
}

double Player::rate() const {
    return player_->playbackState() == QMediaPlayer::PlayingState ? player_->playbackRate() : 0.0;
}

void Player::setRate(double rate) { player_->setPlaybackRate(rate); }

double Player::currentTime() const { return static_cast<double>(player_->position()) / 1000.0; }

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
