/*
 * Carries out the settings panel's commands and checks the update feed. handleMenuItem records an
 * item's event, then calls the hooks, which each menu copies when it is built; hooks put into
 * Hooks::shared() later don't reach an existing menu. The default update hook hands the feed
 * address to runUpdateCheck, which fetches it, has newestRelease pick a release and isNewerVersion
 * compare that with the running version, and reports in an alert.
 */
#include "app/signin/SettingsMenu.h"

#include "backend/SharableLinkBuilder.h"
#include "backend/UserManager.h"
#include "foundation/EventNames.h"
#include "foundation/EventTracker.h"
#include "foundation/NotificationNames.h"
#include "platform/AppSettings.h"
#include "platform/NotificationCenter.h"
#include "platform/http/HttpClient.h"
#include "platform/system/Desktop.h"
#include "platform/ui/Alert.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QXmlStreamReader>

#include <array>
#include <fstream>
#include <sstream>

#ifndef OV_APP_VERSION
#define OV_APP_VERSION "0.0.0"
#endif

namespace ov {

namespace {

struct ItemInfo {
    const char* title;
    const char* event;
};

// Indexed by the numeric value of SettingsItem, so the rows must keep the enum's order: signOut is
// 6 and finds "Sign Out". A new item needs a row here at the same position.
const std::array<ItemInfo, 8> items = {{
    {"Preferences", Events::preferencesClicked},
    {"About", Events::aboutOptionClicked},
    {"Help", Events::helpOptionClicked},
    {"Contact Support", Events::contactSupportClicked},
    {"Quick Start", Events::quickStartClicked},
    {"Check for Updates", Events::checkForUpdatesClicked},
    {"Sign Out", Events::signOutClicked},
    {"Quit", Events::quitClicked},
}};

// Strips every trailing slash, so that appending a path that starts with "/" gives exactly one:
// "host//" plus "/support/home" becomes "host/support/home".
std::string withoutTrailingSlash(std::string address) {
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address;
}

std::string trimmedControls(std::string text) {
    // Spaces count as controls here. The unsigned type matters: bytes of 0x80 and above, as in
    // UTF-8 text, would be negative as signed char and be trimmed as controls.
    auto isControl = [](unsigned char c) { return c < 0x20 || c == 0x7f || c == ' '; };
    while (!text.empty() && isControl(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isControl(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

} // namespace

// Built on first use and returned by reference, so the application fills the hooks in place. The
// initialisers are positional and must follow the order of the struct's fields; the first four,
// which open or hide windows, start empty.
SettingsMenu::Hooks& SettingsMenu::Hooks::shared() {
    static Hooks hooks{
        {},
        {},
        {},
        {},
        [](const std::string& url) { platform::Desktop::openURL(url); },
        [](const std::string& recipient, const std::string& subject, const std::string& body,
           std::function<void(bool)> done) {
            platform::Desktop::composeMail(recipient, subject, body, std::move(done));
        },
        [](const std::string& feedURL) {
            // `quiet` keeps its default of false, so a check asked for from the menu also reports
            // a failure or being up to date.
            runUpdateCheck(feedURL, [](const std::string& url) { platform::Desktop::openURL(url); });
        },
        [] { QCoreApplication::quit(); },
    };
    return hooks;
}

const char* SettingsMenu::title(SettingsItem item) { return items.at(static_cast<std::size_t>(item)).title; }
const char* SettingsMenu::event(SettingsItem item) { return items.at(static_cast<std::size_t>(item)).event; }

SettingsMenu::SettingsMenu(bool isFromSettings, Hooks hooks)
    : isFromSettings_(isFromSettings), hooks_(std::move(hooks)) {}

std::vector<SettingsItem> SettingsMenu::visibleItems() const {
    std::vector<SettingsItem> visible;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto item = static_cast<SettingsItem>(i);
        // With isFromSettings_ false these three drop out, leaving About, Help, Contact Support,
        // Check for Updates and Quit in table order.
        const bool signedInOnly =
            item == SettingsItem::preferences || item == SettingsItem::quickStart || item == SettingsItem::signOut;
        if (isFromSettings_ || !signedInOnly) visible.push_back(item);
    }
    return visible;
}

void SettingsMenu::handleMenuItem(SettingsItem item) {
    // Tracked before the action, so that Quit is recorded before its hook ends the application.
    EventTracker::track(event(item));
    // Calling an empty std::function throws, so a hook that was not filled is skipped.
    auto call = [](const std::function<void()>& hook) {
        if (hook) hook();
    };
    switch (item) {
    case SettingsItem::preferences:
        call(hooks_.showPreferences);
        call(hooks_.hideMainWindow);
        break;
    case SettingsItem::about:
        call(hooks_.showAbout);
        break;
    case SettingsItem::help:
        if (hooks_.openURL) hooks_.openURL(helpURL());
        call(hooks_.hideMainWindow);
        break;
    case SettingsItem::contactSupport:
        contactSupport();
        call(hooks_.hideMainWindow);
        break;
    case SettingsItem::quickStart:
        call(hooks_.hideMainWindow);
        call(hooks_.showOnboarding);
        break;
    case SettingsItem::checkForUpdates:
        // Without an acceptable feed address no check starts, but the main window is still hidden.
        if (auto feed = updateFeedURL(); feed && hooks_.checkForUpdates) hooks_.checkForUpdates(*feed);
        call(hooks_.hideMainWindow);
        break;
    case SettingsItem::signOut:
        // Nothing is signed out here; the observers of this notification take it from there.
        platform::NotificationCenter::defaultCenter().post(NotificationName::checkIfLogoutAllowed);
        break;
    case SettingsItem::quit:
        call(hooks_.quit);
        break;
    }
}

std::string SettingsMenu::supportMailSubject() const {
    return std::string(supportSubject) + (isFromSettings_ ? "" : " - Signin Page");
}

std::string SettingsMenu::supportMailBody(const std::string& userEmail, const std::string& appVersion,
                                          const std::string& systemVersion, const std::string& deviceModel) const {
    // The blank lines leave room for the user's own text above the technical details.
    std::string body = "\n\n\n\n\n\n\n" + std::string(42, '-') + "\n";
    // The sign-in screen's menu leaves this line out, so the address passed in is unused there.
    if (isFromSettings_) body += "Mail ID : " + userEmail + " \n";
    body += "App Version : " + appVersion + " \n";
    body += "macOS Version : " + systemVersion + " \n";
    body += "Device Model : " + deviceModel + " \n";
    return body;
}

void SettingsMenu::contactSupport() {
    const auto& user = UserManager::shared().currentUser();
    // Either the user or the user's e-mail may be absent; both cases give an empty string.
    const std::string email = user && user->email ? *user->email : std::string();
    std::string version = QCoreApplication::applicationVersion().toStdString();
    if (version.empty()) version = OV_APP_VERSION;
    const std::string body = supportMailBody(email, version, systemVersion(), deviceModel());
    // Captures a copy of the hook instead of `this`, because the mail hook may call back after the
    // menu is gone.
    auto openContactPage = [openURL = hooks_.openURL] {
        if (openURL) openURL(contactURL());
    };
    if (!hooks_.composeMail) {
        openContactPage();
        return;
    }
    // The contact page is the fallback when no mail client took the message; after a success it
    // stays closed.
    hooks_.composeMail(supportAddress(), supportMailSubject(), body, [openContactPage](bool opened) {
        if (!opened) openContactPage();
    });
}

std::string SettingsMenu::helpURL() {
    return withoutTrailingSlash(platform::AppSettings::value("help_center_host", "https://help.orbelvideo.com")) +
           "/support/home";
}

std::string SettingsMenu::contactURL() {
    return withoutTrailingSlash(ProductURLBuilder::webAppBase()) +
           "/contactus.html?utm_source=direct&utm_medium=ios_app&utm_campaign=profile_view";
}

std::optional<std::string> SettingsMenu::updateFeedURL() {
    const std::string address =
        withoutTrailingSlash(platform::AppSettings::value("update_feed_host", "https://updates.orbelvideo.com")) +
        "/apple/macOS/App+Update.xml";
    // rfind with position 0 can match only at the start, so this is a prefix test. A plain http
    // host in the settings therefore gives no feed.
    if (!platform::Desktop::isWebAddress(address) || address.rfind("https://", 0) != 0) return std::nullopt;
    return address;
}

std::string SettingsMenu::supportAddress() {
    return platform::AppSettings::value("support_email", "support@orbelvideo.com");
}

// Reads the model name that Linux exposes from the firmware; where that file doesn't exist the
// result is empty.
std::string SettingsMenu::deviceModel() {
    std::ifstream file("/sys/devices/virtual/dmi/id/product_name");
    std::stringstream text;
    text << file.rdbuf();
    // The text was read through the buffer, so the state of `file` still tells whether opening it
    // worked.
    return file ? trimmedControls(text.str()) : std::string();
}

std::string SettingsMenu::systemVersion() { return QSysInfo::prettyProductName().toStdString(); }

std::optional<std::string> aboutVersionText(const std::string& shortVersion, const std::string& build) {
    if (shortVersion.empty() || build.empty()) return std::nullopt;
    return "Version: " + shortVersion + ", (Build " + build + ")";
}

// Collects one release at a time between an item's start and end tags, so enclosure and link may
// come in either order. The order of the items doesn't matter either, except that the first of two
// equal versions is kept.
std::optional<Release> newestRelease(const std::string& feedXML) {
    QXmlStreamReader reader(QByteArray::fromStdString(feedXML));
    std::optional<Release> newest;
    Release current;
    bool inItem = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (reader.name() == u"item") {
                // Keeps the channel's own link, which stands outside the items, from being taken
                // for a download page.
                inItem = true;
                current = Release();
            } else if (inItem && reader.name() == u"enclosure") {
                const auto attributes = reader.attributes();
                // The outer loop gives shortVersionString priority whatever the attribute order:
                // with version="310" and shortVersionString="2.4.1" the result is "2.4.1". The
                // names are compared without their namespace prefix, and the empty check keeps the
                // first value found.
                for (const char* name : {"shortVersionString", "version"}) {
                    for (const auto& attribute : attributes) {
                        if (attribute.name() == QLatin1String(name) && current.version.empty()) {
                            current.version = attribute.value().toString().trimmed().toStdString();
                        }
                    }
                }
            } else if (inItem && reader.name() == u"link" && reader.prefix().isEmpty()) {
                // Reads on past the link's end tag. A child element inside the link is a reader
                // error, which makes the whole feed fail below.
                current.downloadPage = reader.readElementText().trimmed().toStdString();
            }
        } else if (reader.isEndElement() && reader.name() == u"item") {
            inItem = false;
            // An unsuitable page is dropped but the release stays; the update alert then has no
            // download button.
            if (!platform::Desktop::isWebAddress(current.downloadPage) ||
                current.downloadPage.rfind("https:", 0) != 0) {
                current.downloadPage.clear();
            }
            if (!current.version.empty() && (!newest || isNewerVersion(current.version, newest->version))) {
                newest = current;
            }
        }
    }
    // Malformed or truncated XML discards even the releases already read.
    if (reader.hasError()) return std::nullopt;
    return newest;
}

// Vectors compare element by element, so "2.10" gives {2, 10}, which is greater than {2, 9}. Equal
// versions are not newer.
bool isNewerVersion(const std::string& candidate, const std::string& running) {
    auto parts = [](const std::string& version) {
        std::vector<long> numbers;
        std::stringstream stream(version);
        std::string part;
        while (std::getline(stream, part, '.')) {
            // stol takes the leading digits, so "4b2" counts as 4; a part without digits or too
            // large for a long throws and counts as 0.
            try {
                numbers.push_back(std::stol(part));
            } catch (...) {
                numbers.push_back(0);
            }
        }
        return numbers;
    };
    auto a = parts(candidate);
    auto b = parts(running);
    const std::size_t count = std::max(a.size(), b.size());
    // Without the padding the longer vector would win a tie, and "2.4.0" would count as newer than
    // "2.4".
    a.resize(count, 0);
    b.resize(count, 0);
    return a > b;
}

void runUpdateCheck(const std::string& feedURL, std::function<void(const std::string&)> openURL, bool quiet) {
    if (feedURL.rfind("https://", 0) != 0) return;
    platform::HttpRequest request;
    request.url = feedURL;
    request.timeout = std::chrono::seconds(30);
    // The callback owns copies of openURL and quiet, so it doesn't depend on the caller's
    // variables.
    platform::HttpClient::shared().dataTask(std::move(request), [openURL, quiet](platform::HttpResult outcome) {
        std::string running = QCoreApplication::applicationVersion().toStdString();
        if (running.empty()) running = OV_APP_VERSION;
        platform::Alert alert;
        alert.style = platform::Alert::Style::informational;
        std::optional<Release> newest;
        // A transport error, a status of 400 or more or a missing body leaves `newest` empty, just
        // like a feed that can't be read or has no versioned item.
        if (!outcome.error && outcome.response && outcome.response->statusCode < 400 && outcome.data) {
            newest = newestRelease(*outcome.data);
        }
        if (quiet && (!newest || !isNewerVersion(newest->version, running))) return;
        if (!newest) {
            alert.messageText = QStringLiteral("Update Error!");
            alert.informativeText =
                QStringLiteral("An error occurred while checking for updates. Please try again later.");
            alert.runModal();
            return;
        }
        if (!isNewerVersion(newest->version, running)) {
            alert.messageText = QStringLiteral("You're up to date!");
            alert.informativeText = QStringLiteral("Orbel Video %1 is currently the newest version available.")
                                        .arg(QString::fromStdString(running));
            alert.runModal();
            return;
        }
        alert.messageText = QStringLiteral("A new version of Orbel Video is available!");
        alert.informativeText = QStringLiteral("Orbel Video %1 is now available; you have %2.")
                                    .arg(QString::fromStdString(newest->version), QString::fromStdString(running));
        const std::string page = newest->downloadPage;
        // Must be added before "Later", because the result is compared with firstButtonReturn.
        if (!page.empty()) alert.addButton(QStringLiteral("Open Download Page"));
        alert.addButton(QStringLiteral("Later"));
        // The alert runs inside this condition when there is a page, and in the branch below when
        // there is none, so it is shown once either way.
        if (!page.empty() && alert.runModal() == platform::Alert::firstButtonReturn && openURL) {
            openURL(page);
        } else if (page.empty()) {
            alert.runModal();
        }
    });
}

} // namespace ov
