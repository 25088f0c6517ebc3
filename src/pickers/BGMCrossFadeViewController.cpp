/*
 * Builds a volume sheet and plays its music as a preview. A slider release passes through
 * volumeLevelChanged, which updates the stored percent, the listener, the label and the player in
 * that order. Once the player is ready, a timer polls its time and moves the ring on the play
 * button. The widgets exist only after setupView, and the button and player only with a music URL,
 * so the other methods test for null.
 */
#include "pickers/BGMCrossFadeViewController.h"

#include "Tessakit/Localized.h"
#include "foundation/controls/ImageTint.h"
#include "platform/ui/ImageAssets.h"
#include "templates/SheetStyle.h"

#include <QTextDocumentFragment>

#include <algorithm>
#include <cmath>

namespace ov {

const QColor BGMCrossFadeViewController::accentColor(244, 122, 88);

BGMCrossFadeViewController::BGMCrossFadeViewController(std::int64_t id, int level, std::optional<std::string> url,
                                                       QWidget* parent)
    : platform::View(parent), templateID(id), audioLevel(std::clamp(level, 0, 100)), audioURL(std::move(url)) {}

// The player and timer callbacks capture this, so they are taken down before the members go.
BGMCrossFadeViewController::~BGMCrossFadeViewController() { stopPlayer(); }

int BGMCrossFadeViewController::levelForSliderValue(double value) {
    // NaN must not reach the cast to int, whose result would be undefined.
    if (!std::isfinite(value)) return 0;
    // Truncation, with room for the error of the binary fraction (0.29 * 100 is 28.999999999999996).
    const double percent = std::floor(std::clamp(value, 0.0, 1.0) * 100 + 1e-9);
    return static_cast<int>(percent);
}

void BGMCrossFadeViewController::setupView() {
    setObjectName("BGMCrossFadeViewController");
    auto& layer = ensureLayer();
    layer.shadow.radius = 5;
    layer.shadow.color = QColor::fromRgbF(0, 0, 0, 0.33);
    layer.shadow.opacity = 1;
    layer.shadow.offset = QPointF(0, 0);
    syncShadowEffect();

    closeButton_ = new platform::PushButton(this);
    closeButton_->setBordered(false);
    closeButton_->setImage(tinted(platform::namedImage("close"), sheet::systemOrange));
    closeButton_->setImagePosition(platform::PushButton::ImagePosition::imageOnly);
    closeButton_->setCursor(Qt::PointingHandCursor);
    connect(closeButton_, &QPushButton::clicked, this, &BGMCrossFadeViewController::dismissVC);
    setWindowTitle(QString::fromStdString(Tessakit::localized("ov.mobile.videoTemplates.bgmCrossFade.title")));

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, sliderSteps);
    // Set before valueChanged is connected, so showing the starting volume reports nothing. 80
    // percent is position 800.
    slider_->setValue(static_cast<int>(std::lround(audioLevel / 100.0 * sliderSteps)));
    // Reported when the user lets go, not while dragging.
    slider_->setTracking(false);
    slider_->setStyleSheet(
        QString("QSlider::sub-page:horizontal { background: %1; border-radius: 2px; }"
                "QSlider::groove:horizontal { height: 4px; background: #d8d8d8; border-radius: 2px; }"
                "QSlider::handle:horizontal { background: white; border: 1px solid #c0c0c0;"
                " width: 16px; margin: -7px 0; border-radius: 9px; }")
            .arg(accentColor.name()));
    connect(slider_, &QSlider::valueChanged, this,
            [this](int position) { volumeLevelChanged(static_cast<double>(position) / sliderSteps); });

    volumeLabel_ = new NSLabel(this);
    volumeLabel_->setTextFormat(Qt::RichText);
    volumeLabel_->setFont(sheet::systemFont(16));
    updateVolumeLabel();

    // Without music the sheet ends here, and playButton_ and audioPlayer_ stay null.
    if (!audioURL) return;
    playButton_ = new AudioPlayButton(this);
    connect(playButton_, &QAbstractButton::clicked, this, &BGMCrossFadeViewController::playButtonClicked);
    preparePlayer(*audioURL);
}

