#pragma once

#include "foundation/controls/Button.h"
#include "platform/ui/ImageView.h"

#include <QColor>
#include <QImage>

#include <any>
#include <functional>
#include <optional>

namespace ov {

// A text button with an icon: the icon alone, centred, or the icon just left of the centred
// title. The type set at construction applies at set-up; a type set later applies when the
// button next enters a window (a new parent) or is shown.
class ImageButton : public Button {
    Q_OBJECT
public:
    enum class ButtonType { imageOnly = 0, both = 1 };

    explicit ImageButton(QWidget* parent = nullptr);

    void setupView() override;
    void makeTitleLabelConstraints() override;

    // The icon's view, made on first use.
    platform::ImageView* imageView();
    const QImage& image() const { return image_; }
    virtual void setImage(const QImage& image);
    const std::optional<QColor>& tintColor() const { return tintColor_; }
    // Tints the icon when both a tint and an image exist; nothing clears a tint once shown.
    void setTintColor(std::optional<QColor> color);
    qreal spacing = 5; // gap between icon and title; applies when the button next enters a window
    ButtonType buttonType = ButtonType::both;
    // The type the layout shows now.
    ButtonType appliedType() const { return appliedType_; }
    bool showsTitle() const { return appliedType_ == ButtonType::both; }

protected:
    bool event(QEvent* event) override;
    void placeTitleLabel() override;

    // Shows `image` in the image view (tinted with `tint` when given).
    void showImage(const std::optional<QColor>& tint);

private:
    void viewDidMoveToWindow();
    void placeImageView();

    platform::ImageView* imageView_ = nullptr;
    QImage image_;
    std::optional<QColor> tintColor_;
    ButtonType appliedType_ = ButtonType::both;
    // The spacing the layout uses: taken when the button enters a window.
    qreal appliedSpacing_ = 5;
};

// The icon button of the markup tool bar and of the webcam bubble's controls: on hover its
// icon grows by a fifth about its centre (0.2 s, ease-in) and takes `selectedTintColor`; it
// reports the pointer's entry and exit to its owner. A disabled one ignores hover and shows
// its icon in grey.
class MarkupToolButton : public ImageButton {
    Q_OBJECT
public:
    static constexpr int scaleDurationMs = 200;
    static constexpr qreal hoverScale = 1.2;

    explicit MarkupToolButton(QWidget* parent = nullptr);

    void setupView() override;
    void setIsEnabled(bool enabled) override;

    QColor selectedTintColor;
    bool isHovered = false;
    bool isFocused = false; // set by the tool bar for the tool that is switched on
    std::function<void()> didMouseEnteredMarkupTool;
    std::function<void()> didMouseExitedMarkupTool;
    // The tool this button stands for, kept for the tool bar (its own record; empty when none).
    std::any tool;

    // Stores and shows the image: tinted while hovered, plain otherwise.
    void setImage(const QImage& image) override;
    // The tool bar switches a tool on or off: tinted when true, plain when false.
    void updateTint(bool tinted);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void animateScale(qreal to);
};

// The call-to-action button: an orange horizontal gradient whose stops and shadow move on
// hover and press (0.3 s each), with a pointing-hand cursor while enabled. A disabled one
// shows the gradient at half alpha and keeps its title colour.
class GradientButton : public Button {
    Q_OBJECT
public:
    static constexpr int feedbackDurationMs = 300;

    explicit GradientButton(QWidget* parent = nullptr);

    void setupView() override;
    void setIsEnabled(bool enabled) override;

    // The fill, made on first use: orangeLeft to orangeRight, left to right, stops 0 and 0.7.
    platform::Layer& gradientLayer();
    const QColor startColor;
    const QColor endColor;
    void updateColors();

    // The gradient's stops and the shadow radius as shown now (animated values included).
    QList<qreal> presentedLocations() const;
    qreal presentedShadowRadius() const;

protected:
    void layoutButton() override;
    void paintUnderAlphaLayer(QPainter& painter) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void animate(std::optional<QList<qreal>> locations, std::optional<qreal> shadowRadius,
                 std::optional<QColor> shadowColor);

    std::unique_ptr<platform::Layer> gradientLayer_;
};

} // namespace ov
