#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace ov::platform::Desktop {

// Hands an http or https address to the user's browser through `xdg-open` (the setting
// "xdg_open" names another program; tests put a stand-in there). Other addresses are refused
// (false) without running anything. The program runs on a worker thread with an argument
// list, never through a shell; `done` (optional) receives on the main thread whether it
// succeeded.
bool openURL(const std::string& url, std::function<void(bool opened)> done = {});

// Shows a folder in the user's file manager through `xdg-open` (a file address of the folder).
// Anything that is not an existing folder is refused (false) without running anything.
bool openFolder(const std::filesystem::path& folder, std::function<void(bool opened)> done = {});

// Opens a new message in the user's mail client through `xdg-email` (setting "xdg_email"),
// with an argument list; `done` receives on the main thread whether a client took it.
void composeMail(const std::string& recipient, const std::string& subject, const std::string& body,
                 std::function<void(bool opened)> done);

// True for an address whose scheme is http or https (any case) and that has a host.
bool isWebAddress(const std::string& url);

} // namespace ov::platform::Desktop
