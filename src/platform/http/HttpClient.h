#pragma once

#include "platform/http/HttpRequest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace ov::platform {

// Bytes sent and received so far, with the totals when known (0 when not).
struct HttpProgress {
    std::int64_t sent = 0;
    std::int64_t totalToSend = 0;
    std::int64_t received = 0;
    std::int64_t totalToReceive = 0;
};

// One request in flight. `cancel` may be called from any thread: once it has returned, the
// task's completion and progress handlers are never started.
class HttpTask final {
public:
    using Completion = std::function<void(HttpResult)>;
    using ProgressHandler = std::function<void(const HttpProgress&)>;

    HttpTask(std::uint64_t identifier, Completion completion, ProgressHandler progress);
    HttpTask(const HttpTask&) = delete;
    HttpTask& operator=(const HttpTask&) = delete;

    std::uint64_t identifier() const { return identifier_; }
    void cancel();
    bool isCancelled() const;
    bool isFinished() const;

    // Used by the client's transfer thread: records the latest progress and answers whether a
    // hand-over to the main queue must be posted (one at a time).
    bool publishProgress(const HttpProgress& progress);

    // Run on the main queue by the client: the outcome (once) and the latest progress.
    void deliver(HttpResult result);
    void deliverProgress();

private:
    friend class HttpClient;

    const std::uint64_t identifier_;
    mutable std::mutex mutex_;
    Completion completion_;
    ProgressHandler progress_;
    bool cancelled_ = false;
    bool finished_ = false;
    std::function<void()> cancelHook_; // tells the client to drop the transfer
    // Latest progress, published by the transfer thread and read on the main queue.
    std::mutex progressMutex_;
    HttpProgress latestProgress_;
    std::atomic<bool> progressPosted_{false};
};

// How one client behaves; the defaults are those of the shared client.
struct HttpClientOptions {
    // Runs each completion and progress hand-over. Empty: they are posted to the main queue. A
    // caller without an event loop passes `onTransferThread`; its handlers then run on the
    // client's transfer thread and must be short and never block.
    std::function<void(std::function<void()>)> deliver;
    static void onTransferThread(std::function<void()> work) { work(); }

    bool followRedirects = true;
    // libcurl's own "Accept" and "Accept-Encoding" fields (with gzip/deflate decoding). Off, a
    // request carries exactly its own header fields besides Host and Content-Length.
    bool defaultHeaderFields = true;
};

// The HTTP client: libcurl's multi interface on one thread of its own, one connection pool
// shared by every request, TLS peer and host verification on, http and https only, redirects
// followed, gzip/deflate decoded. Completions and progress run on the main queue (unless the
// options say otherwise).
class HttpClient final {
public:
    HttpClient();
    explicit HttpClient(HttpClientOptions options);
    ~HttpClient(); // drops every transfer still running; their completions never run
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The process's client (the shared session of every back-end request).
    static HttpClient& shared();

    // Starts the request at once and answers its task.
    std::shared_ptr<HttpTask> dataTask(HttpRequest request, HttpTask::Completion completion,
                                       HttpTask::ProgressHandler progress = {});

    // Requests handed to libcurl and not yet finished (for tests and diagnostics).
    std::size_t activeTransferCount() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace ov::platform
