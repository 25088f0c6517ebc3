#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

namespace platform {
class ImageView;
}

// What the Preferences window reaches outside itself. `shared()` holds the application's
// (the composition fills it); tests hand their own to the models.
struct PreferencesHooks {
    // The task-bar entry (the desktop's form of a dock icon): shown now, and showing or hiding it.
    std::function<bool()> isDockIconShown;
    std::function<void(bool)> setDockIconShown;
    // The updater's "download updates in background" setting, which the updater stores itself.
    std::function<bool()> automaticallyDownloadsUpdates;
    std::function<void(bool)> setAutomaticallyDownloadsUpdates;
    // The launch-at-login helper's enabled flag (the autostart entry).
    std::function<void(bool)> setLaunchAtLoginEnabled;
    // Loads the picture at an address into an image view (the application's image loader).
    std::function<void(const std::string& url, platform::ImageView* imageView)> loadImage;
    // Analytics; EventTracker::track when unset.
    std::function<void(std::string_view event)> track;

    static PreferencesHooks& shared();
};

// One switch row of the settings pane: its text and the switch's state when the pane was made.
struct SettingsPreference {
    std::string name;
    bool isSelected = false;
};

// The "Settings" tab without a window: the three switch rows, what a switch change does, the
// account line and the sign-out. The rows are read once, when the pane is made; a change does
// not rewrite them (the switches keep their own state). Main thread.
class SettingsPreferenceModel {
public:
    enum Row { showDockIcon = 0, downloadUpdates = 1, launchAtStartup = 2 };
    static constexpr const char* noEmailText = "No email found";

    explicit SettingsPreferenceModel(PreferencesHooks hooks = PreferencesHooks::shared());

    const std::vector<SettingsPreference>& settingsPreferences() const { return settingsPreferences_; }
    // A switch of row `row` moved to `on`: the row's event, then its effect. Other rows: nothing.
    void preferenceChanged(bool on, int row);

    // The account line: the signed-in user's e-mail, else the one the keychain holds, else
    // "No email found".
    static std::string emailText(const std::optional<std::string>& userEmail,
                                 const std::optional<std::string>& keychainEmail);
    // The signed-in user's and the keychain's e-mail, read now.
    static std::string currentEmailText();
    // The avatar's address when the text is a valid http(s) address.
    static std::optional<std::string> avatarURL(const std::optional<std::string>& text);

    // Sign-out: the event, `closeWindow`, then "show main window" (true) and "Check if logout
    // allowed"; the home screen decides whether signing out may go on.
    void logout(const std::function<void()>& closeWindow);

private:
    void track(std::string_view event) const;

    PreferencesHooks hooks_;
    std::vector<SettingsPreference> settingsPreferences_;
};

} // namespace ov
