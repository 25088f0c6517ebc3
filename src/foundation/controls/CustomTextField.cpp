#include "foundation/controls/CustomTextField.h"

#include <QFocusEvent>

namespace ov {

CustomTextField::CustomTextField(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    setAutoFillBackground(false);
}

void CustomTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (responderdelegate) {
        responderdelegate->didBecomeFirstResponder(this);
    }
}

void CustomTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A focus change inside the application's own popups (a context menu) is no end of editing.
    if (event->reason() != Qt::PopupFocusReason && responderdelegate) {
        responderdelegate->didEndEditing(this);
    }
}

CustomSecureTextField::CustomSecureTextField(QWidget* parent) : CustomTextField(parent) {
    setEchoMode(QLineEdit::Password);
}

} // namespace ov
