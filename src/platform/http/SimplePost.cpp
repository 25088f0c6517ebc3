/*
 * Sends each POST as a job on a single serial queue, so requests go out one after another and a
 * slow peer delays those behind it. send() only queues the work; perform() builds a fresh libcurl
 * handle, blocks on the transfer and frees everything on return.
 */
#include "platform/http/SimplePost.h"

#include "platform/dispatch/SerialQueue.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace ov::platform {

namespace {

SerialQueue& postQueue() {
    // Never destroyed: a request still waiting on a slow peer must not hold up the exit.
    static auto* queue = new SerialQueue("simple post");
    return *queue;
}

// Answering the full size tells libcurl the data was consumed; a smaller number would abort the
// transfer.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

void perform(const std::string& url, const SimplePost::Headers& headers, const std::string& body,
             std::chrono::seconds timeout) {
    static std::once_flag globalInit;
    // Runs before the first handle is made, and once however many posts follow.
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        return;
    }
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
        list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    // Only the caller's fields: no default Accept, no Expect: 100-continue.
    list = curl_slist_append(list, "Accept:");
    list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(list, curl_slist_free_all);

    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so body must outlive the transfer. The explicit
    // size lets it hold zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
    // Connecting gets at most 15 seconds of the total: a timeout of 60 gives 15, one of 5 gives 5.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::min<long long>(timeout.count(), 15)));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_perform(h); // the outcome is deliberately ignored
}

} // namespace

void SimplePost::send(std::string url, Headers headers, std::string body, std::chrono::seconds timeout) {
    // The job owns its strings, since the caller may be gone when it runs.
    postQueue().async([url = std::move(url), headers = std::move(headers), body = std::move(body), timeout] {
        perform(url, headers, body, timeout);
    });
}

// The empty job runs after those queued before it, so its return means they are done.
void SimplePost::waitForPending() { postQueue().sync([] {}); }

} // namespace ov::platform
