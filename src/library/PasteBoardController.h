#pragma once

#include <optional>
#include <string>

namespace ov {

// The one way a video's link goes on the clipboard: as HTML (a small block holding the link,
// for rich-text editors and mail) and as plain text, together.
namespace PasteBoardController {

// The link text: `shareURL` when given; else `url` followed by "&" when it already has a query,
// else by "?". Nothing without `url`.
std::optional<std::string> linkText(const std::optional<std::string>& url, const std::optional<std::string>& shareURL);

// The HTML block for a link. The link is escaped as HTML (attribute value and text), so no
// address can end the attribute or add markup; a pasting editor reads the same address back.
std::string linkHTML(const std::string& link);

// Puts the link on the clipboard in both forms, replacing what was there; nothing without `url`.
// Answers whether it wrote.
bool copyLinkWithThumbnail(const std::optional<std::string>& url, const std::optional<std::string>& shareURL);

} // namespace PasteBoardController

} // namespace ov
