/*
 * Runs the background update check from two timers, a one-shot after launch and a repeating one,
 * both leading to the replaceable `backgroundCheck`. The stored user default decides whether they
 * run, and `applySetting` brings the timers into line with it after launch and after each change.
 */
#include "app/UpdaterController.h"

#include "app/signin/SettingsMenu.h"
#include "foundation/FlagDefaults.h"
#include "platform/UserDefaults.h"
#include "platform/system/Desktop.h"

namespace ov {

UpdaterController& UpdaterController::shared() {
    static auto* controller = new UpdaterController;
    return *controller;
}

UpdaterController::UpdaterController(QObject* parent) : QObject(parent) {
    timer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(checkInterval));
    connect(&timer_, &QTimer::timeout, this, &UpdaterController::checkInBackground);
    launchCheck_.setSingleShot(true);
    connect(&launchCheck_, &QTimer::timeout, this, &UpdaterController::checkInBackground);
    backgroundCheck = [] {
        if (auto feed = SettingsMenu::updateFeedURL()) {
            runUpdateCheck(
                *feed, [](const std::string& url) { platform::Desktop::openURL(url); }, true);
        }
    };
}

bool UpdaterController::automaticallyDownloadsUpdates() const {
    return userDefaultsBool(automaticallyDownloadsKey, true);
}

void UpdaterController::setAutomaticallyDownloadsUpdates(bool on) {
    // Stored before `applySetting`, which reads the value back from the defaults.
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(automaticallyDownloadsKey, on);
    defaults.synchronize();
    applySetting();
}

void UpdaterController::startAutomaticUpdateChecks() {
    started_ = true;
    applySetting(true);
}

void UpdaterController::checkInBackground() {
    if (backgroundCheck) backgroundCheck();
}

void UpdaterController::applySetting(bool atLaunch) {
    // Until `startAutomaticUpdateChecks` has run, a changed setting is stored but starts nothing.
    if (!started_) return;
    if (!automaticallyDownloadsUpdates()) {
        timer_.stop();
        // Switching off within the launch delay must cancel the pending first check too.
        launchCheck_.stop();
        return;
    }
    // Setting an already active option again neither restarts the 24 hours nor triggers another
    // check.
    if (!timer_.isActive()) {
        timer_.start();
        if (atLaunch) {
            launchCheck_.start(launchCheckDelay);
        } else {
            checkInBackground();
        }
    }
}

} // namespace ov
