#pragma once

#include "foundation/controls/Control.h"

#include <QColor>
#include <QFont>
#include <QImage>

#include <optional>

namespace ov {

// The white provider sign-in button: a bordered, rounded control whose soft shadow grows while
// the pointer is over it, collapses while pressed and returns on release (0.3 s each). It draws
// nothing of its own: the screen puts its icon and label inside it. `image`, `text`, `font`,
// `textColor` and `contentPadding` are kept for that screen.
class SocialMediaButton : public Control {
    Q_OBJECT
public:
    static constexpr int shadowDurationMs = 300;

    explicit SocialMediaButton(QWidget* parent = nullptr);

    void setupView() override;

    const QImage& image() const { return image_; }
    void setImage(const QImage& image);
    const std::optional<QString>& text() const { return text_; }
    void setText(std::optional<QString> text);
    const QFont& font() const { return font_; }
    void setFont(const QFont& font);
    const QColor& textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    const QColor& borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    qreal borderWidth() const { return borderWidth_; }
    void setBorderWidth(qreal width);
    qreal contentPadding() const { return contentPadding_; }
    void setContentPadding(qreal padding);
    qreal shadowRadius = 5;                   // the radius the shadow grows to
    QColor shadowColor = QColor(0, 0, 0, 64); // black at alpha 0.25

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void animateShadow(std::optional<qreal> radius, std::optional<QColor> color);

    QImage image_;
    std::optional<QString> text_;
    QFont font_;
    QColor textColor_;
    QColor borderColor_;
    qreal borderWidth_ = 0;
    qreal contentPadding_ = 8;
};

} // namespace ov
