#include "platform/http/HttpClient.h"

#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>
#include <vector>

namespace ov::platform {

namespace {

using Clock = std::chrono::steady_clock;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpError errorForCurlCode(CURLcode code, long osErrno) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return {URLError::timedOut, "The request timed out."};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {URLError::cannotFindHost, "A server with the specified hostname could not be found."};
    case CURLE_COULDNT_CONNECT:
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
    case CURLE_ABORTED_BY_CALLBACK:
        return {URLError::cancelled, "cancelled"};
    default:
        return {URLError::unknown, std::string("The operation couldn't be completed. (") +
                                            curl_easy_strerror(code) + ")"};
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// HttpTask

HttpTask::HttpTask(std::uint64_t identifier, Completion completion, ProgressHandler progress)
    : identifier_(identifier), completion_(std::move(completion)), progress_(std::move(progress)) {}

void HttpTask::cancel() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_ || finished_) {
            return;
        }
        cancelled_ = true;
        completion_ = nullptr;
        progress_ = nullptr;
        hook = std::move(cancelHook_);
    }
    if (hook) {
        hook();
    }
}

bool HttpTask::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool HttpTask::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void HttpTask::deliver(HttpResult result) {
    Completion completion;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_ || finished_) {
            return;
        }
        finished_ = true;
        completion = std::move(completion_);
        completion_ = nullptr;
        progress_ = nullptr;
        cancelHook_ = nullptr;
    }
    if (completion) {
        completion(std::move(result));
    }
}

bool HttpTask::publishProgress(const HttpProgress& progress) {
    {
        std::lock_guard lock(progressMutex_);
        latestProgress_ = progress;
    }
    return !progressPosted_.exchange(true);
}

void HttpTask::deliverProgress() {
    progressPosted_ = false;
    ProgressHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_ || finished_ || !progress_) {
            return;
        }
        handler = progress_;
    }
    HttpProgress progress;
    {
        std::lock_guard lock(progressMutex_);
        progress = latestProgress_;
    }
    handler(progress);
}

// ---------------------------------------------------------------------------------------------
// HttpClient

namespace {

struct Transfer {
    std::shared_ptr<HttpTask> task;
    const HttpClientOptions* options = nullptr; // the owning client's, which outlives the transfer
    HttpRequest request;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::string body;
    HttpResponse response;
    bool sawStatusLine = false;
    Clock::time_point lastActivity = Clock::now();
    HttpProgress lastProgress;

    ~Transfer() {
        if (headerList) {
            curl_slist_free_all(headerList);
        }
        if (easy) {
            curl_easy_cleanup(easy);
        }
    }
};

// Hands work over to where the client's completions and progress run.
void deliver(const HttpClientOptions& options, std::function<void()> work) {
    if (options.deliver) {
        options.deliver(std::move(work));
    } else {
        MainQueue::async(std::move(work));
    }
}

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->body.append(data, size * count);
    transfer->lastActivity = Clock::now();
    return size * count;
}

size_t writeHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->lastActivity = Clock::now();
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    if (line.rfind("HTTP/", 0) == 0) {
        // A new answer (after a redirect or a 100 Continue): forget the previous header fields.
        transfer->response.headers.clear();
        transfer->sawStatusLine = true;
        return size * count;
    }
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        auto start = value.find_first_not_of(" \t");
        value = start == std::string::npos ? std::string() : value.substr(start);
        transfer->response.headers.emplace_back(line.substr(0, colon), value);
    }
    return size * count;
}

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* transfer = static_cast<Transfer*>(user);
    HttpProgress now{ulnow, ultotal, dlnow, dltotal};
    auto& last = transfer->lastProgress;
    if (now.sent == last.sent && now.received == last.received && now.totalToSend == last.totalToSend &&
        now.totalToReceive == last.totalToReceive) {
        return 0;
    }
    if (now.sent != last.sent || now.received != last.received) {
        transfer->lastActivity = Clock::now();
    }
    last = now;
    auto task = transfer->task;
    if (task->publishProgress(now)) {
        deliver(*transfer->options, [task] { task->deliverProgress(); });
    }
    return 0;
}

} // namespace

struct HttpClient::Impl {
    HttpClientOptions options;
    std::mutex mutex;
    std::vector<std::unique_ptr<Transfer>> pendingAdds;
    std::vector<std::uint64_t> pendingCancels;
    bool stopping = false;
    std::atomic<std::uint64_t> nextIdentifier{1};
    std::atomic<std::size_t> activeCount{0};
    CURLM* multi = nullptr;
    std::thread worker;

    void wake() {
        if (multi) {
            curl_multi_wakeup(multi);
        }
    }

    CURL* makeEasy(Transfer& transfer);
    void run();
    void finish(Transfer& transfer, HttpResult result);
};

