#pragma once

#include "foundation/controls/BaseNSControl.h"
#include "platform/ui/TextAlignment.h"

#include <QColor>
#include <QCursor>
#include <QFont>

#include <cstdint>
#include <memory>
#include <optional>

class QLabel;

namespace ov {

// The in-house push button: a title label placed by `textPosition` and `textSpacing`, optional
// upper-casing, a translucent black overlay (the alpha layer) that fades in on hover and
// darkens while pressed, a cursor over itself and a lighter title when disabled.
//
// The title font is the default sans-serif of the system (DejaVu Sans or Nimbus Sans on most
// installs) at 14 px, medium weight, standing in for the platform's system font.
class Button : public BaseNSControl {
    Q_OBJECT
public:
    static constexpr int fadeDurationMs = 200;
    static constexpr double restShade = 0.05;
    static constexpr double pressedShade = 0.2;

    explicit Button(QWidget* parent = nullptr);
    ~Button() override;

    void setupView() override;
    void setIsEnabled(bool enabled) override;

    std::optional<int> trackingTag;
    QLabel* titleLabel() const { return titleLabel_; }

    const QColor& textColor() const { return textColor_; }
    virtual void setTextColor(const QColor& color);
    const std::optional<QFont>& titleFont() const { return font_; }
    virtual void setTitleFont(std::optional<QFont> font);
    bool isUpperCased() const { return isUpperCased_; }
    virtual void setIsUpperCased(bool upperCased);
    const QString& text() const { return text_; }
    virtual void setText(const QString& text);
    qreal cornerRadius() const { return cornerRadius_; }
    virtual void setCornerRadius(qreal radius);
    const QColor& backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(const QColor& color);
    // Whether layout installs a tracking area, which is what brings hover events.
    bool canAllowAlphaAnimation() const { return canAllowAlphaAnimation_; }
    virtual void setCanAllowAlphaAnimation(bool allow);
    bool isAnimationsAllowed = true;
    platform::NSTextAlignment textPosition() const { return textPosition_; }
    virtual void setTextPosition(platform::NSTextAlignment position);
    qreal textSpacing() const { return textSpacing_; }
    virtual void setTextSpacing(qreal spacing);
    std::uint32_t alphaLayerPosition = 0; // we draw one overlay: always above the fill, under the title
    const std::optional<QCursor>& preferredCursor() const { return preferredCursor_; }
    virtual void setPreferredCursor(std::optional<QCursor> cursor);
    // The hover and press overlay, made on first use.
    platform::Layer& alphaLayer();
    bool isInActive = false;

    virtual void makeTitleLabelConstraints();
    virtual void fadeInAlphaLayer();
    virtual void fadeOutAlphaLayer();

    // The title colour for the disabled state: red, green and blue each raised by 0.2.
    static QColor dimmed(const QColor& color);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

    // Installs the tracking area over the bounds and sizes the overlay (every layout pass).
    virtual void layoutButton();
    void resetCursorRects();
    // Places the title label by the placement rule (every layout pass); subclasses place
    // their own content after it.
    virtual void placeTitleLabel();
    // The vertical font correction of the title label (points, negative moves it up).
    void setTitleVerticalOffset(qreal offset) { titleVerticalOffset_ = offset; }
    // Painted after the button's layer and before the alpha layer (the gradient fill).
    virtual void paintUnderAlphaLayer(QPainter&) {}
    void showTitleColor(const QColor& color);

private:
    void applyTitle();
    void applyTitleColor();

    QLabel* titleLabel_;
    QColor textColor_ = Qt::black;
    std::optional<QFont> font_;
    bool isUpperCased_ = true;
    QString text_;
    qreal cornerRadius_ = 3;
    QColor backgroundColor_ = Qt::white;
    platform::NSTextAlignment textPosition_ = platform::NSTextAlignment::center;
    qreal textSpacing_ = 17;
    std::optional<QCursor> preferredCursor_;
    std::unique_ptr<platform::Layer> alphaLayer_;
    bool canAllowAlphaAnimation_ = false;
    qreal titleVerticalOffset_ = 0;
};

} // namespace ov
