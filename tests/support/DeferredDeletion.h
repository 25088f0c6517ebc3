#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace ov::test {

// Whether an object that deletes itself later (deleteLater) is gone; runs the pending deletions
// first, which the event loop of `waitUntil` does not.
template <typename T> bool isDeleted(const QPointer<T>& object) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return object.isNull();
}

} // namespace ov::test
