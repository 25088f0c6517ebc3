#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace ov {

// The application's updater. It reads the update feed and offers a newer release's download
// page; it downloads and installs nothing itself. Its one setting, "download updates in
// background" (the user default "kAutomaticallyDownloadUpdates", on when never written), is
// whether it also looks in the background: at launch and every `checkInterval` after, telling
// the user only when a newer release exists. Switched off, only the settings menu's "Check for
// Updates" looks. Main thread.
class UpdaterController final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* automaticallyDownloadsKey = "kAutomaticallyDownloadUpdates";
    static constexpr std::chrono::hours checkInterval{24};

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

private:
    void applySetting();

    QTimer timer_;
    bool started_ = false;
};

} // namespace ov
