#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <optional>

class QSystemTrayIcon;

namespace ov::platform {

// The application's item in the desktop's status area: an icon in the system tray
// (QSystemTrayIcon) that reports left clicks and, where the tray tells it, its place on the
// screen. Trays that show items over D-Bus do not tell; callers then place their window near
// the pointer of the last click (or by the screen's corner when there was none).
class StatusItem final : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    void setImage(const QIcon& image);
    QIcon image() const;
    void setToolTip(const QString& text);
    // The item is shown in the tray (when there is one; it appears when a tray starts later).
    void show();

    // The icon's frame on the screen (global, Qt's coordinates), or none when the tray does not
    // tell (or there is no tray).
    std::optional<QRect> geometry() const;
    // Where the pointer was at the last click, or none.
    std::optional<QPoint> lastClickPosition() const { return lastClickPosition_; }

    static bool isTrayAvailable();

    // While followed, `geometryMayHaveChanged` says when the tray has embedded, resized or
    // exposed the icon (its window's own events, no polling).
    void setFollowed(bool followed);

signals:
    // A left click (each click of a double click counts).
    void clicked();
    // The icon's window was embedded, moved, resized or exposed: `geometry()` may answer anew.
    void geometryMayHaveChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSystemTrayIcon* trayIcon_;
    std::optional<QPoint> lastClickPosition_;
    bool followed_ = false;
};

} // namespace ov::platform
