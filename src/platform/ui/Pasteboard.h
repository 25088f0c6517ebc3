#pragma once

#include <optional>
#include <string>

namespace ov::platform {

// The desktop's clipboard (the CLIPBOARD selection on X11). Main thread.
namespace Pasteboard {

// Replaces everything on the clipboard with one item in two forms: HTML ("text/html") and plain
// text; a pasting program takes the form it understands.
void setHTMLAndText(const std::string& html, const std::string& text);

// Replaces everything on the clipboard with plain text.
void setText(const std::string& text);

// What the clipboard holds in this process's view (tests and diagnostics).
std::optional<std::string> html();
std::optional<std::string> text();

} // namespace Pasteboard

} // namespace ov::platform
