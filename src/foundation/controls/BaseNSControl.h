#pragma once

#include "platform/ui/View.h"

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

namespace ov {

class BaseNSControl;

// One registration: an action (the name of a slot or invokable method) and its weakly held
// target. The method takes the sending control (`void f(ov::BaseNSControl*)`) or nothing.
struct ActionableTargets {
    std::string action;
    QPointer<QObject> target;
};

// Calls the slot or invokable method `action` on `object`: with `sender` when it takes one
// (`void f(ov::BaseNSControl*)`) and a sender is given, else without arguments. False when
// the object has no such method.
bool invokeAction(QObject* object, const std::string& action, BaseNSControl* sender = nullptr);

// The base of the clickable in-house controls: a list of (action, target) registrations, a
// selection flag that a completed click toggles, and the set-up hook. Make it with makeView.
class BaseNSControl : public platform::View {
    Q_OBJECT
public:
    explicit BaseNSControl(QWidget* parent = nullptr);

    const std::vector<std::shared_ptr<ActionableTargets>>& actionableTargets() const { return actionableTargets_; }

    bool isSelected() const { return isSelected_; }
    virtual void setIsSelected(bool selected);
    // Enables or disables the control (Qt's enabled state); subclasses restyle here.
    virtual void setIsEnabled(bool enabled) { setEnabled(enabled); }
    bool isUserInteractionEnabled = true; // kept for subclasses; the base does not read it
    // Whether the control was ever pressed (set by the first press, kept afterwards).
    bool isMouseDown() const { return isMouseDown_; }
    bool delaysMouseEvents = true; // kept for subclasses; the base does not read it

    void setupView() override;

    // Registers `action` on `target` unless a registration with that action exists already
    // (whatever its target).
    virtual void addTarget(const std::string& action, QObject* target);

    // Sends `action` with this control as sender: to `target`, or, when it is gone, to the
    // first object up the parent chain (then the application) that has such a method.
    // Returns whether some object handled it.
    bool sendAction(const std::string& action, QObject* target);

signals:
    // Emitted after each completed click has sent its actions.
    void clicked();

protected:
    // A disabled widget gets no mouse events from Qt; a control still records the press.
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // The click handling, for subclasses that extend it. A release acts only when it ends a
    // press on this control and lies inside it (`position` in the control's coordinates):
    // dragging away before releasing backs out of the click.
    void baseMouseDown();
    void baseMouseUp(const QPointF& position);

private:
    std::vector<std::shared_ptr<ActionableTargets>> actionableTargets_;
    bool isSelected_ = false;
    bool isMouseDown_ = false;
    bool pressUnderway_ = false; // a press on this control whose release has not come yet
};

} // namespace ov
