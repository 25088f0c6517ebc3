/*
 * Picks the text for a video's link, wraps it in an HTML block and writes both forms to the
 * clipboard in one call, so a rich editor and a plain one paste the same address.
 */
#include "library/PasteBoardController.h"

#include "Tessakit/StringHelpers.h"
#include "platform/ui/Pasteboard.h"

namespace ov::PasteBoardController {

std::optional<std::string> linkText(const std::optional<std::string>& url, const std::optional<std::string>& shareURL) {
    // `url` is tested first, so a `shareURL` alone yields nothing; a caller with one finished link
    // passes it as both arguments.
    if (!url) return std::nullopt;
    if (shareURL) return *shareURL;
    return *url + (url->find('?') != std::string::npos ? "&" : "?");
}

std::string linkHTML(const std::string& link) {
    const std::string escaped = Tessakit::htmlEscaped(link);
    return "<div id=\"copyLinkWithThumbnailTarget\" aria-hidden=\"true\" tabindex=\"-1\" >\n"
           "    <div style=\"padding-top: 7px;\">\n"
           "        <a href=\"" +
           escaped + "\" target=\"_blank\" tabindex=\"-1\" style=\"cursor: pointer;\">" + escaped +
           "</a>\n"
           "    </div>\n"
           "    <div><br></div>\n"
           "</div>";
}

bool copyLinkWithThumbnail(const std::optional<std::string>& url, const std::optional<std::string>& shareURL) {
    const auto link = linkText(url, shareURL);
    if (!link) return false;
    platform::Pasteboard::setHTMLAndText(linkHTML(*link), *link);
    return true;
}

} // namespace ov::PasteBoardController
