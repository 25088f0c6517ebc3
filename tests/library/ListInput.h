#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace ov::test {

// A left click in the middle of `widget`, as the window system delivers it.
inline void click(QWidget& widget) {
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
}

// Scrolls to the end of the list, then turns the wheel down three notches: the pull past the
// end that asks a paged list for its next page.
inline void pullPastTheEnd(QScrollArea& scrollView) {
    scrollView.verticalScrollBar()->setValue(scrollView.verticalScrollBar()->maximum());
    QWidget* viewport = scrollView.viewport();
    for (int i = 0; i < 3; ++i) {
        const QPointF at(100, 100);
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    }
}

} // namespace ov::test
