#pragma once

#include "foundation/controls/BoxView.h"
#include "foundation/controls/CustomTextField.h"
#include "foundation/controls/NSLabel.h"
#include "foundation/controls/OVButton.h"

#include <QFont>
#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>

namespace ov {

class OutsideClickMonitor;

// Shakes `view` sideways (-20, 20, -20, 20, -10, 10, -5, 5, 0 points, linear) over
// `durationMs`, the sign of invalid input, then calls `completion` once. The view ends where
// it started.
void shake(QWidget& view, int durationMs, std::function<void()> completion = {});

// What the two text-field boxes share: the error line under the box, and the focus cycle.
// Gaining the focus clears the error, restores the accent ring colour, holds the ring and
// installs an outside-click monitor; a left click anywhere outside the box then ends editing.
// The end of editing releases the ring and removes the monitor.
class FieldBox : public BoxView, public CustomTextFieldDelegate {
    Q_OBJECT
public:
    explicit FieldBox(QWidget* parent = nullptr);
    ~FieldBox() override;

    NSLabel* errorLabel() const { return errorLabel_; }
    void showError(const QString& message);
    bool hasOutsideClickMonitor() const { return localEventObserver_ != nullptr; }

    void didBecomeFirstResponder(QLineEdit* field) override;
    void didEndEditing(QLineEdit* field) override;

    QString text;            // initial text of the inner field, read when it is made
    QString placeholderText; // placeholder of the inner field, read when it is made
    QFont font() const { return font_; }

protected:
    // The common set-up of both boxes (white, I-beam, accent ring colour).
    void setupFieldBox();
    // Gives an inner field the box's settings.
    void configureInnerField(CustomTextField& field, const QColor& color);
    // The error line hangs 2 points under the box.
    void installErrorLabel();

private:
    friend class OutsideClickMonitor;
    void outsideClick();

    NSLabel* errorLabel_;
    QFont font_;
    std::unique_ptr<OutsideClickMonitor> localEventObserver_;
    platform::Overhang* errorOverhang_ = nullptr;
};

// The single-line input box: a box holding one editable field, an error line under itself, a
// thicker accent ring while it has the focus. Complete once made (makeView).
class TextField : public FieldBox {
    Q_OBJECT
public:
    explicit TextField(QWidget* parent = nullptr);

    void setupView() override;
    void setupBorderLayers() override;

    // The inner field, made on first use.
    CustomTextField* textField();
    bool isSecure() const { return isSecure_; }
    // Stored only: the inner field is a plain field.
    void setIsSecure(bool secure) { isSecure_ = secure; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContent();

    CustomTextField* textField_ = nullptr;
    bool isSecure_ = false;
};

// The password box: a bullet-echoing field and a plain field in the same place, and an eye
// button at the trailing edge that switches between them without losing the typed text or the
// caret. Its content is built by awakeFromNib, once its size is set.
class SecureTextField : public FieldBox {
    Q_OBJECT
public:
    explicit SecureTextField(QWidget* parent = nullptr);

    void setupView() override;
    void awakeFromNib() override;

    CustomSecureTextField* textField();
    CustomTextField* normalTextField();
    OVButton* eyeButton();
    const QImage slashedEye;
    const QImage openEye;

    bool isSecure() const { return isSecure_; }
    // Moves the text (and the caret, and the focus) from the shown field to the other one.
    void setIsSecure(bool secure);
    Q_INVOKABLE void eyeButtonClicked();
    // The field that shows now.
    CustomTextField* visibleField();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContent();

    CustomSecureTextField* textField_ = nullptr;
    CustomTextField* normalTextField_ = nullptr;
    OVButton* eyeButton_ = nullptr;
    bool isSecure_ = false;
    bool built_ = false;
};

} // namespace ov
