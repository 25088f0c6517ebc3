/*
 * Lays out one row of a track list: a play button, the track's name and a check mark. The owner
 * fills it through configure and setChecked, after setupView has made the children. A click on the
 * button flips its icon and passes the new state to the owner's callback; the row itself plays
 * nothing.
 */
#include "pickers/ChooseAudioCell.h"

#include "platform/ui/ColorAssets.h"
#include "platform/ui/ImageAssets.h"
#include "templates/SheetStyle.h"

#include <QPainter>

namespace ov {

ChooseAudioCell::ChooseAudioCell(QWidget* parent) : platform::View(parent) { resize(650, rowHeight); }

void ChooseAudioCell::setupView() {
    setObjectName("ChooseAudioCell");
    playButton = new AudioPlayButton(this);
    connect(playButton, &QAbstractButton::clicked, this, &ChooseAudioCell::onPlayButtonClicked);
    imageView1 = platform::makeView<platform::ImageView>(this);
    // Clicks on the mark, as on the text below, fall through to the row.
    imageView1->setAttribute(Qt::WA_TransparentForMouseEvents);
    textLabel = new NSLabel(this);
    textLabel->setFont(sheet::systemFont(14));
    setTextColor(*textLabel, Qt::black);
    textLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChooseAudioCell::configure(const Audio& track, bool isNoMusic, bool isPlaying, bool animated) {
    noMusic_ = isNoMusic;
    textLabel->setText(QString::fromStdString(track.name));
    playButton->setVisible(!isNoMusic);
    playButton->setState(isPlaying ? AudioPlayButton::State::stop : AudioPlayButton::State::play, animated);
    // The layout depends on noMusic_, and a change of track alone brings no resize event. The null
    // event marks this direct call, so the base class is not told.
    resizeEvent(nullptr);
}

void ChooseAudioCell::setChecked(bool checked) {
    checked_ = checked;
    // An empty image removes the mark.
    imageView1->setImage(checked ? platform::namedImage("checkmark") : QImage());
}

void ChooseAudioCell::onPlayButtonClicked() {
    // Flipped first, so the callback receives the state after the click.
    playButton->viewClicked();
    if (playButtonClicked) playButtonClicked(playButton->iconState());
}

void ChooseAudioCell::resizeEvent(QResizeEvent* event) {
    if (event) platform::View::resizeEvent(event);
    if (!playButton) return;
    const int h = height();
    const int buttonSize = noMusic_ ? 0 : playButtonSize;
    playButton->setGeometry(0, (h - buttonSize) / 2, buttonSize, buttonSize);
    imageView1->setGeometry(width() - 10 - 50, (h - 50) / 2, 50, 50);
    // Without music the text starts at the left edge; in a row 650 wide it then runs to 580, 10
    // pixels before the mark at 590.
    const int left = noMusic_ ? 0 : playButtonSize + 15;
    textLabel->setGeometry(left, (h - 20) / 2, std::max(0, imageView1->x() - 10 - left), 20);
}

void ChooseAudioCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A separator one pixel high along the bottom edge, with a fixed grey if the named colour is
    // not found.
    painter.fillRect(QRect(0, height() - 1, width(), 1),
                     platform::namedColorAsset("secondary_text_color").value_or(QColor(0x6C6E77)));
}

} // namespace ov
