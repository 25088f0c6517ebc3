#pragma once

#include <QWidget>

namespace ov {

// The base of the application's own windows (the main window, the preview and Preferences
// windows, the overlays): a top-level window shown on every workspace, that stays where it is
// when the user switches workspaces. Windows that float give themselves a level
// (`platform::setWindowLevel`).
class BaseWindow : public QWidget {
    Q_OBJECT
public:
    explicit BaseWindow(Qt::WindowFlags flags = {}, QWidget* parent = nullptr);
};

} // namespace ov
