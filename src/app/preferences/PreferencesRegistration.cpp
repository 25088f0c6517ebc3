/*
 * Connects the preferences screens to the running application: it fills the two shared hook sets
 * with calls into the activation policy, updater, login helper, device finder, recording manager
 * and preview sessions, then registers how the screens are built. The hooks look up their targets
 * when called, not when registered. Registration has to come before a Preferences window is built,
 * since that window copies its hooks on construction.
 */
#include "app/preferences/PreferencesRegistration.h"

#include "app/NSMainWindow.h"
#include "app/UpdaterController.h"
#include "app/WindowManager.h"
#include "app/preferences/AdvancedSettingsView.h"
#include "app/preferences/PreferenceWindow.h"
#include "capture/AudioPreviewSession.h"
#include "capture/CameraPreviewSession.h"
#include "capture/DeviceFinder.h"
#include "capture/RecordingManager.h"
#include "platform/system/LaunchAtLogin.h"
#include "platform/ui/ActivationPolicy.h"
#include "platform/ui/ViewRegistry.h"

#include <QVBoxLayout>

namespace ov {

// Wraps the advanced settings view with no margins and takes over its initial size, so a host that
// reads the size before the layout has run gets the view's own.
AdvancedSettingsController::AdvancedSettingsController(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AdvancedSettingsController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new AdvancedSettingsView(this);
    layout->addWidget(view);
    resize(view->size());
}

void registerPreferencesScreens() {
    auto& preferences = PreferencesHooks::shared();
    // Only the regular policy counts as shown; under any other policy the switch starts off.
    preferences.isDockIconShown = [] { return platform::activationPolicy() == platform::ActivationPolicy::regular; };
    preferences.setDockIconShown = [](bool shown) {
        platform::setActivationPolicy(shown ? platform::ActivationPolicy::regular
                                            : platform::ActivationPolicy::accessory);
    };
    preferences.automaticallyDownloadsUpdates = [] {
        return UpdaterController::shared().automaticallyDownloadsUpdates();
    };
    preferences.setAutomaticallyDownloadsUpdates = [](bool on) {
        UpdaterController::shared().setAutomaticallyDownloadsUpdates(on);
    };
    preferences.setLaunchAtLoginEnabled = [](bool enabled) { platform::LaunchAtLogin::setEnabled(enabled); };

    auto& advanced = AdvancedSettingsHooks::shared();
    advanced.cameras = &DeviceFinder::cameras;
    advanced.microphones = &DeviceFinder::microphones;
    advanced.defaultDevice = &platform::CaptureDevice::defaultDevice;
    advanced.videoDevice = []() -> std::optional<platform::CaptureDevice> {
        // The manager can be null, and the answer is then no device. The local keeps the result of
        // one lookup for both the test and the call.
        const auto manager = RecordingManager::shared();
        return manager ? manager->videoDevice() : std::nullopt;
    };
    advanced.audioDevice = []() -> std::optional<platform::CaptureDevice> {
        const auto manager = RecordingManager::shared();
        return manager ? manager->audioDevice() : std::nullopt;
    };
    advanced.chooseVideoDevice = [](const platform::CaptureDevice& device) {
        auto& preview = CameraPreviewSession::shared();
        // The device is assigned first because `configure()` takes no argument and would otherwise
        // run with the previous one. The preview is updated even when there is no recording
        // manager; only the manager's own choice is then skipped.
        preview.captureDevice = device;
        preview.configure();
        if (const auto manager = RecordingManager::shared()) manager->setVideoDevice(device);
    };
    advanced.chooseAudioDevice = [](const platform::CaptureDevice& device) {
        if (const auto manager = RecordingManager::shared()) manager->setAudioDevice(device);
        auto& preview = AudioPreviewSession::shared();
        preview.captureDevice = device;
        preview.configureInput();
    };

    // Each call builds a new window and ignores the argument passed in. The constructor's defaults
    // supply the shared hooks as they stand at that moment.
    WindowManager::shared().registerWindow(WindowRole::preference,
                                           [](const std::any&) -> QWidget* { return new PreferenceWindow; });
    platform::ViewRegistry::shared().registerFactory(NSMainWindow::advancedSettingsControllerType,
                                                     [] { return new AdvancedSettingsController; });
}

} // namespace ov
