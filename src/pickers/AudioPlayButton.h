#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPainterPath>
#include <QVariantAnimation>

namespace ov {

// The round play/stop button of a music preview: a grey disc with the play triangle (not
// playing) or the stop square (playing), and an orange ring around its edge that shows how much
// of the track has played. The icon changes in 0.2 s (the old one fades out as the new one comes
// in, the fill colour following), the ring moves in 0.3 s. Clicking only reports `clicked`: its
// users flip the state themselves (`viewClicked`).
class AudioPlayButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class State { play, stop };

    static constexpr int iconAnimationMs = 200;
    static constexpr int progressAnimationMs = 300;
    static constexpr qreal lineWidth = 3;
    static const QColor playIconColor; // 108, 110, 119
    static const QColor accentColor;   // 244, 122, 88: the ring and the stop square
    static const QColor discColor;     // 239, 239, 239

    explicit AudioPlayButton(QWidget* parent = nullptr);

    State iconState() const { return iconState_; }
    void setState(State state, bool animated);
    // Flips the state with the icon animation.
    void viewClicked();
    void animateIcon();
    // The played fraction, 0 to 1 (the ring's end).
    void setProgress(double fraction, bool animated);
    double strokeEnd() const { return strokeEnd_; }
    // The ring's end as drawn now (it lags behind `strokeEnd` while animating).
    double presentationStrokeEnd() const;
    bool isIconAnimating() const { return iconAnimation_.state() == QAbstractAnimation::Running; }

    // The icons for a button of `size`.
    static QPainterPath playIconPath(QSizeF size);
    static QPainterPath stopIconPath(QSizeF size);
    static QColor iconColor(State state) { return state == State::play ? playIconColor : accentColor; }

    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    State iconState_ = State::play;
    double strokeEnd_ = 0;
    // The icon being left while the icon animates.
    State previousState_ = State::play;
    QVariantAnimation iconAnimation_;
    QVariantAnimation progressAnimation_;
};

} // namespace ov