CURL* HttpClient::Impl::makeEasy(Transfer& t) {
    CURL* easy = curl_easy_init();
    if (!easy) {
        return nullptr;
    }
    const auto& request = t.request;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.defaultHeaderFields) {
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, writeHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);

    const std::string& method = request.method;
    bool hasContentType = request.header("Content-Type").has_value();
    if (request.body) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
        if (method != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    } else if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        // An empty body with "Content-Length: 0", so no server waits for a body that never comes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
        if (method != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    }

    for (const auto& [name, value] : request.headers) {
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    // libcurl adds a form Content-Type to every body of its own; only the caller's may go out.
    if (!hasContentType) {
        t.headerList = curl_slist_append(t.headerList, "Content-Type:");
    }
    if (!options.defaultHeaderFields && !request.header("Accept")) {
        t.headerList = curl_slist_append(t.headerList, "Accept:");
    }
    t.headerList = curl_slist_append(t.headerList, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headerList);
    return easy;
}

void HttpClient::Impl::finish(Transfer& transfer, HttpResult result) {
    auto task = transfer.task;
    deliver(options, [task, result = std::move(result)]() mutable { task->deliver(std::move(result)); });
}

void HttpClient::Impl::run() {
    std::map<CURL*, std::unique_ptr<Transfer>> active;
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> adds;
        std::vector<std::uint64_t> cancels;
        {
            std::lock_guard lock(mutex);
            if (stopping) {
                break;
            }
            adds.swap(pendingAdds);
            cancels.swap(pendingCancels);
        }
        for (auto& transfer : adds) {
            if (transfer->task->isCancelled()) {
                continue;
            }
            CURL* easy = makeEasy(*transfer);
            if (!easy) {
                finish(*transfer, {std::nullopt, std::nullopt, HttpError{URLError::unknown, "Out of memory."}});
                continue;
            }
            transfer->easy = easy;
            transfer->lastActivity = Clock::now();
            curl_multi_add_handle(multi, easy);
            active.emplace(easy, std::move(transfer));
        }
        for (auto identifier : cancels) {
            for (auto it = active.begin(); it != active.end(); ++it) {
                if (it->second->task->identifier() == identifier) {
                    curl_multi_remove_handle(multi, it->first);
                    active.erase(it);
                    break;
                }
            }
        }
        activeCount = active.size();

        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            CURL* easy = message->easy_handle;
            CURLcode code = message->data.result;
            auto it = active.find(easy);
            if (it == active.end()) {
                continue;
            }
            Transfer& t = *it->second;
            HttpResult result;
            if (code == CURLE_OK) {
                long status = 0;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
                char* effective = nullptr;
                curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
                t.response.statusCode = status;
                t.response.url = effective ? effective : t.request.url;
                result.response = std::move(t.response);
                result.data = std::move(t.body);
            } else {
                long osErrno = 0;
                curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
                result.error = errorForCurlCode(code, osErrno);
            }
            finish(t, std::move(result));
            curl_multi_remove_handle(multi, easy);
            active.erase(it);
        }

        // The idle limit: nothing sent or received for the request's timeout.
        const auto now = Clock::now();
        for (auto it = active.begin(); it != active.end();) {
            Transfer& t = *it->second;
            if (now - t.lastActivity > t.request.timeout) {
                finish(t, {std::nullopt, std::nullopt, errorForCurlCode(CURLE_OPERATION_TIMEDOUT, 0)});
                curl_multi_remove_handle(multi, it->first);
                it = active.erase(it);
            } else {
                ++it;
            }
        }
        activeCount = active.size();
        int fds = 0;
        curl_multi_poll(multi, nullptr, 0, active.empty() ? 1000 : 50, &fds);
    }
    for (auto& [easy, transfer] : active) {
        curl_multi_remove_handle(multi, easy);
    }
    active.clear();
}

HttpClient::HttpClient() : HttpClient(HttpClientOptions{}) {}

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
    initCurlOnce();
    impl_->multi = curl_multi_init();
    curl_multi_setopt(impl_->multi, CURLMOPT_MAXCONNECTS, 32L);
    impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
}

HttpClient::~HttpClient() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake();
    impl_->worker.join();
    curl_multi_cleanup(impl_->multi);
    impl_->multi = nullptr;
}

HttpClient& HttpClient::shared() {
    static HttpClient client;
    return client;
}

std::shared_ptr<HttpTask> HttpClient::dataTask(HttpRequest request, HttpTask::Completion completion,
                                               HttpTask::ProgressHandler progress) {
    auto identifier = impl_->nextIdentifier++;
    auto task = std::make_shared<HttpTask>(identifier, std::move(completion), std::move(progress));
    std::weak_ptr<Impl> weakImpl = impl_;
    task->cancelHook_ = [weakImpl, identifier] {
        if (auto impl = weakImpl.lock()) {
            {
                std::lock_guard lock(impl->mutex);
                impl->pendingCancels.push_back(identifier);
            }
            impl->wake();
        }
    };
    auto transfer = std::make_unique<Transfer>();
    transfer->task = task;
    transfer->options = &impl_->options;
    transfer->request = std::move(request);
    {
        std::lock_guard lock(impl_->mutex);
        impl_->pendingAdds.push_back(std::move(transfer));
    }
    impl_->wake();
    return task;
}

std::size_t HttpClient::activeTransferCount() const { return impl_->activeCount; }

} // namespace ov::platform
