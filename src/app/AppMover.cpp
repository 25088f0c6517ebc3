/*
 * Moves the running bundle into an applications folder and starts it again from there. The
 * decision runs straight down moveIfNecessary: leave if already installed, choose a folder, ask
 * the user, replace any older copy, delete the source, relaunch. Prompts, permission checks,
 * copying and process control go through the functions of an Environment, while file-system
 * queries and the deletion of the source are done directly. The source is deleted only after the
 * copy or the administrator install has succeeded, so the early returns leave it in place.
 */
#include "app/AppMover.h"

#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/Alert.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace fs = std::filesystem;

namespace ov {

namespace {

// `path` is `folder` or lies below it, by whole components and with links resolved.
bool isWithin(const fs::path& path, const fs::path& folder) {
    // The relative path is "." for the folder itself, starts with ".." outside it and is empty
    // when no relation exists. For "/opt", "/opt/app" gives "app" and is inside, while
    // "/optional/app" gives "../optional/app" and is not, although the text "/opt" is a prefix of
    // both.
    std::error_code error;
    const fs::path relative = fs::weakly_canonical(path, error).lexically_relative(fs::weakly_canonical(folder, error));
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

AppMover::Environment AppMover::Environment::standard() {
    namespace bundle = platform::AppBundle;
    Environment environment;
    environment.bundle = bundle::mainBundle();
    environment.executable = bundle::runningExecutable();
    environment.applicationFolders = bundle::applicationDirectories();
    environment.systemFolders = {"/usr"};
    // An empty HOME is skipped like an unset one: it would give the relative path ".local", which
    // names no fixed folder.
    if (const char* home = std::getenv("HOME"); home && *home)
        environment.systemFolders.push_back(fs::path(home) / ".local");
    environment.applicationName = QGuiApplication::applicationDisplayName().toStdString();
    environment.activate = &bundle::activate;
    environment.ask = [](const AppMoverQuestion& question) {
        platform::Alert alert;
        alert.messageText = QString::fromStdString(question.messageText);
        alert.informativeText = QString::fromStdString(question.informativeText);
        for (const std::string& button : question.buttons) alert.addButton(QString::fromStdString(button));
        return alert.runModal();
    };
    // access() also fails for a path that does not exist, so the caller must check existence
    // before it reads false as "needs an administrator".
    environment.isWritable = [](const fs::path& path) { return ::access(path.c_str(), W_OK) == 0; };
    environment.isRunning = &bundle::isRunning;
    environment.open = [](const fs::path& executable) { bundle::launchDetached(executable); };
    environment.moveToTrash = &bundle::moveToTrash;
    environment.copy = &bundle::copy;
    environment.authorizedInstall = &bundle::authorizedInstall;
    environment.relaunch = [](const fs::path& path) {
        // QCoreApplication::exit does nothing before the event loop runs, so the exit is queued on
        // the main thread instead of being called here.
        AppMover::relaunch(path, [] { platform::MainQueue::async([] { QCoreApplication::exit(0); }); });
    };
    // The application's own terminate request: the signal its shell answers by stopping a
    // recording and saving before it ends.
    environment.terminate = [] { ::kill(::getpid(), SIGTERM); };
    return environment;
}

AppMoverQuestion AppMover::question(const std::string& applicationName, bool needsAdministrator) {
    std::string informative = (applicationName.empty() ? std::string("The App") : applicationName) +
                              " needs to move to your Applications folder in order to work properly.";
    if (needsAdministrator) {
        informative += " You need to authenticate with your administrator password to complete this step.";
    }
    // The order of the buttons matters: moveIfNecessary takes the first one as consent and every
    // other answer as a refusal.
    return {.messageText = "Move to Applications folder",
            .informativeText = informative,
            .buttons = {"Move to Applications Folder", "Do Not Move"}};
}

bool AppMover::hasNonEmptyPath(const fs::path& path) {
    // White space alone counts as empty. The bytes are taken as unsigned char because std::isspace
    // is undefined for negative values, which the bytes of a non-ASCII name can be.
    const std::string text = path.string();
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return !std::isspace(c); });
}

bool AppMover::isInApplicationsFolder(const fs::path& bundle, const Environment& environment) {
    for (const auto* folders : {&environment.applicationFolders, &environment.systemFolders}) {
        for (const fs::path& folder : *folders) {
            if (isWithin(bundle, folder)) return true;
        }
    }
    // Compares whole components of the path as given, with case: "/data/Applications/x" matches,
    // "/data/My Applications/x" does not.
    return std::any_of(bundle.begin(), bundle.end(), [](const fs::path& piece) { return piece == "Applications"; });
}

std::optional<fs::path> AppMover::preferredInstallLocation(const std::vector<fs::path>& applicationFolders) {
    std::vector<std::pair<fs::path, std::size_t>> folders;
    for (const fs::path& folder : applicationFolders) {
        std::error_code error;
        const fs::path resolved = fs::canonical(folder, error);
        // canonical() fails for a folder that does not exist, which drops it from the candidates;
        // so does a path that is not a directory.
        if (error || !fs::is_directory(resolved, error)) continue;
        std::size_t entries = 0;
        for (fs::directory_iterator it(resolved, error), end; !error && it != end; it.increment(error)) ++entries;
        // A folder that cannot be listed to its end counts as 0 entries but stays a candidate, so
        // a folder with a higher count goes before it.
        folders.emplace_back(resolved, error ? 0 : entries);
    }
    if (folders.empty()) return std::nullopt;
    // The sort is stable and the last element is taken, which settles ties: counts of 3, 7 and 7
    // choose the third folder.
    std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return folders.back().first;
}

// The start is arranged first, tied to this process's id, and the exit is asked for only when that
// worked. A failure therefore leaves the user with a running application instead of none.
void AppMover::relaunch(const fs::path& path, const std::function<void()>& exit) {
    // There is no quarantine attribute on Linux: a downloaded program carries no mark that
    // would have to be cleared before it may start.
    if (!platform::AppBundle::startAfterExit(::getpid(), path)) {
        platform::log(platform::LogLevel::warning, "app mover", "cannot start the moved copy; staying here");
        return;
    }
    exit();
}

void AppMover::moveIfNecessary() { moveIfNecessary(Environment::standard()); }

void AppMover::moveIfNecessary(const Environment& environment) {
    const fs::path& source = environment.bundle;
    if (source.empty() || isInApplicationsFolder(source, environment)) return;
    const std::optional<fs::path> folder = preferredInstallLocation(environment.applicationFolders);
    // No applications folder is created here; without an existing one the user is not even asked.
    if (!folder) return;
    const fs::path destination = *folder / source.filename();

    std::error_code error;
    // symlink_status does not follow links, so a dangling link at the destination also counts as
    // existing and is handled as something to replace.
    const bool destinationExists = fs::exists(fs::symlink_status(destination, error));
    const bool needsAdministrator =
        (destinationExists && !environment.isWritable(destination)) || !environment.isWritable(*folder);
    // The program to start in the copy, named while this one still lies where it was started
    // (once the source is deleted, nothing on disk tells the layout any more).
    const fs::path destinationExecutable =
        platform::AppBundle::executableIn(destination, source, environment.executable);

    // This is the one function of the environment that may be left empty; the others are called
    // unchecked, and an empty std::function throws.
    if (environment.activate) environment.activate();
    if (environment.ask(question(environment.applicationName, needsAdministrator)) !=
        platform::Alert::firstButtonReturn) {
        return;
    }

    if (needsAdministrator) {
        // Nothing but a bundle of the same name is replaced with administrator rights.
        if (destination.filename() != source.filename() || !hasNonEmptyPath(destination) || !hasNonEmptyPath(source)) {
            environment.terminate();
            return;
        }
        const auto result = environment.authorizedInstall(destination, source);
        if (result.cancelled) {
            // A cancelled authentication starts over with the question, where the user can
            // decline; folders and permissions are looked at afresh.
            moveIfNecessary(environment);
            return;
        }
        if (!result.succeeded) {
            // A failed administrator install ends the application, whereas a failed trash or copy
            // step below just returns and lets it run on.
            environment.terminate();
            return;
        }
    } else {
        if (destinationExists) {
            // An installed copy that is running is never replaced: it is opened instead, and this
            // process goes on with its source untouched.
            if (environment.isRunning(destination)) {
                environment.open(destinationExecutable);
                return;
            }
            // The old copy must be out of the way before copying; if it cannot be moved to the
            // trash, nothing has changed yet and the move stops.
            if (!environment.moveToTrash(destination)) return;
        }
        if (!environment.copy(source, destination)) return;
    }

    // The error_code overload keeps a failed deletion from throwing, so the relaunch below is
    // still reached.
    fs::remove_all(source, error); // a copy left behind does no harm
    environment.relaunch(destinationExecutable);
}

} // namespace ov
