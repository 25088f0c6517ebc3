#pragma once

#include "backend/User.h"
#include "platform/Expected.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ov {

// Share addresses and the copy-link snippet of a video page.
namespace SharableLinkBuilder {

// The address with its whole query replaced by "custom_asset_token" = token; nothing when the
// address or the token is missing or the address cannot be parsed.
std::optional<std::string> shareURL(const std::optional<std::string>& address, const std::optional<std::string>& token);

// One query item; an item without a value is written as its name alone.
struct QueryItem {
    std::string name;
    std::optional<std::string> value;
};
// The address with the items appended after its own query (before any fragment), values
// encoded as query values; nothing when the address does not parse.
std::optional<std::string> appendingQueryItems(const std::string& address, const std::vector<QueryItem>& items);

struct CopyLink {
    std::string html;
    std::string text;
};
// The HTML block with a linked thumbnail and a "Watch Video" link, and its plain-text companion.
// In the HTML the addresses are escaped as attribute values, so no address can end an attribute
// or add markup.
std::optional<CopyLink> copyLinkHTML(const std::optional<std::string>& thumbnailAddress,
                                     const std::optional<std::string>& pageAddress);

} // namespace SharableLinkBuilder

enum class ProductURLError { assetIDNotFound, invalidURL, invalidCredentials, invalidReportURL };

using ProductURLResult = platform::Expected<std::string, ProductURLError>;

// Pages of the web application (setting "web_app_host") opened in the browser. A browser
// address carries the user's e-mail and never a token: the address ends up in the browser's
// history, in other pages' referrers and in the web server's logs.
namespace ProductURLBuilder {

// The web application's address when the settings name none.
inline constexpr const char* defaultWebAppHost = "https://app.orbelvideo.com";
// The web application's address: the setting "web_app_host", else the default.
std::string webAppBase();
// The host of that address ("app.orbelvideo.com", "127.0.0.1:41227" with the port it names); the
// address itself when it has no host.
std::string webAppHostName();
// The query item "email=..." (the e-mail percent-encoded over the unreserved characters), or
// nothing when the user has no e-mail.
std::optional<std::string> emailQuery(const std::optional<User>& user);
// base/video/view/<id>?email=...[&tcv=true]: `assetIDNotFound` without an id,
// `invalidCredentials` without an e-mail, `invalidURL` when the base is not an address.
ProductURLResult productVideoURL(std::optional<std::int64_t> assetID, const std::optional<User>& user, bool tcv);
// base/video/library?email=...
ProductURLResult productLibraryURL(const std::optional<User>& user);
// RFC 3986 unreserved characters kept, every other UTF-8 byte as %XX.
std::string percentEncodeUnreserved(const std::string& text);
// A query item's value: "&", "=", "+", "#", "%" and what a query may not hold are escaped.
std::string encodeQueryValue(const std::string& text);

} // namespace ProductURLBuilder

} // namespace ov
