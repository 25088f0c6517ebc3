#include "platform/objectstore/HttpExchange.h"

#include "platform/http/CurlTransfer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace ov::platform {

namespace {

// One pool of connections (with the name and TLS session caches) for every exchange of the
// process, as the HTTP client keeps one: the requests and parts of the uploads reuse an idle
// connection to the same host instead of opening one each. Never destroyed: transfers of
// detached shutdown threads may still use it while the process ends.
class ConnectionPool {
public:
    ConnectionPool() : share_(curl_share_init()) {
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &ConnectionPool::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &ConnectionPool::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    static ConnectionPool& shared() {
        static auto* pool = new ConnectionPool();
        return *pool;
    }
    CURLSH* handle() const { return share_; }
    // More than the requests the uploads of a process have on their way at once (chunks in
    // flight times their parts), with room for the other clients.
    static constexpr long maxConnections = 64;

private:
    // One lock for each kind of shared data, as libcurl asks.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<ConnectionPool*>(user)->locks_.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<ConnectionPool*>(user)->locks_.at(static_cast<std::size_t>(data)).unlock();
    }

    CURLSH* share_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

struct Transfer {
    const HttpExchangeRequest* request = nullptr;
    char curlError[CURL_ERROR_SIZE] = {}; // libcurl's reason for a failure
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
    const std::string_view body =
        transfer->request->bodyView.empty() ? std::string_view(transfer->request->body) : transfer->request->bodyView;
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
    const std::string_view line(data, size * count);
    if (isStatusLine(line)) {
        transfer->response.headers.clear(); // 100 Continue, redirects
    } else if (auto field = parseHeaderField(line)) {
        auto& [name, value] = *field;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        transfer->response.headers[name] = std::move(value);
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

// A transport failure. One the URL-loading codes do not name counts as a lost connection.
ObjectStoreError transportError(const HttpError& failure) {
    ObjectStoreError error;
    error.transportCode = failure.code == URLError::unknown ? URLError::networkConnectionLost : failure.code;
    error.message = failure.description;
    error.detail = failure.detail;
    return error;
}

} // namespace

Expected<HttpExchangeResponse, ObjectStoreError> performHttpExchange(const HttpExchangeRequest& request) {
    initialiseCurlOnce(); // before the pool's share handle is made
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
    const std::uint64_t bodySize = request.bodyFile            ? request.bodyLength
                                   : !request.bodyView.empty() ? request.bodyView.size()
                                                               : request.body.size();

    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    headers = curl_slist_append(headers, "Expect:"); // no 100-continue round trip per part
    setUpCurlTransfer(curl, {.url = request.url.c_str(),
                             .followRedirects = false,
                             .connectTimeoutMs = 30000L,
                             .onBody = writeBody,
                             .onHeader = writeHeader,
                             .onProgress = onProgress,
                             .user = &transfer,
                             .errorBuffer = transfer.curlError});
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_SHARE, ConnectionPool::shared().handle());
    // The pool's size limit counts the connections in use too: at libcurl's default of five, a
    // transfer that ends beside a few others closes an idle connection to make room, and the
    // next request opens a new one.
    curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, ConnectionPool::maxConnections);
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

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    long osErrno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (transfer.file) std::fclose(transfer.file);

    if (code != CURLE_OK) {
        return transportError(transfer.timedOut ? httpErrorForCurlCode(CURLE_OPERATION_TIMEDOUT, osErrno)
                                                : httpErrorForCurlCode(code, osErrno, transfer.curlError));
    }
    transfer.response.status = static_cast<int>(status);
    return std::move(transfer.response);
}

} // namespace ov::platform
