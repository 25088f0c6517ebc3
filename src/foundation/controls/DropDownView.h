#pragma once

#include "foundation/controls/BoxView.h"
#include "foundation/controls/Button.h"
#include "platform/ui/ImageView.h"

#include <QFont>
#include <QImage>
#include <QLabel>

#include <functional>

namespace ov {

// The closed state of a drop-down: a box showing the current choice on one line, an arrow at
// its trailing edge and, on request, a small accent text button between them. It holds no
// choices and opens nothing: its owner registers an action (addTarget), opens a
// DropDownListView against it and writes the chosen entry's text back.
class DropDownView : public BoxView {
    Q_OBJECT
public:
    explicit DropDownView(QWidget* parent = nullptr);

    void setupView() override;
    void setIsEnabled(bool enabled) override;

    QLabel* selectedLabel() const { return selectedLabel_; }
    // The arrow, made on first use.
    platform::ImageView* dropDownIcon();
    // The additional button, made on first use; shown only by showAdditionalButton.
    Button* button();

    bool isDropDown() const { return isDropDown_; }
    void setIsDropDown(bool dropDown);
    const QString& text() const { return text_; }
    void setText(const QString& text);
    const QColor& textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    const QFont& font() const { return font_; }
    void setFont(const QFont& font);
    // Read at the next text write.
    bool isUpperCased = false;
    const QImage downArrowImage;
    const QImage doubleHeadedArrowImage;
    std::function<void()> buttonHandler;

    // Shows the additional button with `title`, sized to it, just left of the arrow.
    void showAdditionalButton(const QString& title);
    Q_INVOKABLE void additionalButtonTapped();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContent();

    QLabel* selectedLabel_;
    platform::ImageView* dropDownIcon_ = nullptr;
    Button* button_ = nullptr;
    bool buttonShown_ = false;
    QSizeF buttonSize_;
    bool isDropDown_ = false;
    QString text_;
    QColor textColor_;
    QFont font_;
};

} // namespace ov
