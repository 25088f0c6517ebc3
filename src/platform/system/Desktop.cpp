#include "platform/system/Desktop.h"

#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/system/Process.h"

#include <QUrl>

#include <chrono>
#include <vector>

namespace ov::platform::Desktop {

namespace {

SerialQueue& launcherQueue() {
    static auto* queue = new SerialQueue("org.orbelvideo.desktopLauncher");
    return *queue;
}

// Runs the program named by `settingKey` (else `name` on PATH) off the main thread.
void launch(const std::string& name, const std::string& settingKey, std::vector<std::string> arguments,
            std::function<void(bool)> done) {
    launcherQueue().async([name, settingKey, arguments = std::move(arguments), done = std::move(done)] {
        auto program = Process::findExecutable(name, settingKey);
        bool opened = false;
        if (!program.path) {
            log(LogLevel::warning, "desktop", program.error);
        } else {
            ProcessOptions options;
            options.timeLimit = std::chrono::seconds(30);
            auto result = Process::run(*program.path, arguments, options);
            opened = result.succeeded();
            if (!opened) log(LogLevel::warning, "desktop", result.describeFailure(name));
        }
        if (done) MainQueue::async([done, opened] { done(opened); });
    });
}

} // namespace

bool isWebAddress(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == "http" || scheme == "https") && !parsed.host().isEmpty();
}

bool openURL(const std::string& url, std::function<void(bool)> done) {
    if (!isWebAddress(url)) {
        log(LogLevel::warning, "desktop", "not opening an address that is not a web page");
        return false;
    }
    launch("xdg-open", "xdg_open", {url}, std::move(done));
    return true;
}

bool openFolder(const std::filesystem::path& folder, std::function<void(bool)> done) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        log(LogLevel::warning, "desktop", "not opening a folder that does not exist");
        return false;
    }
    const auto address = QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString(QUrl::FullyEncoded);
    launch("xdg-open", "xdg_open", {address.toStdString()}, std::move(done));
    return true;
}

void composeMail(const std::string& recipient, const std::string& subject, const std::string& body,
                 std::function<void(bool)> done) {
    launch("xdg-email", "xdg_email", {"--subject", subject, "--body", body, recipient}, std::move(done));
}

} // namespace ov::platform::Desktop
