/*
 * Turns a press and release inside the control into a toggled selection flag, a run of the
 * registered actions and then the clicked signal. Mouse handlers pass through baseMouseDown and
 * baseMouseUp, and the release hands each registration to sendAction, which tries the target or
 * searches the parent chain. Methods are looked up by name in Qt's meta-object, so a plain C++
 * method that is neither slot, signal nor invokable is not found.
 */
#include "foundation/controls/BaseNSControl.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMouseEvent>

#include <algorithm>
#include <utility>

namespace ov {

bool invokeAction(QObject* object, const std::string& action, BaseNSControl* sender) {
    const QMetaObject* meta = object->metaObject();
    if (sender) {
        // For the action "save" this looks up "save(ov::BaseNSControl*)" first; "save()" is tried
        // below only if that is missing or there is no sender.
        const QByteArray withSender = QMetaObject::normalizedSignature((action + "(ov::BaseNSControl*)").c_str());
        const int index = meta->indexOfMethod(withSender.constData());
        if (index >= 0) {
            return meta->method(index).invoke(object, Qt::DirectConnection, Q_ARG(ov::BaseNSControl*, sender));
        }
    }
    const int plain = meta->indexOfMethod((action + "()").c_str());
    if (plain >= 0) {
        return meta->method(plain).invoke(object, Qt::DirectConnection);
    }
    return false;
}

BaseNSControl::BaseNSControl(QWidget* parent) : platform::View(parent) {}

void BaseNSControl::setupView() { setEnabled(true); }

void BaseNSControl::setIsSelected(bool selected) { isSelected_ = selected; }

void BaseNSControl::addTarget(const std::string& action, QObject* target) {
    // Only the name is compared: adding "save" for a second object leaves the first object as the
    // sole receiver.
    const bool known = std::any_of(actionableTargets_.begin(), actionableTargets_.end(),
                                   [&](const auto& registration) { return registration->action == action; });
    if (!known) {
        actionableTargets_.push_back(std::make_shared<ActionableTargets>(ActionableTargets{action, target}));
    }
}

bool BaseNSControl::sendAction(const std::string& action, QObject* target) {
    // A live target is final: if it lacks the method the result is false, with no search up the
    // chain.
    if (target) {
        return invokeAction(target, action, this);
    }
    // The search starts at the control itself, so its own method wins over a parent's.
    for (QObject* responder = this; responder; responder = responder->parent()) {
        if (invokeAction(responder, action, this)) {
            return true;
        }
    }
    return QCoreApplication::instance() && invokeAction(QCoreApplication::instance(), action, this);
}

bool BaseNSControl::event(QEvent* e) {
    // QWidget::event drops mouse events of disabled widgets, so the handlers are called directly
    // here.
    if (!isEnabled() && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease)) {
        auto* mouse = static_cast<QMouseEvent*>(e);
        if (e->type() == QEvent::MouseButtonPress) {
            mousePressEvent(mouse);
        } else {
            mouseReleaseEvent(mouse);
        }
        return true;
    }
    return platform::View::event(e);
}

void BaseNSControl::mousePressEvent(QMouseEvent*) { baseMouseDown(); }

void BaseNSControl::mouseReleaseEvent(QMouseEvent* event) { baseMouseUp(event->position()); }

void BaseNSControl::baseMouseDown() {
    isMouseDown_ = true;
    pressUnderway_ = true;
}

void BaseNSControl::baseMouseUp(const QPointF& position) {
    // Cleared before the checks, so a release outside also ends the press and a later stray
    // release does nothing.
    const bool pressed = std::exchange(pressUnderway_, false);
    if (!pressed || !isEnabled() || !QRectF(rect()).contains(position)) {
        return;
    }
    // Toggled first, so the actions already see the new state.
    setIsSelected(!isSelected());
    // Registrations added by an action run from the next click on.
    const auto registrations = actionableTargets_;
    for (const auto& registration : registrations) {
        sendAction(registration->action, registration->target.data());
    }
    emit clicked();
}

} // namespace ov
