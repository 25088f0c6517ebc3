#pragma once

#include <QWidget>

#include <string>

class QLabel;
class QSlider;

namespace ov {

// A player's time bar: the play position as a slider (a fraction from 0 to 1) between the elapsed
// time and the remaining time. It only shows; the owner wires the slider to its seeking.
class VideoPlayerScrubber final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sliderSteps = 1000; // the slider's resolution of the 0...1 range

    explicit VideoPlayerScrubber(QWidget* parent = nullptr);

    QSlider* slider() const { return slider_; }
    QLabel* currentTimeLabel() const { return currentTimeLabel_; }
    QLabel* remainingTimeLabel() const { return remainingTimeLabel_; }
    // The slider's value as a fraction.
    double value() const;

    // Times in seconds; an invalid time (not known yet, not finite) is passed as NaN.
    void update(double currentSeconds, double durationSeconds);

    // Whole seconds, cut toward zero, as "%02i:%02i:%02i" (hours keep all their digits).
    static std::string formatTime(double seconds);
    // The slider's position for a time and a duration: 0 unless both are numbers and the
    // quotient is finite.
    static double position(double currentSeconds, double durationSeconds);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Each label as wide as its text, 8 points in from its end of the bar.
    void placeLabels();

    QSlider* slider_ = nullptr;
    QLabel* currentTimeLabel_ = nullptr;
    QLabel* remainingTimeLabel_ = nullptr;
};

} // namespace ov
