#pragma once

#include "platform/http/HttpRequest.h"

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ov::platform {

// What every libcurl transfer of the application shares, whichever client runs it.
struct CurlTransferSetup {
    const char* url = nullptr;
    bool followRedirects = false;
    long connectTimeoutMs = 0;
    curl_write_callback onBody = nullptr;
    curl_write_callback onHeader = nullptr;
    curl_xferinfo_callback onProgress = nullptr;
    void* user = nullptr;        // handed to the three callbacks
    char* errorBuffer = nullptr; // CURL_ERROR_SIZE bytes that live as long as the handle
};

// Starts libcurl once per process.
void initialiseCurlOnce();

// Sets the shared options on a fresh handle: no signals, http and https only (after a redirect
// too), TLS peer and host verification, the connect timeout, redirects as asked (16 at most),
// and the body, header and progress callbacks (progress on, so the callback can cancel).
void setUpCurlTransfer(CURL* easy, const CurlTransferSetup& setup);

// A libcurl failure as a URL-loading error: its code and the text the application shows.
// `osErrno` (CURLINFO_OS_ERRNO) tells an unreachable network from a refused connection. The
// detail is libcurl's reason: the transfer's error buffer when it has one, else the code's text.
HttpError httpErrorForCurlCode(CURLcode code, long osErrno = 0, std::string_view reason = {});

// One received header line: whether it is a status line (a new answer begins, after a
// redirect or a 100 Continue), or the field's name and its value without surrounding blanks.
bool isStatusLine(std::string_view line);
std::optional<std::pair<std::string, std::string>> parseHeaderField(std::string_view line);

} // namespace ov::platform
