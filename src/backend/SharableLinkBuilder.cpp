/*
 * Builds share links, web application page addresses and a copyable link snippet. Where a query is
 * replaced or extended, splitAddress cuts the address into base, query and fragment, and the
 * caller rejoins them with the fragment last. Names and values pass through
 * RequestEncoding::percentEncode with one of two keep rules, a strict one for the e-mail and a
 * wider one for other items. Absent or unparsable input ends in an empty optional or a
 * ProductURLError, not in a partial address.
 */
#include "backend/SharableLinkBuilder.h"

#include "Tessakit/FoundationHelpers.h"
#include "Tessakit/StringHelpers.h"
#include "backend/NetworkRequestManager.h"
#include "backend/RequestEncoding.h"
#include "platform/AppSettings.h"

#include <QUrl>

namespace ov {

namespace {

bool isUnreserved(unsigned char c) { return Tessakit::isUrlQueryValueAllowed(static_cast<char>(c)); }

bool isQueryValueCharacter(unsigned char c) {
    // "&", "=" and "#" are left out because they would end a value or the query, and "+" because
    // form decoders read it as a space. So "a&b/c" becomes "a%26b/c".
    static const std::string allowed = "!$'()*,;:@/?";
    return isUnreserved(c) || allowed.find(static_cast<char>(c)) != std::string::npos;
}

// An address split at its query and fragment.
struct AddressParts {
    std::string base;     // without query and fragment
    std::string query;    // without "?"; empty when there is none
    std::string fragment; // with "#"; empty when there is none
};

// Nothing when the text does not parse as an address (or, with `absolute`, has no scheme).
std::optional<AddressParts> splitAddress(const std::string& address, bool absolute = true) {
    // QUrl only judges the text here. Strict mode refuses malformed input that the tolerant mode
    // would repair.
    QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || (absolute && url.scheme().isEmpty())) {
        return std::nullopt;
    }
    // The parts are cut from the caller's own text and not from the QUrl, so escapes already in
    // the address stay as they were.
    AddressParts parts{address, {}, {}};
    // "#" has to be handled first, as a fragment may itself contain "?": "p?x#b?c" splits into
    // "p", "x" and "#b?c".
    if (auto hash = parts.base.find('#'); hash != std::string::npos) {
        parts.fragment = parts.base.substr(hash);
        parts.base.erase(hash);
    }
    if (auto question = parts.base.find('?'); question != std::string::npos) {
        parts.query = parts.base.substr(question + 1);
        parts.base.erase(question);
    }
    return parts;
}

// The e-mail is checked before the address, so a user without one gets invalidCredentials even
// when the base is unusable too.
ProductURLResult pageURL(const std::string& pagePath, const std::optional<User>& user, bool tcv) {
    auto query = ProductURLBuilder::emailQuery(user);
    if (!query) {
        return ProductURLError::invalidCredentials;
    }
    // Trailing slashes are removed so that exactly one stands before the page path. An empty base
    // leaves "/video/library", which has no scheme and ends as invalidURL.
    std::string base = ProductURLBuilder::webAppBase();
    while (!base.empty() && base.back() == '/') base.pop_back();
    auto parts = splitAddress(base + "/" + pagePath);
    if (!parts) {
        return ProductURLError::invalidURL;
    }
    std::string text = parts->base + "?" + *query + (tcv ? "&tcv=true" : "") + parts->fragment;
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
    return parts->base + "?custom_asset_token=" + ProductURLBuilder::encodeQueryValue(*token) + parts->fragment;
}

std::optional<std::string> appendingQueryItems(const std::string& address, const std::vector<QueryItem>& items) {
    // Relative addresses are accepted here, unlike in shareURL, so "/p" works without a scheme.
    auto parts = splitAddress(address, false);
    if (!parts) {
        return std::nullopt;
    }
    std::string query = parts->query;
    for (const auto& item : items) {
        // The existing query counts as the first item: "/p?a=1#f" with b = "c d" and a bare e
        // gives "/p?a=1&b=c%20d&e#f".
        if (!query.empty()) query += "&";
        query += ProductURLBuilder::encodeQueryValue(item.name);
        // An empty value still writes "name=", and only an absent one leaves the "=" out.
        if (item.value) {
            query += '=';
            query += ProductURLBuilder::encodeQueryValue(*item.value);
        }
    }
    std::string result = parts->base;
    if (!query.empty()) {
        result += '?';
        result += query;
    }
    return result + parts->fragment;
}

std::optional<CopyLink> copyLinkHTML(const std::optional<std::string>& thumbnailAddress,
                                     const std::optional<std::string>& pageAddress) {
    if (!thumbnailAddress || !pageAddress) {
        return std::nullopt;
    }
    // Escaped once and reused for both links and the image's alt text.
    const std::string link = Tessakit::htmlEscaped(*pageAddress);
    CopyLink result;
    result.html =
        "<div id=\"copyLinkWithThumbnailTarget\" aria-hidden=\"true\" tabindex=\"-1\" >\n    <a href=\"" + link +
        "\" target=\"_blank\" tabindex=\"-1\">\n        <img src=\"" + Tessakit::htmlEscaped(*thumbnailAddress) +
        "\" alt=\"" + link +
        "\" width=\"360\" height=\"200\">\n    </a>\n    <div style=\"padding-top: 7px;\">\n        <a href=\"" + link +
        "\" target=\"_blank\" tabindex=\"-1\" style=\"cursor: pointer;\">Watch Video</a>\n    </div>\n    "
        "<div><br></div>\n</div>";
    // The plain text takes the unescaped address, because HTML escaping would turn its "&" into
    // "&amp;".
    const std::string& address = *pageAddress;
    result.text = address + (address.find('?') != std::string::npos ? "&" : "?") + " Watch Video";
    return result;
}

} // namespace SharableLinkBuilder

namespace ProductURLBuilder {

std::string webAppBase() { return platform::AppSettings::value("web_app_host", defaultWebAppHost); }

std::string webAppHostName() {
    const std::string address = webAppBase();
    const QUrl url(QString::fromStdString(address));
    // Text without a scheme, such as a bare host name, parses as a path and has no host, so it is
    // returned whole.
    if (url.host().isEmpty()) return address;
    // A port of its own is part of where it is (the local back end's pages).
    return url.port() < 0 ? url.host().toStdString() : url.host().toStdString() + ":" + std::to_string(url.port());
}

std::string percentEncodeUnreserved(const std::string& text) {
    return RequestEncoding::percentEncode(text, isUnreserved);
}

std::string encodeQueryValue(const std::string& text) {
    return RequestEncoding::percentEncode(text, isQueryValueCharacter);
}

std::optional<std::string> emailQuery(const std::optional<User>& user) {
    // No user, no e-mail and an empty e-mail are treated alike; pageURL reports them as
    // invalidCredentials.
    if (!user || !user->email || user->email->empty()) {
        return std::nullopt;
    }
    return "email=" + percentEncodeUnreserved(*user->email);
}

ProductURLResult productVideoURL(std::optional<std::int64_t> assetID, const std::optional<User>& user, bool tcv) {
    // Checked before pageURL runs, so a missing id is reported ahead of a missing e-mail.
    if (!assetID) {
        return ProductURLError::assetIDNotFound;
    }
    return pageURL("video/view/" + std::to_string(*assetID), user, tcv);
}

ProductURLResult productLibraryURL(const std::optional<User>& user) { return pageURL("video/library", user, false); }

} // namespace ProductURLBuilder

} // namespace ov
