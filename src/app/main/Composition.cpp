#include "Composition.h"

#include "app/PlaceholderScreens.h"
#include "app/ShellServices.h"
#include "app/UploadStartup.h"
#include "app/WindowManager.h"
#include "app/signin/SigninRegistration.h"
#include "capture/RecordingManager.h"
#include "capture/StandardRecorders.h"
#include "library/HomeViewController.h"
#include "pickers/TPScriptsListView.h"
#include "recording_ui/RecordingOverlays.h"
#include "recording_ui/TeleprompterPanel.h"

namespace ov::Composition {

void registerScreens() {
    // The placeholders first; the sign-in screens and the home screen take their places.
    registerPlaceholderScreens();
    registerSigninScreens();
    registerHomeScreen();
    // The camera window's teleprompter chooses its script in the media pickers' script list.
    TeleprompterPanel::makeScriptList = [](QWidget* parent) { return new TPScriptsListView(parent); };
}

void connectServices() {
    // The hot keys, push messages, permissions and the updater connect here as they come.
}

std::shared_ptr<RecordingManager> makeRecordingManager() {
    RecordingManagerEnvironment environment;
    environment.recorders = standardRecorderFactory();
    WindowManager::shared().fillRecordingHooks(environment.ui);
    // The countdown, the area cropper and the window chooser; they live as long as the process.
    static auto* overlays = new RecordingOverlays();
    overlays->fillHooks(environment.ui);
    // The hot keys are looked up when used, so services connected later are reached too.
    environment.system.enableHotKeys = [](const std::vector<std::string>& names) {
        for (const auto& name : names) {
            ShellServices::call(ShellServices::shared().setShortcutEnabled, name, true);
        }
    };
    environment.system.disableShortcuts = [] { ShellServices::call(ShellServices::shared().disableShortcuts); };
    auto manager = UploadStartup::makeRecordingManager(std::move(environment));
    overlays->setManager(manager);
    return manager;
}

} // namespace ov::Composition
