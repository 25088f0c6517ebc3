#pragma once

#include <QWidget>

namespace ov {

// Hosts the advanced settings as the main window's "AdvancedSettingsController" content.
class AdvancedSettingsController final : public QWidget {
    Q_OBJECT
public:
    explicit AdvancedSettingsController(QWidget* parent = nullptr);
};

// Registers the Preferences window's factory and the advanced settings screen, and fills the
// hooks of both with the application's services (task-bar entry, updater, launch at login,
// devices, recording manager, previews). Called by the composition at start-up.
void registerPreferencesScreens();

} // namespace ov
