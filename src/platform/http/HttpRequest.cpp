/*
 * Looks up and edits the header fields of requests and replies and turns a status code into a
 * phrase. Fields sit in a plain vector of pairs, so order and duplicates are kept and a lookup is
 * a linear scan answering the first match. Request and response share the same case-blind search,
 * which mimeType() also goes through.
 */
#include "platform/http/HttpRequest.h"

#include <algorithm>
#include <cctype>

namespace ov::platform {

namespace {

// The sizes are compared first because std::equal reads as many characters from b as a holds. The
// casts keep bytes above 127 from reaching tolower as negative values, which is undefined.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::string> findHeader(const HttpHeaders& headers, const std::string& name) {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::string trim(std::string text) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    // base() of the reverse iterator points just past the last non-space, so " a b " becomes "a
    // b". Text of spaces alone is already empty here, and nothing more is erased.
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

} // namespace

// Overwrites the first match in place, keeping its position and spelling: setting "accept" over
// "Accept" leaves the key "Accept". Later duplicates stay as they are.
void HttpRequest::setHeader(const std::string& name, const std::string& value) {
    for (auto& [key, existing] : headers) {
        if (equalsIgnoringCase(key, name)) {
            existing = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

std::optional<std::string> HttpRequest::header(const std::string& name) const { return findHeader(headers, name); }

std::optional<std::string> HttpResponse::header(const std::string& name) const { return findHeader(headers, name); }

std::string HttpResponse::mimeType() const {
    auto type = header("Content-Type");
    if (!type) {
        return {};
    }
    // Without a semicolon, find answers npos and substr takes the whole value. "Text/HTML;
    // charset=utf-8" ends up as "text/html".
    std::string media = trim(type->substr(0, type->find(';')));
    std::transform(media.begin(), media.end(), media.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return media;
}

std::string HttpResponse::localizedStringForStatusCode(long code) {
    switch (code) {
    case 100:
        return "continue";
    case 101:
        return "switching protocols";
    case 200:
        return "no error";
    case 201:
        return "created";
    case 202:
        return "accepted";
    case 204:
        return "no content";
    case 301:
        return "moved permanently";
    case 302:
        return "found";
    case 304:
        return "not modified";
    case 400:
        return "bad request";
    case 401:
        return "unauthorized";
    case 403:
        return "forbidden";
    case 404:
        return "not found";
    case 405:
        return "method not allowed";
    case 408:
        return "request timed out";
    case 409:
        return "conflict";
    case 413:
        return "request too large";
    case 422:
        return "unprocessable entity";
    case 429:
        return "too many requests";
    case 500:
        return "internal server error";
    case 501:
        return "unimplemented";
    case 502:
        return "bad gateway";
    case 503:
        return "service unavailable";
    case 504:
        return "gateway timed out";
    default:
        break;
    }
    // Codes without their own phrase fall back to their hundred: 206 gives "success", 418 "client
    // error". Others, such as 102 or 600, are "unknown".
    if (code >= 200 && code < 300) return "success";
    if (code >= 300 && code < 400) return "redirected";
    if (code >= 400 && code < 500) return "client error";
    if (code >= 500 && code < 600) return "server error";
    return "unknown";
}

} // namespace ov::platform
