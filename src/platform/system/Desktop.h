#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace ov::platform::Desktop {

// Hands an http or https address to the user's browser through `xdg-open` (the setting
// "xdg_open" names another program; tests put a stand-in there). Other addresses are refused
// (false) without running anything. The program is started from a worker thread with an
// argument list, never through a shell, in its own session, and left to run (with no browser
// running, xdg-open stays for the browser's whole life): only a failed start or an exit with an
// error within its first two seconds is a failure. `done` (optional) receives on the main thread
// whether it opened. When the opener is missing or fails, the user is told so, with the address
// to open themselves and a button that copies it (see `tellCouldNotOpen`).
bool openURL(const std::string& url, std::function<void(bool opened)> done = {});

// Shows a folder in the user's file manager through `xdg-open` (a file address of the folder).
// Anything that is not an existing folder is refused (false) without running anything. When
// the opener is missing or fails, the user is told where the folder is, with a button that
// copies its path.
bool openFolder(const std::filesystem::path& folder, std::function<void(bool opened)> done = {});

// Opens a new message in the user's mail client through `xdg-email` (setting "xdg_email"),
// with an argument list; `done` receives on the main thread whether a client took it (the
// caller offers another way when none did).
void composeMail(const std::string& recipient, const std::string& subject, const std::string& body,
                 std::function<void(bool opened)> done);

// True for an address whose scheme is http or https (any case) and that has a host.
bool isWebAddress(const std::string& url);

// What the desktop could not open, for the alert that says so.
struct OpenFailure {
    enum class Kind { webPage, folder };
    Kind kind = Kind::webPage;
    std::string address; // the web address, or the folder's path
};

// The alert's texts: the message, the explanation holding the address (the values of query
// items that carry a token are left out of what is shown) and the copy button's title.
struct OpenFailureTexts {
    std::string message;
    std::string informative;
    std::string copyButton;
};
OpenFailureTexts openFailureTexts(const OpenFailure& failure);

// Main thread: a modal alert saying the address could not be opened, showing it, with a button
// that copies the whole address to the clipboard and one that closes it.
void tellCouldNotOpen(const OpenFailure& failure);

// The address as it may be shown or logged: the values of query items whose names hold "token"
// are replaced by "…".
std::string addressForDisplay(const std::string& address);

} // namespace ov::platform::Desktop
