#pragma once

#include "platform/ui/PushButton.h"

#include <QColor>
#include <QFont>

#include <cstdint>
#include <memory>
#include <vector>

namespace ov {

// The orange left-to-right gradient of the call-to-action buttons (orangeLeft to orangeRight,
// at `locations`, or spread evenly), as a layer that repaints `owner` while it animates.
std::unique_ptr<platform::Layer> makeOrangeGradientLayer(QWidget& owner, qreal cornerRadius,
                                                         std::vector<qreal> locations = {});

// A push button (QPushButton: `clicked` is its action) whose title is drawn as an attributed
// title in `titleColor` and `titleFont`, with rounded layer corners, the pointing-hand cursor
// and a hover overlay (the alpha layer) that fades in and out once a tracking area is
// installed (awakeFromNib with `canAllowAlphaLayerAnimation`, or addTrackingArea).
class OVButton : public platform::PushButton {
    Q_OBJECT
public:
    static constexpr int fadeDurationMs = 200;

    explicit OVButton(QWidget* parent = nullptr);

    const QColor& titleColor() const { return titleColor_; }
    virtual void setTitleColor(const QColor& color);
    const QFont& titleFont() const { return titleFont_; }
    virtual void setTitleFont(const QFont& font);
    qreal cornerRadius() const { return cornerRadius_; }
    virtual void setCornerRadius(qreal radius);
    // Whether awakeFromNib installs the hover tracking area.
    bool canAllowAlphaLayerAnimation = false;
    std::uint32_t alphaLayerPosition = 0;
    qreal alphaLayerAlpha = 0.1;
    // The hover overlay, made on first use; it joins the picture at the first fade-in.
    platform::Layer& alphaLayer();
    bool alphaLayerInTree() const { return alphaLayerInTree_; }

    virtual void fadeInAlphaLayer();
    virtual void fadeOutAlphaLayer();
    // The attributed title becomes the current title (text()) in `titleColor` and `titleFont`,
    // centred. Call it after changing the title.
    virtual void updateAttributedTitle();

    // What a view built from a description runs once its properties are set.
    virtual void awakeFromNib();
    // A hover tracking area: from then on, enter and leave fade the overlay (whatever the
    // enabled state). It is never removed.
    void addTrackingArea();
    bool hasTrackingArea() const { return hasTrackingArea_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintOverContent(QPainter& painter) override;

private:
    QColor titleColor_ = Qt::white;
    QFont titleFont_;
    qreal cornerRadius_ = 3;
    std::unique_ptr<platform::Layer> alphaLayer_;
    bool alphaLayerInTree_ = false;
    bool hasTrackingArea_ = false;
};

// An OVButton filled with the orange left-to-right gradient, installed when the button is
// awakened from its description (awakeFromNib); the gradient keeps the frame it got then.
class NSGradientButton : public OVButton {
    Q_OBJECT
public:
    explicit NSGradientButton(QWidget* parent = nullptr);

    // Made on first use: orangeLeft to orangeRight, spread evenly.
    platform::Layer& gradientLayer();
    bool hasGradientInstalled() const { return gradientInstalled_; }

    void awakeFromNib() override;

protected:
    void paintUnderContent(QPainter& painter) override;

private:
    std::unique_ptr<platform::Layer> gradientLayer_;
    bool gradientInstalled_ = false;
};

// A push button that draws its image and title inside its bounds inset by a horizontal and a
// vertical padding, and reports its full bounds otherwise.
class NSButtonWithImageSpacing : public platform::PushButton {
    Q_OBJECT
public:
    explicit NSButtonWithImageSpacing(QWidget* parent = nullptr) : PushButton(parent) {}

    qreal verticalImagePadding() const { return verticalImagePadding_; }
    void setVerticalImagePadding(qreal padding);
    qreal horizontalImagePadding() const { return horizontalImagePadding_; }
    void setHorizontalImagePadding(qreal padding);

    QRectF contentRect() const override;

private:
    qreal verticalImagePadding_ = 0;
    qreal horizontalImagePadding_ = 0;
};

} // namespace ov
