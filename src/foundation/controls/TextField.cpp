/*
 * Runs the two text boxes through their focus cycle and lays out their inner fields. An inner
 * field reports to its box through responderdelegate: gaining the focus installs an
 * OutsideClickMonitor on the application, and the end of editing removes it. A left release
 * outside the box makes the monitor call outsideClick, which takes the focus from the inner field.
 * TextField builds its content from setupView, while SecureTextField waits for awakeFromNib
 * because its measures depend on the box's size.
 */
#include "foundation/controls/TextField.h"

#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"
#include "foundation/controls/ImageTint.h"
#include "platform/ui/ImageAssets.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVariantAnimation>

namespace ov {

// Watches the application's left-button releases while a field box is being edited.
class OutsideClickMonitor final : public QObject {
public:
    explicit OutsideClickMonitor(FieldBox* box) : box_(box) { qApp->installEventFilter(this); }
    ~OutsideClickMonitor() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // An application-wide filter also sees events sent to objects that are not widgets, such
        // as windows; those are passed over.
        if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType() && box_) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Both the box and the pointer are compared in global coordinates, since the click may
            // land in another widget or window.
            const QRect box(box_->mapToGlobal(QPoint(0, 0)), box_->size());
            if (mouse->button() == Qt::LeftButton && !box.contains(mouse->globalPosition().toPoint()) &&
                !box_->canRemoveFocus) {
                box_->outsideClick();
            }
        }
        return false; // the click still reaches its target
    }

private:
    QPointer<FieldBox> box_;
};

void shake(QWidget& view, int durationMs, std::function<void()> completion) {
    // Each step is an offset from this position, so the steps do not add up and the view can be
    // put back exactly.
    const QPoint origin = view.pos();
    auto* animation =
        platform::makeKeyframeAnimation({-20.0, 20.0, -20.0, 20.0, -10.0, 10.0, -5.0, 5.0, 0.0}, durationMs);
    // The animation belongs to the view. If the view is destroyed during the shake, the animation
    // goes with it and the completion is not called.
    animation->setParent(&view);
    QPointer<QWidget> target(&view);
    QObject::connect(animation, &QVariantAnimation::valueChanged, &view, [target, origin](const QVariant& dx) {
        if (target) {
            target->move(origin + QPoint(qRound(dx.toReal()), 0));
        }
    });
    QObject::connect(animation, &QVariantAnimation::finished, &view,
                     [target, origin, animation, completion = std::move(completion)] {
                         // The view is back in place before the completion runs, so the completion
                         // may move it or lay it out anew.
                         if (target) {
                             target->move(origin);
                         }
                         animation->deleteLater();
                         if (completion) {
                             completion();
                         }
                     });
    animation->start();
}

// FieldBox

FieldBox::FieldBox(QWidget* parent) : BoxView(parent), errorLabel_(platform::makeView<NSLabel>()) {
    font_.setPixelSize(14);
    QFont small = errorLabel_->font();
    small.setPixelSize(8);
    errorLabel_->setFont(small);
    errorLabel_->setAlignment(Qt::AlignCenter);
    setTextColor(*errorLabel_, Qt::red);
}

// Defined here, where OutsideClickMonitor is a complete type, as the unique_ptr needs for deleting
// it.
FieldBox::~FieldBox() = default;

void FieldBox::setupFieldBox() {
    setEnabled(true);
    NSView::setLayerBackgroundColor(*this, QColor(Qt::white));
    preferredCursor = QCursor(Qt::IBeamCursor);
    selectedBorderWidth = 2;
    setSelectedBorderColor(NSColor::accentOrange());
    resetCursorRects();
}

void FieldBox::configureInnerField(CustomTextField& field, const QColor& color) {
    // Makes the box hear of the field's focus changes. The text, placeholder and font are copied
    // only here, so later changes to the box's members do not reach a field already made.
    field.responderdelegate = this;
    field.setFont(font_);
    field.setText(text);
    field.setPlaceholderText(placeholderText);
    QPalette p = field.palette();
    p.setColor(QPalette::Text, color);
    field.setPalette(p);
}

