#include "platform/ui/StatusItem.h"

#include <QCursor>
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

} // namespace ov::platform
