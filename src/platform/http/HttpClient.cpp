/*
 * Runs HTTP requests on one worker thread that drives a libcurl multi handle. A request is queued
 * together with its task, the worker is woken, and from then on the worker alone owns the transfer
 * until it finishes, times out or is cancelled. Results and progress go back through the client's
 * `deliver` option or the main queue, so callers' handlers do not run on the worker unless that
 * option runs them there. Cancelling works from both ends: the task drops its handlers at once,
 * and its identifier is queued for the worker to remove the transfer.
 */
#include "platform/http/HttpClient.h"

#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/http/CurlTransfer.h"
#include "platform/http/HttpBodyStream.h"

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <thread>
#include <vector>

namespace ov::platform {

namespace {

using Clock = std::chrono::steady_clock;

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
        // The hook is taken out and called after unlocking, because it locks the client's queue
        // and wakes the worker. A task that has already finished returns above and leaves the
        // client alone.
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
        // This flag and `cancelled_` are set under the same mutex, so of a result and a cancel
        // that race, one wins and the other does nothing. The completion itself runs unlocked and
        // may call back into the task.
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

// Merges progress so that a busy transfer does not flood the receiving queue. The newest numbers
// are stored each time, but true, meaning a delivery must be posted, comes back only when none is
// waiting. Three updates before the queue gets round to it cause one call, with the third update's
// numbers.
bool HttpTask::publishProgress(const HttpProgress& progress) {
    {
        std::lock_guard lock(progressMutex_);
        latestProgress_ = progress;
    }
    return !progressPosted_.exchange(true);
}

void HttpTask::deliverProgress() {
    // Cleared before the numbers are read. An update that comes after this posts its own delivery;
    // clearing at the end could lose one that arrived in between.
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

// One request on its way through libcurl, which holds raw pointers to this object and to its
// buffers. It therefore lives behind a unique_ptr and keeps its address while it moves from the
// pending list to the active map.
struct Transfer {
    std::shared_ptr<HttpTask> task;
    const HttpClientOptions* options = nullptr; // the owning client's, which outlives the transfer
    HttpRequest request;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::unique_ptr<HttpBodyReader> bodyReader; // a streamed request body
    std::string body;
    HttpResponse response;
    bool sawStatusLine = false;
    Clock::time_point lastActivity = Clock::now();
    HttpProgress lastProgress;
    char curlError[CURL_ERROR_SIZE] = {}; // libcurl's reason for a failure

    // The handle must have left the multi handle before this runs. Cleaning up in the destructor
    // body means the request, reader and error buffer that the handle points to still exist.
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
    // The default is the main queue, which needs a running Qt application; a process without one
    // has to supply its own `deliver`.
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
    // Any other count than the one received would make libcurl fail the transfer.
    return size * count;
}

size_t writeHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->lastActivity = Clock::now();
    // libcurl passes one whole header line per call, without a terminating zero, so the length has
    // to come from the arguments.
    const std::string_view line(data, size * count);
    if (isStatusLine(line)) {
        // A new answer (after a redirect or a 100 Continue): forget the previous header fields.
        transfer->response.headers.clear();
        transfer->sawStatusLine = true;
    } else if (auto field = parseHeaderField(line)) {
        transfer->response.headers.push_back(std::move(*field));
    }
    return size * count;
}

size_t readBody(char* buffer, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    auto got = transfer->bodyReader->read(buffer, size * count);
    // Aborting gives the same libcurl code as a cancel. The reader keeps the real reason, and
    // `run` takes it from there.
    return got ? *got : CURL_READFUNC_ABORT;
}

int seekBody(void* user, curl_off_t offset, int origin) {
    auto* transfer = static_cast<Transfer*>(user);
    // Offsets count from the start of the body, the only origin the reader knows. This answer
    // leaves libcurl free to try another way, while a failed seek below ends the transfer.
    if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
    return transfer->bodyReader->seek(static_cast<std::uint64_t>(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* transfer = static_cast<Transfer*>(user);
    HttpProgress now{ulnow, ultotal, dlnow, dltotal};
    auto& last = transfer->lastProgress;
    if (now.sent == last.sent && now.received == last.received && now.totalToSend == last.totalToSend &&
        now.totalToReceive == last.totalToReceive) {
        return 0;
    }
    // libcurl calls this also when nothing moves, and a total that becomes known is no traffic.
    // Only a change in the bytes sent or received restarts the idle limit.
    if (now.sent != last.sent || now.received != last.received) {
        transfer->lastActivity = Clock::now();
    }
    last = now;
    // The posted call holds the task itself, as the transfer may be gone by the time it runs.
    auto task = transfer->task;
    if (task->publishProgress(now)) {
        deliver(*transfer->options, [task] { task->deliverProgress(); });
    }
    return 0;
}

} // namespace

// State shared by callers and the worker. The mutex guards the two pending lists, the stop flag
// and the start of the thread. Once the worker runs, the multi handle belongs to it, except for
// `curl_multi_wakeup`, which libcurl allows from other threads. Tasks refer to this object weakly,
// so they may outlive the client.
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

// Builds the easy handle for a transfer, or returns null when libcurl cannot create one. The
// caller stores the handle in the transfer, which then frees it. The request must not change
// afterwards, since libcurl reads its body in place.
CURL* HttpClient::Impl::makeEasy(Transfer& t) {
    CURL* easy = curl_easy_init();
    if (!easy) {
        return nullptr;
    }
    const auto& request = t.request;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    setUpCurlTransfer(easy, {.url = request.url.c_str(),
                             .followRedirects = options.followRedirects,
                             .connectTimeoutMs = static_cast<long>(request.timeout.count()),
                             .onBody = writeBody,
                             .onHeader = writeHeader,
                             .onProgress = onProgress,
                             .user = &t,
                             .errorBuffer = t.curlError});
    if (options.defaultHeaderFields) {
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    }

    const std::string& method = request.method;
    bool hasContentType = request.header("Content-Type").has_value();
    // A streamed body wins when a request has both kinds. The reader is made per transfer, so
    // requests can share one stream without disturbing each other's position.
    if (request.bodyStream) {
        t.bodyReader = std::make_unique<HttpBodyReader>(request.bodyStream);
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyStream->size()));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, readBody);
        curl_easy_setopt(easy, CURLOPT_READDATA, &t);
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, seekBody);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, &t);
        // Replaces just the method word; libcurl still sends the body as it would for a POST. That
        // is how PUT or PATCH requests carry one.
        if (method != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    } else if (request.body) {
        // The explicit size lets the body contain zero bytes. libcurl does not copy the data,
        // which stays in the transfer's request until the handle is gone.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
        if (method != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    } else if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        // A HEAD answer may announce a length but has no body. Changing the method word alone
        // would leave libcurl waiting for one.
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
        // libcurl takes "Name:" as an order to remove a header and "Name;" as a header with an
        // empty value, so an empty value needs the semicolon.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    // libcurl adds a form Content-Type to every body of its own; only the caller's may go out.
    if (!hasContentType) {
        t.headerList = curl_slist_append(t.headerList, "Content-Type:");
    }
    // Keeps out the Accept header that libcurl adds by itself, unless the default fields are
    // wanted or the caller has set one.
    if (!options.defaultHeaderFields && !request.header("Accept")) {
        t.headerList = curl_slist_append(t.headerList, "Accept:");
    }
    // Stops libcurl from announcing larger bodies with "Expect: 100-continue" and then pausing for
    // the server's go-ahead.
    t.headerList = curl_slist_append(t.headerList, "Expect:");
    // The list is used, not copied, so it stays with the transfer and is freed in its destructor.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headerList);
    return easy;
}

