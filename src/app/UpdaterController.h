#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace ov {

// The application's updater. It reads the update feed and offers a newer release's download
// page; it downloads and installs nothing itself. Its one setting, "download updates in
// background" (the user default "kAutomaticallyDownloadUpdates", on when never written), is
// whether it also looks in the background: `launchCheckDelay` after the launch and every
// `checkInterval` after, telling the user only when a newer release exists (switched on later,
// it looks at once). Switched off, only the settings menu's "Check for Updates" looks. The
// launch's check waits because the first request loads the HTTP stack (libcurl and the TLS and
// other libraries it brings, some 7 MiB resident), which an application resting in the tray
// after a login would otherwise pay for at once. Main thread.
class UpdaterController final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* automaticallyDownloadsKey = "kAutomaticallyDownloadUpdates";
    static constexpr std::chrono::hours checkInterval{24};
    static constexpr std::chrono::minutes defaultLaunchCheckDelay{3};

    static UpdaterController& shared();
    explicit UpdaterController(QObject* parent = nullptr);

    bool automaticallyDownloadsUpdates() const;
    // Stores the setting and starts or stops the background checks at once.
    void setAutomaticallyDownloadsUpdates(bool on);
    // The launch: background checks start when the setting is on.
    void startAutomaticUpdateChecks();
    bool isCheckingInBackground() const { return timer_.isActive(); }

    // One background check (the feed read quietly); tests replace it.
    std::function<void()> backgroundCheck;
    // How long after the launch the first background check waits; tests shorten it.
    std::chrono::milliseconds launchCheckDelay = defaultLaunchCheckDelay;

private:
    // Starts or stops the background checks as the setting says; at the launch the first check
    // waits `launchCheckDelay`, otherwise it runs at once.
    void applySetting(bool atLaunch = false);
    void checkInBackground();

    QTimer timer_;
    QTimer launchCheck_;
    bool started_ = false;
};

} // namespace ov
