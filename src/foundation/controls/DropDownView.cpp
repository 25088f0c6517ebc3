/*
 * Shows the current choice of a drop-down with an arrow and, if asked for, a small text button.
 * The setters keep their value and write it straight to the child views, while the arrow and the
 * button are made when first needed. Positions are worked out from the trailing edge inwards, and
 * this is repeated after set-up, a resize, a font change and the showing of the button.
 */
#include "foundation/controls/DropDownView.h"

#include "Tessakit/Palette.h"
#include "Tessakit/StringHelpers.h"
#include "Tessakit/ViewHelpers.h"
#include "foundation/controls/NSLabel.h"
#include "platform/ui/ImageAssets.h"

namespace ov {

DropDownView::DropDownView(QWidget* parent)
    : BoxView(parent),
      downArrowImage(platform::namedImage("dropdown_icon")),
      doubleHeadedArrowImage(platform::namedImage("Icon awesome-sort")),
      selectedLabel_(new QLabel(this)),
      textColor_(NSColor::primaryTextColor()) {
    font_ = QFont(QStringLiteral("Helvetica Neue"));
    font_.setPixelSize(10);
    font_.setWeight(QFont::Medium);
    QFont labelFont(QStringLiteral("Helvetica Neue"));
    labelFont.setPixelSize(10);
    selectedLabel_->setFont(labelFont); // the default font above is applied only when written
    selectedLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    selectedLabel_->setText(QStringLiteral("Macbook Webcam"));
    selectedLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    ov::setTextColor(*selectedLabel_, textColor_);
}

void DropDownView::setupView() {
    setEnabled(true);
    NSView::setLayerBackgroundColor(*this, QColor(Qt::white));
    preferredCursor = QCursor(Qt::PointingHandCursor);
    resetCursorRects();
    dropDownIcon()->show();
    placeContent();
}

platform::ImageView* DropDownView::dropDownIcon() {
    if (!dropDownIcon_) {
        dropDownIcon_ = platform::makeView<platform::ImageView>(this);
        // The image follows the flag as it stands now; a later change of the flag replaces it
        // through setIsDropDown.
        dropDownIcon_->setImage(isDropDown_ ? downArrowImage : doubleHeadedArrowImage);
        dropDownIcon_->setImageScaling(platform::ImageScaling::proportionallyUpOrDown);
        dropDownIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return dropDownIcon_;
}

Button* DropDownView::button() {
    if (!button_) {
        button_ = platform::makeView<Button>(this);
        // It starts hidden because setIsEnabled also makes the button, and that must not bring it
        // into view.
        button_->hide();
        button_->setCanAllowAlphaAnimation(true);
        button_->delaysMouseEvents = true;
        button_->setIsUpperCased(false);
        QFont font;
        font.setPixelSize(10);
        button_->setTitleFont(font);
        button_->setTextColor(NSColor::accentOrange());
        button_->addTarget("additionalButtonTapped", this);
    }
    return button_;
}

void DropDownView::setIsDropDown(bool dropDown) {
    isDropDown_ = dropDown;
    dropDownIcon()->setImage(dropDown ? downArrowImage : doubleHeadedArrowImage);
}

void DropDownView::setText(const QString& text) {
    text_ = text;
    // The upper case reaches the label alone: for "Front" the label shows "FRONT" and text() still
    // returns "Front".
    selectedLabel_->setText(isUpperCased ? text.toUpper() : text);
}

void DropDownView::setTextColor(const QColor& color) {
    textColor_ = color;
    ov::setTextColor(*selectedLabel_, color);
}

void DropDownView::setFont(const QFont& font) {
    font_ = font;
    selectedLabel_->setFont(font);
    // The label's height comes from its size hint, which changes with the font.
    placeContent();
}

void DropDownView::setIsEnabled(bool enabled) {
    setEnabled(enabled);
    resetCursorRects();
    button()->setIsEnabled(enabled);
    dropDownIcon()->setEnabled(enabled);
    // The fading is done on a copy, so textColor_ keeps the full colour and enabling the view
    // brings it back.
    QColor color = textColor_;
    if (!enabled) {
        color.setAlphaF(0.4f);
    }
    ov::setTextColor(*selectedLabel_, color);
}

void DropDownView::showAdditionalButton(const QString& title) {
    Button* b = button();
    const QSizeF measured = Tessakit::sizeWithFont(title, b->titleFont().value_or(QFont()));
    buttonSize_ = QSizeF(measured.width() + 10, measured.height() + 3);
    // Must be set before placeContent, which skips the button while this is false. A title
    // measuring 42 by 12 gives a button of 52 by 15.
    buttonShown_ = true;
    b->setText(title);
    b->show();
    placeContent();
}

void DropDownView::additionalButtonTapped() {
    if (buttonHandler) {
        buttonHandler();
    }
}

// In a view 200 wide and 30 high the arrow is at 185, 10 and the label runs from 15 with a width
// of 160. The button, if shown, ends where the arrow begins.
void DropDownView::placeContent() {
    const int h = height();
    const QRect icon(width() - 8 - 7, (h - 10) / 2, 7, 10);
    dropDownIcon()->setGeometry(icon);
    const int labelHeight = selectedLabel_->sizeHint().height();
    selectedLabel_->setGeometry(15, (h - labelHeight) / 2, std::max(0, icon.left() - 10 - 15), labelHeight);
    if (buttonShown_) {
        const QSize size = buttonSize_.toSize();
        // button_ exists here, since buttonShown_ is set only after button() has made it.
        button_->setGeometry(icon.left() - size.width(), (h - size.height()) / 2, size.width(), size.height());
    }
}

void DropDownView::resizeEvent(QResizeEvent* event) {
    BoxView::resizeEvent(event);
    placeContent();
}

} // namespace ov
