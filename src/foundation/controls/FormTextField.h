#pragma once

#include "platform/ui/View.h"

#include <QColor>
#include <QLineEdit>

namespace ov {

// A text field whose layer border colour, border width and corner radius can be set.
class FormTextField final : public QLineEdit, public platform::LayerHost {
    Q_OBJECT
public:
    explicit FormTextField(QWidget* parent = nullptr);

    const QColor& borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    qreal borderWidth() const { return borderWidth_; }
    void setBorderWidth(qreal width);
    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);
    bool maskToBounds = false; // stored only

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor borderColor_ = Qt::black;
    qreal borderWidth_ = 0;
    qreal cornerRadius_ = 0;
};

} // namespace ov
