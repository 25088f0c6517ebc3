#include "Composition.h"

#include "app/AppDelegate.h"
#include "app/PermissionManager.h"
#include "app/PlaceholderScreens.h"
#include "app/PushNotificationManager.h"
#include "app/ShellServices.h"
#include "app/ShortcutsManager.h"
#include "app/UpdaterController.h"
#include "app/UploadStartup.h"
#include "app/WindowManager.h"
#include "app/onboarding/OnboardingRegistration.h"
#include "app/preferences/KeyboardShortcuts.h"
#include "app/preferences/PreferencesModel.h"
#include "app/preferences/PreferencesRegistration.h"
#include "app/signin/SettingsMenu.h"
#include "app/signin/SigninRegistration.h"
#include "backend/NotificationsRequestManager.h"
#include "backend/UserManager.h"
#include "capture/RecordingManager.h"
#include "capture/StandardRecorders.h"
#include "library/HomeViewController.h"
#include "library/ImageManager.h"
#include "library/NotificationsListViewController.h"
#include "library/PasteBoardController.h"
#include "library/PreviewViewController.h"
#include "pickers/MusicPickers.h"
#include "pickers/TPScriptsListView.h"
#include "pickers/TemplatePickers.h"
#include "platform/KeyboardShortcuts.h"
#include "platform/system/Desktop.h"
#include "platform/system/DesktopNotifications.h"
#include "platform/system/Sounds.h"
#include "platform/ui/Alert.h"
#include "recording_ui/MarkupWindows.h"
#include "recording_ui/RecordingOptionsScreen.h"
#include "recording_ui/RecordingOverlays.h"
#include "recording_ui/TeleprompterPanel.h"
#include "templates/VideoFlowsWindow.h"

#include <set>

