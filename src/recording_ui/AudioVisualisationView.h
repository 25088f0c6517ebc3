#pragma once

#include "platform/ui/View.h"

#include <QColor>
#include <QPointer>
#include <QVariantAnimation>

#include <string>

namespace ov {

// The microphone's level as a small vertical pill: a grey track filled from the bottom up to the
// level, green, or red above six tenths. The level moves in steps of a tenth.
class AudioVisualisationView final : public platform::View {
    Q_OBJECT
public:
    // One level as the bar shows it.
    struct Step {
        double level = 0;         // rounded to a tenth (halves away from zero), within 0...1
        int durationMs = 200;     // 100 when the bar empties
        bool isHigh = false;      // above 0.6: the high colour
        std::string animationKey; // "backgroundColor - " and the rounded level
        bool operator==(const Step&) const = default;
    };
    static Step step(double level);
    // The filled height of a bar `height` high at a rounded level.
    static double filledHeight(double height, double roundedLevel) { return height * roundedLevel; }

    explicit AudioVisualisationView(QWidget* parent = nullptr);

    const QColor lowIntensityColor;
    const QColor highIntensityColor;

    // Shows a level of the microphone preview (0...1).
    void update(double level);

    // What the bar shows now: the filled share of its height and its colour, both animated.
    double filledFraction() const { return filled_; }
    const QColor& fillColor() const { return color_; }
    // The last step shown; none before the first level.
    const std::optional<Step>& lastStep() const { return last_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double filled_ = 0;
    QColor color_;
    std::optional<Step> last_;
    QPointer<QVariantAnimation> fillAnimation_;
    QPointer<QVariantAnimation> colorAnimation_;
};

} // namespace ov
