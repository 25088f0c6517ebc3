#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// The items of the settings panel, in the panel's order.
enum class SettingsItem { preferences, about, help, contactSupport, quickStart, checkForUpdates, signOut, quit };

// What the settings panel does, without a window. The panel's host (the home screen or the
// sign-in screen) says which it is; the sign-in screen's menu has no Preferences, Quick Start
// nor Sign Out. Main thread.
class SettingsMenu {
public:
    struct Hooks {
        std::function<void()> showPreferences;
        std::function<void()> showAbout;
        std::function<void()> showOnboarding;
        std::function<void()> hideMainWindow;
        std::function<void(const std::string& url)> openURL;
        // Opens the mail client; `done(false)` when none took the message.
        std::function<void(const std::string& recipient, const std::string& subject, const std::string& body,
                           std::function<void(bool opened)> done)>
            composeMail;
        std::function<void(const std::string& feedURL)> checkForUpdates;
        std::function<void()> quit;

        // The desktop's browser and mail client, and the application's windows through the
        // notification names the shell answers (until the application fills them).
        static Hooks& shared();
    };

    static const char* title(SettingsItem item);
    static const char* event(SettingsItem item);
    static constexpr const char* supportSubject = "Feedback from Orbel Video Mac App";

    explicit SettingsMenu(bool isFromSettings, Hooks hooks = Hooks::shared());

    bool isFromSettings() const { return isFromSettings_; }
    std::vector<SettingsItem> visibleItems() const;
    void handleMenuItem(SettingsItem item);

    // The support message.
    std::string supportMailSubject() const;
    std::string supportMailBody(const std::string& userEmail, const std::string& appVersion,
                                const std::string& systemVersion, const std::string& deviceModel) const;

    // Settings: the help centre, the web application (contact page), the update feed, the
    // support address.
    static std::string helpURL();
    static std::string contactURL();
    static std::optional<std::string> updateFeedURL();
    static std::string supportAddress();
    // The machine's model as the firmware names it, "" when unknown.
    static std::string deviceModel();
    // The operating system's name and version ("Debian GNU/Linux 12 (bookworm)").
    static std::string systemVersion();

private:
    void contactSupport();

    bool isFromSettings_;
    Hooks hooks_;
};

// "Version: 2.4.1, (Build 310)", or nothing when either part is missing.
std::optional<std::string> aboutVersionText(const std::string& shortVersion, const std::string& build);

// The update check: reads the feed (an RSS list of releases, each with an enclosure carrying
// "sparkle:shortVersionString" or "sparkle:version" and a "link" to its download page), and
// says whether a newer release than the running one exists. It downloads and installs nothing.
struct Release {
    std::string version;
    std::string downloadPage; // an https address, or empty
};
std::optional<Release> newestRelease(const std::string& feedXML);
// Compares dotted versions number by number ("2.10" is newer than "2.9"; missing parts are 0).
bool isNewerVersion(const std::string& candidate, const std::string& running);

// Reads the feed (https only) and tells the user: up to date, a newer version (with a button
// that opens its download page through `openURL`), or that the check failed. A `quiet` check (the
// updater's background one) speaks only of a newer version.
void runUpdateCheck(const std::string& feedURL, std::function<void(const std::string& url)> openURL,
                    bool quiet = false);

} // namespace ov