// Posts the result to the task, which ignores it if a cancel came first. The transfer stays where
// it is; callers take it off the multi handle and erase it themselves.
void HttpClient::Impl::finish(Transfer& transfer, HttpResult result) {
    auto task = transfer.task;
    deliver(options, [task, result = std::move(result)]() mutable { task->deliver(std::move(result)); });
}

// The worker's loop: take over new requests and cancels, let libcurl move data, hand out finished
// results, end idle transfers, then sleep until there is something to do. The active map is local,
// so it needs no lock.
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
            // Swapping keeps the lock short: callers can queue more while libcurl works.
            adds.swap(pendingAdds);
            cancels.swap(pendingCancels);
        }
        for (auto& transfer : adds) {
            // A request cancelled while still queued is never started. A cancel that comes after
            // this check reaches the worker through the pending cancels of a later round.
            if (transfer->task->isCancelled()) {
                continue;
            }
            CURL* easy = makeEasy(*transfer);
            if (!easy) {
                finish(*transfer, {std::nullopt, std::nullopt, HttpError{URLError::unknown, "Out of memory."}});
                continue;
            }
            transfer->easy = easy;
            // Time spent waiting in the queue does not count towards the idle limit.
            transfer->lastActivity = Clock::now();
            curl_multi_add_handle(multi, easy);
            active.emplace(easy, std::move(transfer));
        }
        // An identifier without a match belongs to a transfer that has finished or never started,
        // and is passed over. No result is posted here, as the task has already dropped its
        // completion.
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
            // The message is no longer valid once its handle is removed, so what is needed from it
            // is copied out first.
            CURL* easy = message->easy_handle;
            CURLcode code = message->data.result;
            auto it = active.find(easy);
            if (it == active.end()) {
                continue;
            }
            Transfer& t = *it->second;
            HttpResult result;
            // This means that the exchange worked, not that the server agreed: a 404 also arrives
            // here and is delivered as a response with its body.
            if (code == CURLE_OK) {
                long status = 0;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
                // The address after any redirects. The text belongs to the handle, so it is copied
                // into the response before the handle goes.
                char* effective = nullptr;
                curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
                t.response.statusCode = status;
                t.response.url = effective ? effective : t.request.url;
                result.response = std::move(t.response);
                result.data = std::move(t.body);
            } else {
                long osErrno = 0;
                curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
                // A body that could not be read aborts the transfer: report why, not a cancel.
                const bool bodyFailed = t.bodyReader && t.bodyReader->error();
                result.error = bodyFailed ? *t.bodyReader->error() : httpErrorForCurlCode(code, osErrno, t.curlError);
            }
            finish(t, std::move(result));
            // The handle is removed before the erase destroys it, and both come after `finish`,
            // which still uses the transfer.
            curl_multi_remove_handle(multi, easy);
            active.erase(it);
        }

        // The idle limit: nothing sent or received for the request's timeout.
        const auto now = Clock::now();
        for (auto it = active.begin(); it != active.end();) {
            Transfer& t = *it->second;
            // A long download may run far past the timeout as long as bytes keep coming. With a
            // timeout of 30 s and the last byte at 10 s, the transfer ends shortly after 40 s.
            if (now - t.lastActivity > t.request.timeout) {
                finish(t, {std::nullopt, std::nullopt, httpErrorForCurlCode(CURLE_OPERATION_TIMEDOUT, 0)});
                curl_multi_remove_handle(multi, it->first);
                it = active.erase(it);
            } else {
                ++it;
            }
        }
        // Counted again because transfers may have finished since the first count; other threads
        // read this number without the lock.
        activeCount = active.size();
        // With transfers active the wait is at most 50 ms, so the idle limits are checked even
        // when no socket moves. A wakeup sent before the wait begins is kept by libcurl and ends
        // it at once, so a request queued in between is not missed.
        int fds = 0;
        // Idle, it sleeps until a request or the end wakes it (curl_multi_wakeup): no timer
        // wakes an idle application.
        curl_multi_poll(multi, nullptr, 0, active.empty() ? std::numeric_limits<int>::max() : 50, &fds);
    }
    // Transfers still active at the end are dropped without a result, so their completions are not
    // called.
    for (auto& [easy, transfer] : active) {
        curl_multi_remove_handle(multi, easy);
    }
    active.clear();
}

HttpClient::HttpClient() : HttpClient(HttpClientOptions{}) {}

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
    // libcurl's global start has to come before the first handle is made.
    initialiseCurlOnce();
    impl_->multi = curl_multi_init();
    curl_multi_setopt(impl_->multi, CURLMOPT_MAXCONNECTS, 32L);
    // The transfer thread starts with the first request.
}

HttpClient::~HttpClient() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    // The order matters: the flag must be set before the wakeup, or the worker could go back to
    // sleep, and the worker must have ended before the multi handle it uses is freed.
    impl_->wake();
    if (impl_->worker.joinable()) {
        impl_->worker.join();
    }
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
    // Set before the transfer is queued, while no other thread knows the task, so it needs no
    // lock. The weak reference makes a cancel after the client's end do nothing here.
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
        // Checked under the mutex, so two first requests at the same time start one thread. The
        // thread may use a plain pointer because the client's destructor joins it while still
        // holding the state.
        if (!impl_->worker.joinable() && !impl_->stopping) {
            impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
        }
    }
    impl_->wake();
    return task;
}

std::size_t HttpClient::activeTransferCount() const { return impl_->activeCount; }

} // namespace ov::platform
