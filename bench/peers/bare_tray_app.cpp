// The peer of the idle-application benchmark: a bare Qt tray application (an icon in the tray,
// nothing else), built with Qt Widgets alone. It says "started" on standard error where the
// application does, just before its event loop runs.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap picture(22, 22);
    picture.fill(Qt::darkGray);
    QSystemTrayIcon icon{QIcon(picture)};
    icon.setToolTip("bare tray application");
    icon.show();
    std::fprintf(stderr, "bare-tray-app: started\n");
    return QApplication::exec();
}
