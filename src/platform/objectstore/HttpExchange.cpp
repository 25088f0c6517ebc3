#include "platform/objectstore/HttpExchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace ov::platform {

namespace {

struct Transfer {
    const HttpExchangeRequest* request = nullptr;
    HttpExchangeResponse response;
    std::FILE* file = nullptr;
    std::uint64_t remaining = 0;
    std::size_t memoryOffset = 0;
    std::uint64_t lastSent = 0;
    std::uint64_t lastMoved = 0; // bytes sent plus received at the last activity
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    bool timedOut = false;
};

std::size_t readBody(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t room = size * count;
    if (transfer->file) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(room, transfer->remaining));
        const std::size_t got = want ? std::fread(buffer, 1, want, transfer->file) : 0;
        if (got < want) return CURL_READFUNC_ABORT; // the file shrank under us
        transfer->remaining -= got;
        return got;
    }
    const std::string& body = transfer->request->body;
    const std::size_t n = std::min(room, body.size() - transfer->memoryOffset);
    std::copy_n(body.data() + transfer->memoryOffset, n, buffer);
    transfer->memoryOffset += n;
    return n;
}

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->response.body.append(data, size * count);
    return size * count;
}

std::size_t writeHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) transfer->response.headers.clear(); // 100 Continue, redirects
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t");
        const auto last = value.find_last_not_of(" \t\r\n");
        transfer->response.headers[name] = first == std::string::npos ? "" : value.substr(first, last - first + 1);
    }
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->request->cancelled && transfer->request->cancelled->load()) return 1;
    const auto now = std::chrono::steady_clock::now();
    const auto moved = static_cast<std::uint64_t>(sent) + static_cast<std::uint64_t>(received);
    if (moved != transfer->lastMoved) {
        transfer->lastMoved = moved;
        transfer->lastActivity = now;
    } else if (transfer->request->timeout.count() > 0 && now - transfer->lastActivity > transfer->request->timeout) {
        transfer->timedOut = true;
        return 1;
    }
    if (transfer->request->progress && static_cast<std::uint64_t>(sent) != transfer->lastSent) {
        transfer->lastSent = static_cast<std::uint64_t>(sent);
        transfer->request->progress(transfer->lastSent);
    }
    return 0;
}

std::int64_t urlCodeFor(CURLcode code) {
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK: return -999;
    case CURLE_OPERATION_TIMEDOUT: return -1001;
    case CURLE_COULDNT_RESOLVE_HOST: return -1003;
    case CURLE_COULDNT_CONNECT: return -1004;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION: return -1200;
    default: return -1005; // the connection went away (sent nothing back, reset, ...)
    }
}

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

std::variant<HttpExchangeResponse, ObjectStoreError> performHttpExchange(const HttpExchangeRequest& request) {
    initialiseCurl();
    Transfer transfer;
    transfer.request = &request;
    if (request.bodyFile) {
        transfer.file = std::fopen(request.bodyFile->c_str(), "rb");
        if (!transfer.file || std::fseek(transfer.file, static_cast<long>(request.bodyOffset), SEEK_SET) != 0) {
            if (transfer.file) std::fclose(transfer.file);
            return ObjectStoreError::unreadableFile(request.bodyFile->string());
        }
        transfer.remaining = request.bodyLength;
    }
    const std::uint64_t bodySize = request.bodyFile ? request.bodyLength : request.body.size();

    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    headers = curl_slist_append(headers, "Expect:"); // no 100-continue round trip per part
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method == "PUT" || request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bodySize));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
        curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, writeHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (transfer.file) std::fclose(transfer.file);

    if (code != CURLE_OK) {
        ObjectStoreError error;
        error.transportCode = transfer.timedOut ? -1001 : urlCodeFor(code);
        error.message = transfer.timedOut ? "The request timed out." : curl_easy_strerror(code);
        return error;
    }
    transfer.response.status = static_cast<int>(status);
    return std::move(transfer.response);
}

} // namespace ov::platform
