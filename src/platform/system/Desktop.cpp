/*
 * Hands web addresses, folders and mail drafts to the desktop's own openers. openURL, openFolder
 * and composeMail shape their input and pass it to launch, which runs the program on a queue of
 * its own and reports back on the main queue. The bool the first two return only says that the
 * request was accepted; whether the opener succeeded comes later through done. When a launch for a
 * page or folder fails, the user gets an alert with the address to copy.
 */
#include "platform/system/Desktop.h"

#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/system/Process.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Pasteboard.h"

#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <optional>
#include <vector>

namespace ov::platform::Desktop {

namespace {

// Created on first use and never deleted, so no destructor runs for it while the process exits.
SerialQueue& launcherQueue() {
    static auto* queue = new SerialQueue("org.orbelvideo.desktopLauncher");
    return *queue;
}

// `text` with every occurrence of `address` cut before its query (a log line never holds one).
std::string withoutQueries(std::string text, const std::string& address) {
    // The cut is at the first ? or #: with the address p?x=1, "cannot open p?x=1" becomes "cannot
    // open p".
    const auto query = address.find_first_of("?#");
    if (query == std::string::npos || address.empty()) return text;
    const std::string bare = address.substr(0, query);
    for (auto at = text.find(address); at != std::string::npos; at = text.find(address, at + bare.size())) {
        text.replace(at, address.size(), bare);
    }
    return text;
}

// How long an opener is watched for an error it reports at once.
constexpr std::chrono::milliseconds openerSettlingTime{2000};

// Runs the program named by `settingKey` (else `name` on PATH) off the main thread. When it is
// missing or fails and `failure` is given, the user is told on the main thread.
void launch(const std::string& name, const std::string& settingKey, std::vector<std::string> arguments,
            std::function<void(bool)> done, std::optional<OpenFailure> failure = std::nullopt) {
    // Everything is captured by value, as the caller's strings may be gone when the queue gets to
    // it.
    launcherQueue().async(
        [name, settingKey, arguments = std::move(arguments), done = std::move(done), failure = std::move(failure)] {
            auto program = Process::findExecutable(name, settingKey);
            bool opened = false;
            if (!program.path) {
                log(LogLevel::warning, "desktop", program.error);
            } else {
                // An opener may stay in the foreground for the browser's whole life: it is left
                // to run, and only an error it reports at once counts.
                auto result = Process::startDetached(*program.path, arguments, openerSettlingTime);
                opened = result.succeeded();
                if (!opened) {
                    std::string reason = result.describeFailure(name);
                    for (const auto& argument : arguments) reason = withoutQueries(std::move(reason), argument);
                    log(LogLevel::warning, "desktop", reason);
                }
            }
            // The alert returns before done is called, and done gets false for a missing program
            // as well as for a failed one.
            MainQueue::async([done, opened, failure] {
                if (!opened && failure) tellCouldNotOpen(*failure);
                if (done) done(opened);
            });
        });
}

} // namespace

// Hides the value of each query item whose key contains "token" in any case: Token=abc&x=1 is
// shown as Token=…&x=1. An address with nothing to hide is returned exactly as given, not as QUrl
// would write it again.
std::string addressForDisplay(const std::string& address) {
    QUrl url(QString::fromStdString(address));
    if (!url.isValid() || !url.hasQuery()) return address;
    QUrlQuery query(url);
    auto items = query.queryItems(QUrl::FullyEncoded);
    bool masked = false;
    for (auto& [key, value] : items) {
        if (key.contains(QStringLiteral("token"), Qt::CaseInsensitive)) {
            value = QStringLiteral("…");
            masked = true;
        }
    }
    if (!masked) return address;
    query.setQueryItems(items);
    url.setQuery(query);
    return url.toString().toStdString();
}

OpenFailureTexts openFailureTexts(const OpenFailure& failure) {
    if (failure.kind == OpenFailure::Kind::folder) {
        return {"The folder could not be opened",
                "No file manager could be started on this desktop. The folder is here:\n\n" + failure.address,
                "Copy Path"};
    }
    return {"Your web browser could not be opened",
            "No web browser could be started on this desktop. Open this address in your browser:\n\n" +
                addressForDisplay(failure.address),
            "Copy Address"};
}

void tellCouldNotOpen(const OpenFailure& failure) {
    const auto texts = openFailureTexts(failure);
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.messageText = QString::fromStdString(texts.message);
    alert.informativeText = QString::fromStdString(texts.informative);
    alert.addButton(QString::fromStdString(texts.copyButton));
    alert.addButton(QStringLiteral("OK"));
    // Buttons count from 0, so Escape means OK and copies nothing.
    alert.escapeButtonIndex = 1;
    // The copy is the full address, not the masked one shown, so that it still works when pasted.
    if (alert.runModal() == Alert::firstButtonReturn) Pasteboard::setText(failure.address);
}

bool isWebAddress(const std::string& url) {
    // Strict parsing rejects malformed input that QUrl's default mode would repair. Requiring a
    // host also turns away an address with only a scheme and a path.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == "http" || scheme == "https") && !parsed.host().isEmpty();
}

bool openURL(const std::string& url, std::function<void(bool)> done) {
    // A refusal is told by the return value alone: done is not called and no alert appears.
    if (!isWebAddress(url)) {
        log(LogLevel::warning, "desktop", "not opening an address that is not a web page");
        return false;
    }
    launch("xdg-open", "xdg_open", {url}, std::move(done), OpenFailure{OpenFailure::Kind::webPage, url});
    return true;
}

bool openFolder(const std::filesystem::path& folder, std::function<void(bool)> done) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        log(LogLevel::warning, "desktop", "not opening a folder that does not exist");
        return false;
    }
    // The opener gets a file URL, in which a space becomes %20, while the alert keeps the plain
    // path for the user to copy.
    const auto address = QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString(QUrl::FullyEncoded);
    launch("xdg-open", "xdg_open", {address.toStdString()}, std::move(done),
           OpenFailure{OpenFailure::Kind::folder, folder.string()});
    return true;
}

void composeMail(const std::string& recipient, const std::string& subject, const std::string& body,
                 std::function<void(bool)> done) {
    // No failure is passed, so no alert appears and done alone tells the caller. Each text is an
    // argument of its own and needs no quoting.
    launch("xdg-email", "xdg_email", {"--subject", subject, "--body", body, recipient}, std::move(done));
}

} // namespace ov::platform::Desktop
