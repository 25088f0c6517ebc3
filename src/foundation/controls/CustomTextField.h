#pragma once

#include <QLineEdit>
#include <QPointer>

namespace ov {

// What a text field's box learns from its inner field.
class CustomTextFieldDelegate {
public:
    virtual ~CustomTextFieldDelegate() = default;
    // The field has just taken the keyboard focus.
    virtual void didBecomeFirstResponder(QLineEdit* field) = 0;
    // Editing in the field has ended (it lost the keyboard focus).
    virtual void didEndEditing(QLineEdit* field) = 0;
};

// The inner editable field of the text-field boxes: one line, no frame, no background; it
// reports gaining the focus and the end of editing to its box.
class CustomTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit CustomTextField(QWidget* parent = nullptr);

    CustomTextFieldDelegate* responderdelegate = nullptr; // the owning box, which outlives it
    bool expectingCurrentEditor = false;                  // kept for the owner

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// The same field echoing bullets, for passwords.
class CustomSecureTextField : public CustomTextField {
    Q_OBJECT
public:
    explicit CustomSecureTextField(QWidget* parent = nullptr);
};

} // namespace ov
