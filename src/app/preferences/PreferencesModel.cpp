/*
 * Backs the settings pane without any widgets: it takes a snapshot of three switch states at
 * construction, turns a switch change into an analytics event and an effect, picks the account
 * line and starts the sign-out. Effects go through a copied set of hooks, so a hook filled in on
 * the shared set later does not reach an existing model. An unset hook is skipped, except for
 * analytics, which falls back to the global tracker.
 */
#include "app/preferences/PreferencesModel.h"

#include "backend/Keychain.h"
#include "backend/UserManager.h"
#include "foundation/EventTracker.h"
#include "foundation/FlagDefaults.h"
#include "foundation/NotificationNames.h"

#include <QUrl>

namespace ov {

PreferencesHooks& PreferencesHooks::shared() {
    static PreferencesHooks hooks;
    return hooks;
}

SettingsPreferenceModel::SettingsPreferenceModel(PreferencesHooks hooks) : hooks_(std::move(hooks)) {
    const auto read = [](const std::function<bool()>& value) { return value && value(); };
    // The order must match `Row`, because `preferenceChanged` receives the position as its row. An
    // unset hook reads as off; launch at startup comes from the user defaults instead.
    settingsPreferences_ = {
        {"Show Dock Icon", read(hooks_.isDockIconShown)},
        {"Download updates in background", read(hooks_.automaticallyDownloadsUpdates)},
        {"Launch at startup", userDefaultsBool(Defaults::launchAtLogin.key, Defaults::launchAtLogin.defaultValue)},
    };
}

void SettingsPreferenceModel::track(std::string_view event) const {
    if (hooks_.track) {
        hooks_.track(event);
    } else {
        EventTracker::track(event);
    }
}

void SettingsPreferenceModel::preferenceChanged(bool on, int row) {
    switch (row) {
    case showDockIcon:
        track(on ? Events::showDockIconEnabled : Events::showDockIconDisabled);
        if (hooks_.setDockIconShown) hooks_.setDockIconShown(on);
        break;
    case downloadUpdates:
        track(on ? Events::downloadUpdatesEnabled : Events::downloadUpdatesDisabled);
        if (hooks_.setAutomaticallyDownloadsUpdates) hooks_.setAutomaticallyDownloadsUpdates(on);
        break;
    case launchAtStartup:
        track(on ? Events::launchAtStartupEnabled : Events::launchAtStartupDisabled);
        // Stored before the read below, so the helper is handed the value the defaults now hold
        // rather than `on` itself.
        setLaunchAtLoginDefault(on);
        if (hooks_.setLaunchAtLoginEnabled) {
            hooks_.setLaunchAtLoginEnabled(
                userDefaultsBool(Defaults::launchAtLogin.key, Defaults::launchAtLogin.defaultValue));
        }
        break;
    default:
        break;
    }
}

std::string SettingsPreferenceModel::emailText(const std::optional<std::string>& userEmail,
                                               const std::optional<std::string>& keychainEmail) {
    if (userEmail && !userEmail->empty()) return *userEmail;
    if (keychainEmail && !keychainEmail->empty()) return *keychainEmail;
    return noEmailText;
}

std::string SettingsPreferenceModel::currentEmailText() {
    const auto& user = UserManager::shared().currentUser();
    // A non-empty user e-mail returns here, so the keychain is read only when it is needed.
    if (user && user->email && !user->email->empty()) return *user->email;
    return emailText(std::nullopt, Keychain::email());
}

std::optional<std::string> SettingsPreferenceModel::avatarURL(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    // A bare "photo.png" has neither scheme nor host and gives nullopt, as does an ftp address. An
    // accepted text is returned unchanged, not in QUrl's normalised form.
    const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https" && url.scheme() != u"http")) {
        return std::nullopt;
    }
    return *text;
}

void SettingsPreferenceModel::logout(const std::function<void()>& closeWindow) {
    track(Events::logoutButtonClicked);
    if (closeWindow) closeWindow();
    post(NotificationName::showMainWindow, true);
    post(NotificationName::checkIfLogoutAllowed);
}

} // namespace ov
