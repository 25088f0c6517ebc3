#include "platform/ui/StatusItem.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QSystemTrayIcon>

namespace ov::platform {

StatusItem::StatusItem(QObject* parent) : QObject(parent), trayIcon_(new QSystemTrayIcon(this)) {
    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) {
            return;
        }
        lastClickPosition_ = QCursor::pos();
        emit clicked();
    });
}

StatusItem::~StatusItem() = default;

void StatusItem::setImage(const QIcon& image) { trayIcon_->setIcon(image); }

QIcon StatusItem::image() const { return trayIcon_->icon(); }

void StatusItem::setToolTip(const QString& text) { trayIcon_->setToolTip(text); }

void StatusItem::show() { trayIcon_->show(); }

std::optional<QRect> StatusItem::geometry() const {
    const QRect frame = trayIcon_->geometry();
    if (!trayIcon_->isVisible() || frame.isEmpty()) {
        return std::nullopt;
    }
    return frame;
}

bool StatusItem::isTrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void StatusItem::setFollowed(bool followed) {
    if (followed == followed_ || !qApp) {
        return;
    }
    followed_ = followed;
    // The icon's window is Qt's own (made when a tray takes the icon, maybe later than now), so
    // its events are read where the application's events pass, while followed only.
    if (followed) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

bool StatusItem::eventFilter(QObject* watched, QEvent* event) {
    // Qt's icon window (a widget "QSystemTrayIconSys" in a window "QSystemTrayIconSysWindow")
    // is resized and exposed when a tray embeds it.
    const auto type = event->type();
    if ((type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Expose) &&
        watched->objectName().startsWith(QLatin1String("QSystemTrayIconSys"))) {
        emit geometryMayHaveChanged();
    }
    return false;
}

} // namespace ov::platform
