/*
 * Turns a left press and release over the control into a click. Once setupView has run with
 * isUserInteractionEnabled set, event() recognises the click and calls viewClicked, which toggles
 * the selection, runs the registered actions in order and emits clicked().
 */
#include "foundation/controls/Control.h"

#include <QMouseEvent>

#include <algorithm>

namespace ov {

Control::Control(QWidget* parent) : BaseView(parent) {}

void Control::setupView() {
    // No layer here: a control is layer-backed only when something asks for it.
    if (isUserInteractionEnabled) {
        gesture().delaysPrimaryMouseButtonEvents = delaysMouseEvents_;
        gesture().numberOfClicksRequired = 1;
        gestureInstalled_ = true;
    }
}

ClickGestureRecognizer& Control::gesture() {
    if (!gesture_) {
        gesture_ = std::make_unique<ClickGestureRecognizer>();
    }
    return *gesture_;
}

void Control::setDelaysMouseEvents(bool delays) {
    delaysMouseEvents_ = delays;
    gesture().delaysPrimaryMouseButtonEvents = delays;
}

void Control::addTarget(const std::string& action, QObject* target) {
    // Registrations are unique by action name alone: a second one with the same action is ignored,
    // even for another target.
    const bool known = std::any_of(actionableTargets_.begin(), actionableTargets_.end(),
                                   [&](const auto& registration) { return registration->action == action; });
    if (!known) {
        actionableTargets_.push_back(std::make_shared<ActionableTargets>(ActionableTargets{action, target}));
    }
}

void Control::viewClicked() {
    if (!isEnabled_) {
        return;
    }
    // Toggled first, so actions and slots already see the new selection.
    setIsSelected(!isSelected_);
    // Loops over a copy, so an action may add a target without disturbing the loop; the new one
    // first runs at the next click.
    const auto registrations = actionableTargets_;
    for (const auto& registration : registrations) {
        if (QObject* target = registration->target.data()) {
            invokeAction(target, registration->action);
        }
    }
    emit clicked();
}

bool Control::event(QEvent* e) {
    if (gestureInstalled_) {
        if (e->type() == QEvent::MouseButtonPress) {
            // Another button's press clears the flag, so left down, right down, left up is no
            // click.
            pressInside_ = static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
        } else if (e->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(e);
            const bool click =
                pressInside_ && mouse->button() == Qt::LeftButton && rect().contains(mouse->position().toPoint());
            pressInside_ = false;
            if (click) {
                viewClicked();
            }
        }
    }
    return BaseView::event(e);
}

} // namespace ov
