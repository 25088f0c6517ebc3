/*
 * Holds the libcurl parts that do not depend on who drives the transfer: process-wide start, the
 * common options of an easy handle, translation of failures and splitting of header lines. A
 * client initialises libcurl first, then sets up each handle, and its callbacks use the header
 * functions while data arrives. After a failure, the handle's error buffer can be passed back in
 * as the detail of the resulting error.
 */
#include "platform/http/CurlTransfer.h"

#include <cerrno>
#include <mutex>

namespace ov::platform {

void initialiseCurlOnce() {
    static std::once_flag once;
    // Threads that arrive during the first call wait until it has finished, so none goes on with
    // libcurl half started.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void setUpCurlTransfer(CURL* easy, const CurlTransferSetup& setup) {
    curl_easy_setopt(easy, CURLOPT_URL, setup.url);
    // Without this libcurl may use signals for timeouts during name lookup, which does not work in
    // a process with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, setup.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, setup.connectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, setup.onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, setup.user);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, setup.onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, setup.user);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, setup.onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, setup.user);
    if (setup.errorBuffer) {
        // Cleared first because libcurl does not fill the buffer for every failure; an empty one
        // makes `httpErrorForCurlCode` fall back to the code's own text.
        setup.errorBuffer[0] = '\0';
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, setup.errorBuffer);
    }
}

namespace {

// The URL-loading code and the text the application shows for a libcurl code.
HttpError urlErrorForCurlCode(CURLcode code, long osErrno) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return {URLError::timedOut, "The request timed out."};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {URLError::cannotFindHost, "A server with the specified hostname could not be found."};
    case CURLE_COULDNT_CONNECT:
        // One libcurl code covers both cases, so the system error decides: ENETUNREACH reads as
        // being offline, while ECONNREFUSED, or 0 when unknown, reads as a server that cannot be
        // reached.
        if (osErrno == ENETUNREACH || osErrno == ENETDOWN) {
            return {URLError::notConnectedToInternet, "The Internet connection appears to be offline."};
        }
        return {URLError::cannotConnectToHost, "Could not connect to the server."};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return {URLError::networkConnectionLost, "The network connection was lost."};
    case CURLE_URL_MALFORMAT:
        return {URLError::badURL, "unsupported URL"};
    case CURLE_UNSUPPORTED_PROTOCOL:
        return {URLError::unsupportedURL, "unsupported URL"};
    case CURLE_TOO_MANY_REDIRECTS:
        return {URLError::httpTooManyRedirects, "too many HTTP redirects"};
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return {URLError::badServerResponse, "The server returned an invalid response."};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return {URLError::secureConnectionFailed,
                "An SSL error has occurred and a secure connection to the server cannot be made."};
    // Any callback that aborts ends up here, also one that could not read the request body, so a
    // caller that streams bodies must look at its reader's error first.
    case CURLE_ABORTED_BY_CALLBACK:
        return {URLError::cancelled, "cancelled"};
    default:
        return {URLError::unknown,
                std::string("The operation couldn't be completed. (") + curl_easy_strerror(code) + ")"};
    }
}

} // namespace

HttpError httpErrorForCurlCode(CURLcode code, long osErrno, std::string_view reason) {
    HttpError error = urlErrorForCurlCode(code, osErrno);
    // The shown text stays general, and the detail keeps the exact reason for diagnosis.
    error.detail = reason.empty() ? std::string(curl_easy_strerror(code)) : std::string(reason);
    return error;
}

bool isStatusLine(std::string_view line) { return line.starts_with("HTTP/"); }

std::optional<std::pair<std::string, std::string>> parseHeaderField(std::string_view line) {
    // The first colon ends the name and later ones belong to the value: "X-Time: 10:30\r\n" gives
    // "X-Time" and "10:30". A line without a colon, such as the blank line that ends the header,
    // gives none.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    value = first == std::string_view::npos ? std::string_view() : value.substr(first, last - first + 1);
    return std::pair{std::string(line.substr(0, colon)), std::string(value)};
}

} // namespace ov::platform
