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

// Runs the pending deletions (deleteLater) now: a window a test closed goes before the next
// test, rather than living on hidden and answering that test's notifications.
inline void runDeferredDeletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

} // namespace ov::test