void FieldBox::installErrorLabel() {
    if (!errorOverhang_) {
        errorOverhang_ = new platform::Overhang(this, errorLabel_, [](const QRect& owner, const QSize& size) {
            // A box with its top at 100 and a height of 40 gets its label at 142. The width is at
            // least 1, even for an empty message.
            return QRect(owner.left(), owner.top() + owner.height() + 2, std::max(size.width(), 1), size.height());
        });
    }
}

void FieldBox::showError(const QString& message) {
    errorLabel_->setText(message);
    if (errorOverhang_) {
        // The label's place depends on its size, which changes with the message.
        errorOverhang_->relayout();
    }
}

void FieldBox::didBecomeFirstResponder(QLineEdit*) {
    showError(QString());
    selectableLayer().borderColor = selectedBorderColor(); // undoes a failed validation's red
    // While this is false, the monitor acts on outside clicks; didEndEditing sets it back to true.
    canRemoveFocus = false;
    animateSelectedBorder();
    if (!localEventObserver_) {
        localEventObserver_ = std::make_unique<OutsideClickMonitor>(this);
    }
}

void FieldBox::outsideClick() {
    showError(QString());
    selectableLayer().borderColor = selectedBorderColor();
    // Nothing takes the focus: editing ends.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        focused->clearFocus();
    }
}

void FieldBox::didEndEditing(QLineEdit*) {
    canRemoveFocus = true;
    animateUnselectedBorder();
    if (localEventObserver_) {
        // Editing may end inside the monitor's own handler: it stops watching now and goes later.
        qApp->removeEventFilter(localEventObserver_.get());
        // release() empties the pointer at once, so a new focus can install a fresh monitor while
        // the old one still waits for its deletion.
        localEventObserver_.release()->deleteLater();
    }
}

// TextField

TextField::TextField(QWidget* parent) : FieldBox(parent) {}

void TextField::setupView() {
    setupFieldBox();
    setupBorderLayers(); // a field made in code is complete at once
}

CustomTextField* TextField::textField() {
    if (!textField_) {
        textField_ = new CustomTextField(this);
        configureInnerField(*textField_, NSColor::primaryTextColor());
    }
    return textField_;
}

void TextField::setupBorderLayers() {
    // setupView already calls this, so a later call must not build the content again.
    if (ringsInstalled()) {
        return;
    }
    BoxView::setupBorderLayers();
    textField()->show();
    installErrorLabel();
    placeContent();
}

void TextField::placeContent() {
    // A resize can arrive before the inner field is made.
    if (!textField_) {
        return;
    }
    // With a ring of 2 the inset is 12 on each side, so a box 200 wide holds a field of 176.
    const int inset = int(selectedBorderWidth + 10);
    textField_->setGeometry(inset, 0, std::max(0, width() - 2 * inset), height());
}

void TextField::resizeEvent(QResizeEvent* event) {
    FieldBox::resizeEvent(event);
    placeContent();
}

// SecureTextField

SecureTextField::SecureTextField(QWidget* parent)
    : FieldBox(parent),
      slashedEye(tinted(platform::namedImage("eye.slash"), NSColor::secondaryTextColor())),
      openEye(tinted(platform::namedImage("eye"), NSColor::fromRGB(70, 70, 70))) {}

void SecureTextField::setupView() { setupFieldBox(); }

CustomSecureTextField* SecureTextField::textField() {
    if (!textField_) {
        textField_ = new CustomSecureTextField(this);
        configureInnerField(*textField_, NSColor::primaryTextColor());
    }
    return textField_;
}

CustomTextField* SecureTextField::normalTextField() {
    if (!normalTextField_) {
        normalTextField_ = new CustomTextField(this);
        configureInnerField(*normalTextField_, Qt::black);
    }
    return normalTextField_;
}