void BGMCrossFadeViewController::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    // A resize can arrive before setupView has made the children.
    if (!slider_) return;
    closeButton_->setGeometry(width() - 10 - 20, 10, 20, 20);
    const int sliderHeight = slider_->sizeHint().height();
    slider_->setGeometry(10, (height() - sliderHeight) / 2, std::max(0, width() - 20), sliderHeight);
    const int labelHeight = volumeLabel_->sizeHint().height();
    // The label stops 10 pixels short of the play button: in a sheet 300 wide it ends at 250, the
    // button spans 260 to 290.
    volumeLabel_->setGeometry(10, slider_->y() - 10 - labelHeight, std::max(0, width() - 60), labelHeight);
    if (playButton_) {
        const int size = 30;
        // QRect::right() is one less than x plus width, hence the + 1 that lines up the button's
        // right edge with the slider's.
        playButton_->setGeometry(slider_->geometry().right() + 1 - size, volumeLabel_->y() + (labelHeight - size) / 2,
                                 size, size);
    }
    // The close mark was created first, so its later siblings would otherwise lie above it.
    closeButton_->raise();
}

void BGMCrossFadeViewController::paintEvent(QPaintEvent*) { sheet::paintTopRoundedSheet(*this); }

double BGMCrossFadeViewController::sliderValue() const {
    // With tracking off, the slider's value during a drag is still the last one let go.
    return slider_ ? static_cast<double>(slider_->value()) / sliderSteps : audioLevel / 100.0;
}

QString BGMCrossFadeViewController::volumeText() const {
    return volumeLabel_ ? QTextDocumentFragment::fromHtml(volumeLabel_->text()).toPlainText() : QString();
}

void BGMCrossFadeViewController::updateVolumeLabel() {
    // The translated text goes into rich text, so its special characters are escaped.
    const QString prefix = QString::fromStdString(Tessakit::localized("volume ")).toHtmlEscaped();
    volumeLabel_->setText(QString("<span>%1</span><span style=\"color: %2\">%3%</span>")
                              .arg(prefix, accentColor.name(), QString::number(audioLevel)));
}

void BGMCrossFadeViewController::volumeLevelChanged(double value) {
    // Stored before the callback, so a listener that reads audioLevel sees the new percent. The
    // player gets the unrounded value: position 995 reports 99 but plays at 0.995.
    audioLevel = levelForSliderValue(value);
    if (audioLevelChanged) audioLevelChanged(audioLevel);
    updateVolumeLabel();
    if (audioPlayer_) audioPlayer_->setVolume(std::clamp(value, 0.0, 1.0));
}

// --- The preview

void BGMCrossFadeViewController::preparePlayer(const std::string& url) {
    audioPlayer_ = AudioPreviewEnvironment::shared().makePlayer(url);
    audioPlayer_->setVolume(audioLevel / 100.0);
    audioPlayer_->onReadyToPlay = [this] { addProgressObserver(); };
}

void BGMCrossFadeViewController::playButtonClicked() {
    playButton_->viewClicked();
    if (!audioPlayer_) return;
    // The icon has already flipped, so it tells what is wanted now: the stop icon means play.
    if (playButton_->iconState() == AudioPlayButton::State::stop) {
        audioPlayer_->play();
    } else {
        audioPlayer_->pause();
    }
}

void BGMCrossFadeViewController::addProgressObserver() {
    // Assigning a new timer destroys an earlier one, so a repeated ready signal does not leave two
    // running.
    audioPlayerOberverToken_ = std::make_unique<QTimer>();
    audioPlayerOberverToken_->setInterval(progressInterval);
    connect(audioPlayerOberverToken_.get(), &QTimer::timeout, this, [this] {
        if (audioPlayer_) updateProgress(audioPlayer_->currentTime());
    });
    audioPlayerOberverToken_->start();
}

void BGMCrossFadeViewController::updateProgress(double time) {
    if (!audioPlayer_ || !playButton_) return;
    // Ticks come every 100 ms and the ring takes 300 ms, so each tick redirects a movement still
    // under way and the ring glides.
    playButton_->setProgress(playedFraction(time, audioPlayer_->duration()), true);
}

void BGMCrossFadeViewController::stopPlayer() {
    // Makes a second call harmless: closing the sheet stops the player, and the destructor calls
    // this again.
    if (!audioPlayer_) return;
    audioPlayer_->pause();
    audioPlayer_->onReadyToPlay = nullptr;
    audioPlayerOberverToken_.reset();
    audioPlayer_.reset();
}

void BGMCrossFadeViewController::dismissVC() {
    stopPlayer();
    hide();
    // Deletion waits for the event loop, because this runs inside a click signal of the sheet's
    // own child. The music has already stopped by then.
    deleteLater();
}

} // namespace ov
