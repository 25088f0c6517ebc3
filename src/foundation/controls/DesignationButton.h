#pragma once

#include "foundation/controls/NSLabel.h"
#include "foundation/controls/OVButton.h"

#include <QSizeF>

namespace ov {

// A push button built in code that shows a label, a small image at its trailing edge and an
// error line hanging 2 points below itself. Its user sets the label's text, the image and the
// error text.
class DesignationButton : public OVButton {
    Q_OBJECT
public:
    explicit DesignationButton(QWidget* parent = nullptr);

    NSLabel* label() const { return label_; }
    platform::ImageView* imageView1() const { return imageView1_; }
    NSLabel* errorLabel() const { return errorLabel_; }
    // Shows `text` under the button.
    void showError(const QString& text);
    qreal leadingSize() const { return leadingSize_; }
    QSizeF imageSize() const { return imageSize_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContent();

    NSLabel* label_;
    platform::ImageView* imageView1_;
    NSLabel* errorLabel_;
    platform::Overhang* errorOverhang_;
    qreal leadingSize_ = 10;
    QSizeF imageSize_{10, 6};
};

} // namespace ov
