#pragma once

#include "platform/ui/View.h"

#include <QColor>
#include <QSizeF>

#include <memory>
#include <vector>

class QLabel;

namespace ov {

// The loading indicator: four rounded boxes that pulse one after the other (each grows to 1.8
// times its height and back in 0.4 s, 0.1 s after its left neighbour, once every 1.3 s),
// fading in over 0.3 s when started and out when stopped. It starts hidden.
class ActivityIndicator : public platform::View {
    Q_OBJECT
public:
    enum class LayoutType { small, medium, large };
    static constexpr int fadeDurationMs = 300;
    static constexpr int boxCount = 4;

    explicit ActivityIndicator(QWidget* parent = nullptr);

    QSizeF itemSize{5, 25};
    qreal spacing = 8;
    double animationDuration = 0.2;
    double delayBetweenExpand = 0.1;
    // One pulse cycle of a box: two half-expansions, three staggers and a rest of 0.8 s.
    double durationOfOneCycle() const { return delayBetweenExpand * 2 + delayBetweenExpand * 3 + 0.8; }
    bool hidesWhenStopped = true;
    bool isAnimating() const { return isAnimating_; }
    QColor tintColor = QColor::fromRgbF(0.957f, 0.478f, 0.345f);
    LayoutType size() const { return size_; }
    // Applies the preset and rebuilds the boxes: the indicator ends hidden and still.
    void setSize(LayoutType size);

    const std::vector<std::unique_ptr<platform::Layer>>& boxLayers() const { return boxLayers_; }
    // The row of boxes in the view's coordinates.
    QRectF containerFrame() const;

    void startAnimating();
    void stopAnimating();
    void applyLayoutType();
    void setupBoxLayers();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void animationDidStop();

    std::vector<std::unique_ptr<platform::Layer>> boxLayers_;
    bool isAnimating_ = false;
    LayoutType size_ = LayoutType::large;
};

// A circular progress ring with the percentage and "Completed" in its middle.
class VideoProcessingLoader : public platform::View {
    Q_OBJECT
public:
    static constexpr int progressDurationMs = 300;

    explicit VideoProcessingLoader(QWidget* parent = nullptr);

    qreal progressFontSize = 46;
    qreal infoTextFontSize = 14;
    qreal progress() const { return progress_; }
    // Moves the arc (from empty when the value falls) and rewrites the label.
    void setProgress(qreal progress, bool animated);
    QLabel* progressLabel() const { return progressLabel_; }

    // The ring's geometry for the current width: the line width and the circle's square.
    qreal lineWidth() const;
    QRectF circleRect() const;
    // The arc's end as shown now (0 to 1).
    qreal presentedStrokeEnd() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    platform::Layer arc_; // carries the "strokeEnd" value and its animation
    QLabel* progressLabel_;
    qreal progress_ = 0;
    qreal strokeEnd_ = 0;
};

// A small status card: a status line, a percentage and an activity indicator as its bar. Its
// owner writes the texts and starts or stops the bar.
class VideoStatusProgressView : public platform::View {
    Q_OBJECT
public:
    explicit VideoStatusProgressView(QWidget* parent = nullptr);

    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* percentageLabel() const { return percentageLabel_; }
    ActivityIndicator* progressBar() const { return progressBar_; }
    qreal progressBarHeight = 4;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* statusLabel_;
    ActivityIndicator* progressBar_;
    QLabel* percentageLabel_;
};

} // namespace ov
