// Received header lines: status lines, fields, and the media type read from Content-Type.
#include "FuzzInput.h"
#include "platform/http/CurlTransfer.h"
#include "platform/http/HttpRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ov::platform::HttpResponse response;
    std::string_view rest = ov::fuzz::text(data, size);
    // libcurl hands the header callback one line at a time, its CRLF included.
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(line.size());
        if (ov::platform::isStatusLine(line)) {
            response.headers.clear();
        } else if (auto field = ov::platform::parseHeaderField(line)) {
            response.headers.push_back(std::move(*field));
        }
    }
    (void)response.mimeType();
    (void)response.header("content-type");
    (void)response.header("ETag");
    (void)ov::platform::HttpResponse::localizedStringForStatusCode(static_cast<long>(size) - 100);
    return 0;
}