namespace ov::Composition {

void registerScreens() {
    // The placeholders first; the sign-in screens and the home screen take their places, and the
    // home screen hosts the recording options.
    registerPlaceholderScreens();
    registerSigninScreens();
    registerOnboardingWindow();
    registerHomeScreen();
    registerNotificationsList();
    registerPreviewWindow();
    registerPreferencesScreens();
    RecordingOptionsScreen::registerScreen();
    registerMarkupWindows(WindowManager::shared());
    registerVideoFlowsScreens();
    registerTemplatePickers();
    // The camera window's teleprompter chooses its script in the media pickers' script list.
    TeleprompterPanel::makeScriptList = [](QWidget* parent) { return new TPScriptsListView(parent); };
    // The template flow's music: the track picker over the genre picker, the volume sheet.
    registerMusicPickers();
}

namespace {

NotificationsRequestManager& notificationsRequests() {
    static auto* manager = new NotificationsRequestManager;
    return *manager;
}

void showNotice(const std::string& title, const std::string& text) {
    platform::DesktopNotifications::shared().notify(title, text);
}

} // namespace

void connectServices() {
    auto& services = ShellServices::shared();

    // The updater's background checks; the Preferences window's avatar.
    services.startAutomaticUpdateChecks = [] { UpdaterController::shared().startAutomaticUpdateChecks(); };
    PreferencesHooks::shared().loadImage = [](const std::string& url, platform::ImageView* imageView) {
        ImageManager::shared().loadImage(url, imageView);
    };

    // Hot keys: the names exist from the start (the preferences list them); their actions come
    // with a signed-in user.
    auto& shortcuts = platform::KeyboardShortcuts::shared();
    ShortcutsManager::defineShortcuts(shortcuts);
    services.registerShortcuts = [&shortcuts] { ShortcutsManager::registerShortcuts(shortcuts); };
    services.setShortcutEnabled = [&shortcuts](const std::string& name, bool enabled) {
        ShortcutsManager::setShortcutEnabled(shortcuts, name, enabled);
    };
    services.disableShortcuts = [&shortcuts] { ShortcutsManager::disableShortcuts(shortcuts); };
    ShortcutLibrary::shared() = ShortcutLibrary::on(shortcuts);
    // A combination another application holds: said once per combination and run.
    shortcuts.onGrabFailure = [](const platform::KeyboardShortcutError& error) {
        static std::set<std::string> told;
        if (told.insert(error.combination.description()).second) showNotice("Shortcut not available", error.message);
    };

    // Permissions: this system's checks; a permission's "settings" say what the user can do.
    services.missingPermissions = [] { return PermissionManager::missingPermissions(); };
    PermissionManager::settingsPresenter() = [](PrivacyPermission permission, const std::string& advice) {
        platform::Alert alert;
        alert.style = platform::Alert::Style::informational;
        alert.messageText = QString::fromStdString(PermissionManager::displayText(permission));
        alert.informativeText = QString::fromStdString(advice.empty() ? "This permission is granted." : advice);
        alert.runModal();
    };

    // Notifications: desktop notifications over D-Bus; push messages have no service here.
    PushNotificationManager::Environment push;
    push.isLoggedIn = [] { return UserManager::shared().isLoggedIn(); };
    push.reportToken = [](const std::optional<std::string>& oldToken, const std::string& newToken) {
        notificationsRequests().updateTokenInfo(oldToken, newToken);
    };
    push.notificationsAvailable = [] { return platform::DesktopNotifications::shared().isAvailable(); };
    push.notify = showNotice;
    push.copyLink = [](const std::string& url, const std::optional<std::string>& shareURL) {
        PasteBoardController::copyLinkWithThumbnail(url, shareURL);
    };
    PushNotificationManager::shared().setEnvironment(std::move(push));
    services.registerForPushNotifications = [] { PushNotificationManager::shared().registerForNotifications(); };
    services.updatePushToken = [](const std::optional<std::string>& oldToken, const std::string& newToken) {
        notificationsRequests().updateTokenInfo(oldToken, newToken);
    };
}

void connectDelegate(AppDelegate& delegate) {
    SettingsMenu::Hooks::shared().quit = [&delegate] { delegate.terminate(); };
    PushNotificationManager::shared().setShowNotificationIcon([&delegate] {
        if (auto* item = delegate.statusBarItemManager()) {
            item->setIconState(StatusBarItemManager::IconState::notification);
        }
    });
}

std::shared_ptr<RecordingManager> makeRecordingManager() {
    RecordingManagerEnvironment environment;
    environment.recorders = standardRecorderFactory();
    WindowManager::shared().fillRecordingHooks(environment.ui);
    fillMarkupHooks(environment.ui);
    // The countdown, the area cropper and the window chooser; they live as long as the process.
    static auto* overlays = new RecordingOverlays();
    overlays->fillHooks(environment.ui);
    // The hot keys are looked up when used, so services connected later are reached too.
    environment.system.enableHotKeys = [](const std::vector<std::string>& names) {
        for (const auto& name : names) {
            ShellServices::call(ShellServices::shared().setShortcutEnabled, name, true);
        }
    };
    // The start and stop sounds; capture begins once the start sound has played.
    environment.system.playSound = SystemHooks::desktopSounds(platform::Sounds::shared());
    environment.system.openFolder = [](const std::filesystem::path& folder) { platform::Desktop::openFolder(folder); };
    environment.system.disableShortcuts = [] { ShellServices::call(ShellServices::shared().disableShortcuts); };
    environment.system.showRecordingCompletedNotification = [](const std::optional<std::string>& url,
                                                               const std::optional<std::string>& shareURL) {
        PushNotificationManager::shared().showRecordingCompletedNotification(url, shareURL);
    };
    environment.system.showRecoveredRecordingNotification = [](const std::optional<std::string>& url,
                                                               const std::optional<std::string>& shareURL,
                                                               const std::string& recording) {
        PushNotificationManager::shared().showRecoveredRecordingNotification(url, shareURL, recording);
    };
    environment.system.checkNotificationAuthorization = [](std::function<void(bool)> answer) {
        PushNotificationManager::shared().checkAuthorizationStatus(std::move(answer));
    };
    environment.system.showNotice = showNotice;
    auto manager = UploadStartup::makeRecordingManager(std::move(environment));
    overlays->setManager(manager);
    return manager;
}

} // namespace ov::Composition