OVButton* SecureTextField::eyeButton() {
    if (!eyeButton_) {
        eyeButton_ = new OVButton(this);
        // A first size only; placeContent sets the final frame.
        const int side = int(height() - 2 * selectedBorderWidth - 5);
        eyeButton_->setGeometry(0, 0, side, side);
        eyeButton_->canAllowAlphaLayerAnimation = true;
        eyeButton_->addTrackingArea();
        eyeButton_->setImage(slashedEye);
        eyeButton_->imageScaling = platform::ImageScaling::proportionallyDown;
        eyeButton_->setImagePosition(platform::PushButton::ImagePosition::imageOnly);
        eyeButton_->setBordered(false);
        eyeButton_->setFocusPolicy(Qt::NoFocus); // the typing stays in the field
        connect(eyeButton_, &QPushButton::clicked, this, &SecureTextField::eyeButtonClicked);
    }
    return eyeButton_;
}

void SecureTextField::awakeFromNib() {
    if (built_) {
        return;
    }
    built_ = true;
    const qreal side = height() - 2 * selectedBorderWidth - 5;
    // The tracked area stops short of the eye button. For a box of 200 by 40 with a ring of 2,
    // side is 31 and the width is 200 - 2 - 5 - 31 - 5 = 157.
    trackingBounds = QRectF(0, 0, width() - selectedBorderWidth - 5 - side - 5, height());
    BoxView::awakeFromNib();
    textField()->show();
    normalTextField()->show(); // above the secure one until isSecure is first written
    eyeButton()->show();
    installErrorLabel();
    placeContent();
}

void SecureTextField::placeContent() {
    if (!built_) {
        return;
    }
    const int side = std::max(0, int(height() - (5 + 2 * selectedBorderWidth)));
    // The button is placed first because the fields end where it begins. In a box of 200 by 40 it
    // is 31 wide at x = 164; the fields then run from 12 to 157.
    eyeButton_->setGeometry(width() - 5 - side, (height() - side) / 2, side, side);
    const int leading = int(selectedBorderWidth + 10);
    const int trailing = eyeButton_->x() - int(5 + selectedBorderWidth);
    const QRect field(leading, 0, std::max(0, trailing - leading), height());
    textField_->setGeometry(field);
    normalTextField_->setGeometry(field);
}

void SecureTextField::resizeEvent(QResizeEvent* event) {
    FieldBox::resizeEvent(event);
    placeContent();
}

CustomTextField* SecureTextField::visibleField() {
    // isVisibleTo leaves aside whether the box itself is on screen, so the answer also holds
    // before the window is shown.
    return normalTextField()->isVisibleTo(this) ? normalTextField() : static_cast<CustomTextField*>(textField());
}

void SecureTextField::setIsSecure(bool secure) {
    // The source is chosen by the old isSecure_, so it must be read before the new value is
    // stored.
    CustomTextField* source = isSecure_ ? static_cast<CustomTextField*>(textField()) : normalTextField();
    CustomTextField* target = secure ? static_cast<CustomTextField*>(textField()) : normalTextField();
    isSecure_ = secure;
    if (source != target) {
        const bool hadFocus = source->hasFocus();
        const int caret = source->cursorPosition();
        target->setText(source->text());
        // setText moves the caret to the end, so the caret is restored after it.
        target->setCursorPosition(caret);
        // The target is shown and given the focus before the source is hidden; hiding the focused
        // field first would let Qt pass the focus to some other widget.
        target->show();
        if (hadFocus) {
            target->setFocus(Qt::OtherFocusReason);
        }
        source->hide();
    } else {
        // Nothing is copied when the mode stays the same. A first call with false therefore leaves
        // both fields up, with the plain one on top.
        target->show();
    }
    eyeButton()->setImage(secure ? slashedEye : openEye);
}

void SecureTextField::eyeButtonClicked() { setIsSecure(!isSecure_); }

} // namespace ov
