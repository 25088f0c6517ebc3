#include "backend/SharableLinkBuilder.h"

#include "Tessakit/FoundationHelpers.h"
#include "backend/RequestEncoding.h"
#include "platform/AppSettings.h"

#include <QUrl>

namespace ov {

namespace {

bool isUnreserved(unsigned char c) { return Tessakit::isUrlQueryValueAllowed(static_cast<char>(c)); }

bool isQueryValueCharacter(unsigned char c) {
    static const std::string allowed = "!$'()*,;:@/?";
    return isUnreserved(c) || allowed.find(static_cast<char>(c)) != std::string::npos;
}

// The address without query and fragment, and its fragment; nothing when it is not a valid
// absolute address.
std::optional<std::pair<std::string, std::string>> splitAddress(const std::string& address) {
    QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return std::nullopt;
    }
    std::string base = address;
    std::string fragment;
    if (auto hash = base.find('#'); hash != std::string::npos) {
        fragment = base.substr(hash);
        base.erase(hash);
    }
    if (auto question = base.find('?'); question != std::string::npos) {
        base.erase(question);
    }
    return std::make_pair(base, fragment);
}

// Text safe in HTML text and in a quoted attribute value.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

ProductURLResult pageURL(const std::string& pagePath, const std::optional<User>& user, bool tcv) {
    auto query = ProductURLBuilder::signInQuery(user);
    if (!query) {
        return ProductURLError::invalidCredentials;
    }
    std::string base = ProductURLBuilder::webAppBase();
    while (!base.empty() && base.back() == '/') base.pop_back();
    auto parts = splitAddress(base + "/" + pagePath);
    if (!parts) {
        return ProductURLError::invalidURL;
    }
    std::string text = parts->first + "?" + *query + (tcv ? "&tcv=true" : "") + parts->second;
    return text;
}

} // namespace

namespace SharableLinkBuilder {

std::optional<std::string> shareURL(const std::optional<std::string>& address,
                                    const std::optional<std::string>& token) {
    if (!address || !token) {
        return std::nullopt;
    }
    auto parts = splitAddress(*address);
    if (!parts) {
        return std::nullopt;
    }
    return parts->first + "?custom_asset_token=" + ProductURLBuilder::encodeQueryValue(*token) + parts->second;
}

std::optional<CopyLink> copyLinkHTML(const std::optional<std::string>& thumbnailAddress,
                                     const std::optional<std::string>& pageAddress) {
    if (!thumbnailAddress || !pageAddress) {
        return std::nullopt;
    }
    const std::string& link = *pageAddress;
    // The addresses come from the back end: escaped, they cannot end an attribute or add markup.
    const std::string href = htmlEscaped(link);
    CopyLink result;
    result.html =
        "<div id=\"copyLinkWithThumbnailTarget\" aria-hidden=\"true\" tabindex=\"-1\" >\n    <a href=\"" + href +
        "\" target=\"_blank\" tabindex=\"-1\">\n        <img src=\"" + htmlEscaped(*thumbnailAddress) + "\" alt=\"" +
        href + "\" width=\"360\" height=\"200\">\n    </a>\n    <div style=\"padding-top: 7px;\">\n        <a href=\"" +
        href +
        "\" target=\"_blank\" tabindex=\"-1\" style=\"cursor: pointer;\">Watch Video</a>\n    </div>\n    "
        "<div><br></div>\n</div>";
    result.text = link + (link.find('?') != std::string::npos ? "&" : "?") + " Watch Video";
    return result;
}

} // namespace SharableLinkBuilder

namespace ProductURLBuilder {

std::string webAppBase() { return platform::AppSettings::value("web_app_host"); }

std::string percentEncodeUnreserved(const std::string& text) {
    return RequestEncoding::percentEncode(text, isUnreserved);
}

std::string encodeQueryValue(const std::string& text) {
    return RequestEncoding::percentEncode(text, isQueryValueCharacter);
}

std::optional<std::string> signInQuery(const std::optional<User>& user) {
    if (!user || !user->email || user->email->empty() || !user->authToken || user->authToken->empty()) {
        return std::nullopt;
    }
    return "email=" + encodeQueryValue(percentEncodeUnreserved(*user->email)) +
           "&authentication_token=" + encodeQueryValue(*user->authToken);
}

ProductURLResult productVideoURL(std::optional<std::int64_t> assetID, const std::optional<User>& user, bool tcv) {
    if (!assetID) {
        return ProductURLError::assetIDNotFound;
    }
    return pageURL("video/view/" + std::to_string(*assetID), user, tcv);
}

ProductURLResult productLibraryURL(const std::optional<User>& user) { return pageURL("video/library", user, false); }

} // namespace ProductURLBuilder

} // namespace ov
