/*
 * Sends files and small requests to an S3-style object store over signed HTTP. Every request goes
 * through Impl::send, which signs and performs one attempt, inside Impl::withRetries, which
 * decides whether another follows. The static request functions take the Impl rather than the
 * client, because transfers run on detached threads that hold only the Impl and may outlive the
 * client. Shutdown sets one shared cancelled flag that attempts, retry waits and exchanges in
 * flight all look at, and the count of running threads tells when the last transfer has ended.
 */
#include "platform/objectstore/S3Client.h"

#include "platform/UntrustedText.h"
#include "platform/objectstore/HttpExchange.h"
#include "platform/objectstore/XmlAnswer.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <thread>

#include <sys/mman.h>

namespace ov::platform {

namespace {

// Caps the range a retry wait is drawn from. With a base delay of 1000 ms the range doubles up to
// 16000 ms at retry 4, and from retry 5 on (32000 ms) this limit takes over.
constexpr auto maxRetryWait = std::chrono::milliseconds(20000);

// Turns an answer into an error. An <Error> document supplies its own code and message, cut to
// plain excerpts because the text comes from outside; for any other body the code is made from the
// status, such as "HTTP503". completeMultipartUploadRequest relies on that "HTTP" prefix to tell
// the two cases apart.
ObjectStoreError serviceError(const HttpExchangeResponse& response) {
    ObjectStoreError error;
    error.httpStatus = response.status;
    const XmlAnswer xml = XmlAnswer::parse(response.body);
    if (xml.valid && xml.root == "Error") {
        error.code = plainTextExcerpt(xml.value("Code"), 100);
        error.message = plainTextExcerpt(xml.value("Message"));
    } else {
        error.code = "HTTP" + std::to_string(response.status);
        error.message = "The object store answered with status " + std::to_string(response.status);
    }
    return error;
}

// Carries a transport code and no service code, since no answer from the store is involved.
ObjectStoreError cancelledError() {
    ObjectStoreError error;
    error.transportCode = URLError::cancelled;
    error.message = "The transfer was cancelled";
    return error;
}

// Hashes a range of the file in pieces of 256 KiB, so memory use does not grow with the file. A
// range of 600 KiB is read as 256, 256 and 88 KiB. If the file ends before the range does,
// `length` stays above zero and the result is an unreadable-file error rather than the hash of
// fewer bytes.
ObjectStoreResult<std::string> hashFileRange(const std::filesystem::path& file, std::uint64_t offset,
                                             std::uint64_t length) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    Sha256 hash;
    std::vector<char> buffer(256 * 1024);
    while (length > 0 && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(buffer.size(), length)));
        const auto got = static_cast<std::uint64_t>(in.gcount());
        // A read that delivers nothing ends the loop; the check on `length` below then reports it.
        if (got == 0) break;
        hash.update(buffer.data(), got);
        length -= got;
    }
    if (length != 0) {
        return ObjectStoreError::unreadableFile(file.string());
    }
    return hash.finishHex();
}

// Unmaps a part's bytes.
struct Unmap {
    // The length given to mmap, which is 1 for an empty part and so can differ from
    // PartBody::size.
    std::size_t length = 0;
    void operator()(char* bytes) const { munmap(bytes, length); }
};

// A part read once: its bytes and their hash, taken in one pass over the file, so every
// attempt sends the same bytes without reading the file again. The bytes (megabytes, one part
// per chunk) are a mapping of their own: from the allocator, each transfer's thread left the
// heap it used grown to the largest part it had sent, for the rest of the process.
struct PartBody {
    std::unique_ptr<char, Unmap> bytes;
    std::size_t size = 0;
    std::string hash;
    // Borrows the mapping: the view is good only while this PartBody lives.
    std::string_view view() const { return {bytes.get(), size}; }
};

// Reads exactly `length` bytes from `offset` into a fresh mapping and hashes them on the way.
// Running out of memory and a file shorter than expected both come back as errors, never as a
// shorter part.
ObjectStoreResult<PartBody> readPart(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    PartBody part;
    part.size = static_cast<std::size_t>(length);
    // mmap refuses a length of zero, yet an empty file is still uploaded as one empty part. One
    // byte is mapped for it while part.size stays 0.
    const std::size_t mapped = std::max<std::size_t>(part.size, 1);
    void* bytes = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bytes == MAP_FAILED) {
        ObjectStoreError error;
        error.code = "OutOfMemory";
        error.message = "No memory for a part of " + std::to_string(part.size) + " bytes";
        return error;
    }
    // Ownership is taken before any reading, so the early return for a short file unmaps the bytes
    // too.
    part.bytes = std::unique_ptr<char, Unmap>(static_cast<char*>(bytes), Unmap{mapped});
    Sha256 hash;
    constexpr std::size_t step = 256 * 1024; // hashed while it is still in the cache
    std::size_t done = 0;
    while (done < part.size && in) {
        in.read(part.bytes.get() + done, static_cast<std::streamsize>(std::min(step, part.size - done)));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        hash.update(part.bytes.get() + done, got);
        done += got;
    }
    // The file may have shrunk since its size was taken; a partial part must not be sent under the
    // full length.
    if (done != part.size) return ObjectStoreError::unreadableFile(file.string());
    part.hash = hash.finishHex();
    return part;
}

} // namespace

// The state shared by the client and its transfer threads, each holding it by shared_ptr, so it
// lives until the last of them lets go. `mutex` guards `running` and `random`, and is held while
// `cancelled` is set so that a waiter cannot miss the wake-up.
struct S3Client::Impl {
    S3ClientConfiguration configuration;
    std::shared_ptr<CredentialsProvider> credentials;
    SigV4Signer signer;
    // Atomic because send and withRetries read it without the mutex. It goes from false to true
    // once and is not reset, so a client that was shut down stays so.
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable wake;  // ends a retry wait at shutdown
    std::condition_variable ended; // a transfer's thread has ended
    int running = 0;               // transfers whose thread has not ended
    // The generator is not safe for concurrent use; waitBeforeRetry draws from it with the mutex
    // held.
    std::mt19937_64 random{std::random_device{}()};

    // The signer reads the region from the member, since `config` has been moved from by then.
    // `configuration` must therefore stay declared before `signer`.
    Impl(S3ClientConfiguration config, std::shared_ptr<CredentialsProvider> provider)
        : configuration(std::move(config)), credentials(std::move(provider)), signer(configuration.region, "s3") {
        // "host:port" means https; a trailing slash is dropped.
        std::string& endpoint = configuration.endpoint;
        // host() and base() look for "://" without checking that it is there, so a non-empty
        // endpoint must have a scheme from here on.
        if (!endpoint.empty() && endpoint.find("://") == std::string::npos) endpoint = "https://" + endpoint;
        while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
    }

    std::string host(const std::string& bucket) const {
        if (!configuration.endpoint.empty()) {
            std::string rest = configuration.endpoint.substr(configuration.endpoint.find("://") + 3);
            return rest.substr(0, rest.find('/'));
        }
        return bucket + (configuration.accelerate ? ".s3-accelerate.amazonaws.com" : ".s3.amazonaws.com");
    }

    // The encoded path, used both in the URL and in the signature. For bucket "b" and key "x/y z"
    // it is "/b/x/y%20z" with an endpoint and "/x/y%20z" without, as the host already names the
    // bucket there. An empty key, as for creating a bucket, gives "/b" or "/".
    std::string path(const std::string& bucket, const std::string& key) const {
        const std::string encodedKey = key.empty() ? "" : "/" + SigV4Signer::uriEncode(key, true);
        if (!configuration.endpoint.empty()) return "/" + SigV4Signer::uriEncode(bucket, false) + encodedKey;
        return encodedKey.empty() ? "/" : encodedKey;
    }

    // The scheme with its "://", to be followed directly by host(); the 3 is the length of "://".
    std::string base() const {
        if (configuration.endpoint.empty()) return "https://";
        const std::string& e = configuration.endpoint;
        return e.substr(0, e.find("://") + 3);
    }

    // One signed request, without retries.
    ObjectStoreResult<HttpExchangeResponse> send(const std::string& method, const std::string& bucket,
                                                 const std::string& key,
                                                 const std::vector<std::pair<std::string, std::string>>& query,
                                                 HttpExchangeRequest body, const std::string& payloadHash) {
        // Checked before the credentials are asked for, so a request made after a shutdown ends
        // here without touching the network.
        if (cancelled) return cancelledError();
        if (!S3Client::isValidBucketName(bucket)) {
            // The name becomes part of the host: one that could name another host is refused.
            ObjectStoreError error;
            error.code = "InvalidBucketName";
            error.message = "The bucket name is not one the object store accepts";
            return error;
        }
        // Fetched anew for each attempt: after withRetries has invalidated an expired token, the
        // next attempt signs with what the provider then returns.
        auto creds = credentials->credentials();
        if (auto* error = creds.error()) return *error;

        SignableRequest request;
        request.method = method;
        request.path = path(bucket, key);
        request.query = query;
        request.headers = body.headers;
        // Set before signing, because the signature covers the host and the URL below must name
        // the same one.
        request.headers["host"] = host(bucket);
        request.payloadHash = payloadHash;
        // Each attempt is signed with the current time, so a retry after a long wait does not
        // carry an old timestamp.
        signer.sign(request, *creds, std::chrono::system_clock::now());

        body.method = method;
        body.headers = request.headers;
        // Built by the same function the signer uses, so the query in the URL matches the signed
        // one byte for byte. A parameter without a value keeps its equals sign: "uploads" becomes
        // "?uploads=".
        const std::string canonicalQuery = SigV4Signer::canonicalQuery(query);
        body.url =
            base() + request.headers["host"] + request.path + (canonicalQuery.empty() ? "" : "?" + canonicalQuery);
        body.timeout = configuration.requestTimeout;
        // All exchanges of the client point to the same flag, which is how one shutdown reaches
        // every transfer.
        body.cancelled = &cancelled;
        auto result = performHttpExchange(body);
        if (auto* error = result.error()) {
            // An exchange broken off by a shutdown may fail with some other transport error; the
            // caller still sees a cancellation.
            if (cancelled) return cancelledError();
            return *error;
        }
        auto& response = *result;
        // Only 2xx counts as success; a redirect becomes an error like any other status.
        if (response.status < 200 || response.status >= 300) return serviceError(response);
        return std::move(response);
    }

    // Runs `attempt` until it succeeds, fails for good, or the retries are used up. An expired
    // token drops the cached credentials before the next attempt.
    template <typename T, typename Attempt> ObjectStoreResult<T> withRetries(Attempt attempt) {
        // `retry` counts the failures already seen. With maxRetries at 4 there are at most five
        // attempts: the fifth failure arrives with retry equal to 4 and is returned.
        for (int retry = 0;; ++retry) {
            ObjectStoreResult<T> result = attempt();
            auto* error = result.error();
            if (!error) return result;
            const bool expired = error->isExpiredToken();
            // Done before the checks below, so that even when no attempt is left the next request
            // does not start with the expired token.
            if (expired) credentials->invalidate();
            if (cancelled) return cancelledError();
            // An expired token is worth another attempt whatever isRetryable says, but it still
            // uses up one of the retries.
            if ((!expired && !error->isRetryable()) || retry >= configuration.maxRetries) return result;
            // New credentials are the cure for an expired token, so that case goes on without
            // waiting.
            if (!expired && !waitBeforeRetry(retry)) return cancelledError();
        }
    }

    // Waits a random time before the next attempt and returns false if a shutdown ended the wait.
    // With a base of 1000 ms, retry 2 draws from 0 to 4000 ms; the randomness keeps parts that
    // failed together from all coming back together.
    bool waitBeforeRetry(int retry) {
        // The exponent stops at 20 so that a large maxRetries cannot shift out of range; the cap
        // on the wait applies long before that with the default base.
        const auto ceiling = std::min<std::chrono::milliseconds>(
            configuration.retryBaseDelay * (1LL << std::min(retry, 20)), maxRetryWait);
        std::unique_lock lock(mutex);
        std::uniform_int_distribution<long long> pick(0, ceiling.count());
        const auto wait = std::chrono::milliseconds(pick(random));
        // wait_for returns the predicate's value, true when cancelled, hence the negation. The
        // mutex is released during the wait, so other transfers can wait or be counted meanwhile.
        return !wake.wait_for(lock, wait, [this] { return cancelled.load(); });
    }

    // Runs one transfer on a thread of its own, which ends with it: a client that sends many
    // files one after the other holds no thread between them. After a shutdown the transfer
    // still runs, and completes as cancelled at once.
    static void spawn(std::shared_ptr<Impl> self, std::function<void()> work) {
        {
            // Counted on the calling thread before the new one exists, so a shutdown right after
            // this call already waits for the transfer.
            std::lock_guard lock(self->mutex);
            ++self->running;
        }
        std::thread([self = std::move(self), work = std::move(work)]() mutable {
            work();
            // `self` is still held here, so the mutex and the condition variable outlive the
            // reference that `work` had.
            work = nullptr; // what the transfer held goes before it counts as ended
            std::lock_guard lock(self->mutex);
            if (--self->running == 0) self->ended.notify_all();
        }).detach();
    }
};

// The Impl is shared, not owned alone, because detached transfer threads go on using it after the
// client is gone.
S3Client::S3Client(S3ClientConfiguration configuration, std::shared_ptr<CredentialsProvider> credentials)
    : impl(std::make_shared<Impl>(std::move(configuration), std::move(credentials))) {}

// Does not block: transfers in flight are told to stop and finish on their own threads, calling
// their completions after the client is destroyed.
S3Client::~S3Client() { shutdown(); }

// Compares with ASCII ranges, so the locale has no say. Characters that would change the meaning
// of a URL's host, such as "/", ":", "@" or "%", are refused, and so is an empty name.
bool S3Client::isValidBucketName(std::string_view bucket) {
    return !bucket.empty() && bucket.size() <= 255 && std::all_of(bucket.begin(), bucket.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    });
}

// Joins the same three pieces as send, without a query or a signature.
std::string S3Client::objectUrl(const std::string& bucket, const std::string& key) const {
    return impl->base() + impl->host(bucket) + impl->path(bucket, key);
}

// Returns at once in every case. The flag is set first, then sleeping retries are woken; only a
// caller that passes a completion costs a further thread, which waits for `running` to reach zero.
void S3Client::shutdown(std::function<void()> completion) {
    {
        // Without the lock, a retry could test the flag, find it false and go to sleep just after
        // the notification, then sleep its full wait.
        std::lock_guard lock(impl->mutex);
        impl->cancelled = true;
    }
    impl->wake.notify_all();
    if (!completion) return;
    // Holds the Impl itself, so the client may be destroyed while this thread still waits.
    std::thread([keep = impl, completion = std::move(completion)] {
        {
            // Transfers started after the shutdown are waited for too.
            std::unique_lock lock(keep->mutex);
            keep->ended.wait(lock, [&] { return keep->running == 0; });
        }
        completion();
    }).detach();
}

// Starts a multipart upload and returns the id that the part, completion and abort requests must
// name.
static ObjectStoreResult<std::string> createMultipartUploadRequest(S3Client::Impl& state, const std::string& bucket,
                                                                   const std::string& key,
                                                                   const std::string& contentType) {
    return state.withRetries<std::string>([&]() -> ObjectStoreResult<std::string> {
        HttpExchangeRequest body;
        if (!contentType.empty()) body.headers["content-type"] = contentType; // empty: none
        auto result = state.send("POST", bucket, key, {{"uploads", ""}}, body, SigV4Signer::sha256Hex(""));
        if (auto* error = result.error()) return *error;
        const XmlAnswer xml = XmlAnswer::parse(result->body);
        // A successful status is not enough: without an id no part could be sent, so this counts
        // as a failure.
        if (!xml.valid || xml.value("UploadId").empty()) {
            ObjectStoreError error;
            error.code = "MalformedAnswer";
            error.message = "The object store's answer has no upload id";
            error.httpStatus = 200;
            return error;
        }
        return xml.value("UploadId");
    });
}

// Sends one part and returns its ETag, which the completion has to list. The part stays in memory
// until the last attempt is over.
static ObjectStoreResult<std::string> uploadPartRequest(S3Client::Impl& state, const std::string& bucket,
                                                        const std::string& key, const std::string& uploadId,
                                                        int partNumber, const std::filesystem::path& file,
                                                        std::uint64_t offset, std::uint64_t length,
                                                        const std::function<void(std::uint64_t)>& progress) {
    // Spares reading megabytes from the file for a request that send would refuse anyway.
    if (state.cancelled) return cancelledError();
    // Read outside the retried lambda, so the bytes, their hash and the content length agree on
    // every attempt even if the file changes meanwhile.
    const auto part = readPart(file, offset, length);
    if (auto* error = part.error()) return *error;
    return state.withRetries<std::string>([&]() -> ObjectStoreResult<std::string> {
        HttpExchangeRequest body;
        // Borrowed, not copied: `part` outlives all attempts because withRetries returns only
        // after the last one.
        body.bodyView = part->view();
        body.headers["content-length"] = std::to_string(length);
        body.progress = progress;
        auto result = state.send(
            "PUT", bucket, key, {{"partNumber", std::to_string(partNumber)}, {"uploadId", uploadId}}, body, part->hash);
        if (auto* error = result.error()) return *error;
        const auto& headers = result->headers;
        const auto etag = headers.find("etag");
        if (etag == headers.end() || etag->second.empty()) {
            ObjectStoreError error;
            error.code = "MalformedAnswer";
            error.message = "The object store's answer has no ETag";
            error.httpStatus = 200;
            return error;
        }
        return etag->second;
    });
}

// Asks the store to join the parts into the object and returns the object's ETag. The parts are
// listed in the order given, and the document is built once, since every attempt sends the same
// one.
static ObjectStoreResult<std::string> completeMultipartUploadRequest(S3Client::Impl& state, const std::string& bucket,
                                                                     const std::string& key,
                                                                     const std::string& uploadId,
                                                                     const std::vector<CompletedPart>& parts) {
    std::string xml = "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">";
    for (const auto& part : parts) {
        xml += "<Part><PartNumber>" + std::to_string(part.partNumber) + "</PartNumber><ETag>" + part.eTag +
               "</ETag></Part>";
    }
    xml += "</CompleteMultipartUpload>";
    return state.withRetries<std::string>([&]() -> ObjectStoreResult<std::string> {
        HttpExchangeRequest body;
        body.body = xml;
        body.headers["content-type"] = "application/xml";
        body.headers["content-length"] = std::to_string(xml.size());
        auto result = state.send("POST", bucket, key, {{"uploadId", uploadId}}, body, SigV4Signer::sha256Hex(xml));
        if (auto* error = result.error()) return *error;
        const auto& response = *result;
        // A completion can fail after the 200 has been sent: the body is then an <Error>.
        const XmlAnswer answer = XmlAnswer::parse(response.body);
        // send has already turned other statuses into errors, so this deals with a 2xx answer
        // whose body is not the expected result.
        if (!answer.isCompletedUpload()) {
            ObjectStoreError error = serviceError(response);
            // A body that is no <Error> document would get a code like "HTTP200", which reads as a
            // success. It is replaced, while a code sent by the store is kept.
            if (error.code.empty() || error.code.rfind("HTTP", 0) == 0) {
                error.code = "InternalError";
                error.message = "The object store's answer to the completion is not a result";
            }
            return error;
        }
        return answer.value("ETag");
    });
}

// Tells the store to drop the upload and the parts it has received. After a shutdown send refuses
// this request as well.
static ObjectStoreResult<bool> abortMultipartUploadRequest(S3Client::Impl& state, const std::string& bucket,
                                                           const std::string& key, const std::string& uploadId) {
    return state.withRetries<bool>([&]() -> ObjectStoreResult<bool> {
        auto result = state.send("DELETE", bucket, key, {{"uploadId", uploadId}}, {}, SigV4Signer::sha256Hex(""));
        if (auto* error = result.error()) return *error;
        return true;
    });
}

// The empty key makes the path address the bucket itself; the body is empty, and its length is
// stated as 0.
static ObjectStoreResult<bool> createBucketRequest(S3Client::Impl& state, const std::string& bucket) {
    return state.withRetries<bool>([&]() -> ObjectStoreResult<bool> {
        HttpExchangeRequest body;
        body.headers["content-length"] = "0";
        auto result = state.send("PUT", bucket, "", {}, body, SigV4Signer::sha256Hex(""));
        if (auto* error = result.error()) return *error;
        return true;
    });
}

// Returns the whole object as one string, so it has to fit in memory; the body is moved out of the
// answer instead of copied.
static ObjectStoreResult<std::string> getObjectRequest(S3Client::Impl& state, const std::string& bucket,
                                                       const std::string& key) {
    return state.withRetries<std::string>([&]() -> ObjectStoreResult<std::string> {
        auto result = state.send("GET", bucket, key, {}, {}, SigV4Signer::sha256Hex(""));
        if (auto* error = result.error()) return *error;
        return std::move(result->body);
    });
}

// Like the other blocking calls below, this runs on the caller's thread and is not counted in
// `running`. A shutdown cancels it, but the shutdown's completion does not wait for it.
ObjectStoreResult<std::string> S3Client::createMultipartUpload(const std::string& bucket, const std::string& key,
                                                               const std::string& contentType) {
    return createMultipartUploadRequest(*impl, bucket, key, contentType);
}

ObjectStoreResult<std::string> S3Client::uploadPart(const std::string& bucket, const std::string& key,
                                                    const std::string& uploadId, int partNumber,
                                                    const std::filesystem::path& file, std::uint64_t offset,
                                                    std::uint64_t length,
                                                    const std::function<void(std::uint64_t)>& progress) {
    return uploadPartRequest(*impl, bucket, key, uploadId, partNumber, file, offset, length, progress);
}

// The caller is responsible for the order of `parts`; they are not sorted here.
ObjectStoreResult<std::string> S3Client::completeMultipartUpload(const std::string& bucket, const std::string& key,
                                                                 const std::string& uploadId,
                                                                 const std::vector<CompletedPart>& parts) {
    return completeMultipartUploadRequest(*impl, bucket, key, uploadId, parts);
}

ObjectStoreResult<bool> S3Client::abortMultipartUpload(const std::string& bucket, const std::string& key,
                                                       const std::string& uploadId) {
    return abortMultipartUploadRequest(*impl, bucket, key, uploadId);
}

ObjectStoreResult<bool> S3Client::createBucket(const std::string& bucket) { return createBucketRequest(*impl, bucket); }

ObjectStoreResult<std::string> S3Client::getObject(const std::string& bucket, const std::string& key) {
    return getObjectRequest(*impl, bucket, key);
}

// Creates the upload, sends the parts from several threads, then completes it, or aborts it after
// a failure. The lambda captures the Impl and not `this`, since the client may be gone before the
// transfer ends. Each path calls `completion` once.
void S3Client::multipartUpload(MultipartUploadRequest request, UploadProgress progress, UploadCompletion completion) {
    Impl::spawn(impl, [keep = impl, request = std::move(request), progress = std::move(progress),
                       completion = std::move(completion)] {
        std::error_code sizeError;
        // The overload with an error code does not throw for a missing file; an exception leaving
        // this thread would end the process.
        const std::uint64_t total = std::filesystem::file_size(request.filePath, sizeError);
        // A part size of zero would divide by zero in the part count below, so it is turned away
        // before anything is created in the store.
        if (sizeError || request.partSize == 0) {
            completion(ObjectStoreError::unreadableFile(request.filePath.string()));
            return;
        }
        auto created = createMultipartUploadRequest(*keep, request.bucket, request.key, request.contentType);
        if (auto* error = created.error()) {
            completion(*error);
            return;
        }
        const std::string uploadId = *created;
        // The only way out after a failure once the upload exists. It is called after the senders
        // have been joined, so no part is still on its way when the abort goes out. A cancelled
        // transfer skips the abort.
        const auto fail = [&](const ObjectStoreError& error) {
            if (request.abortOnFailure && !error.isCancelled()) {
                // A failed abort leaves parts that the bucket's lifecycle rule removes; the
                // caller's failure is the one that matters.
                abortMultipartUploadRequest(*keep, request.bucket, request.key, uploadId);
            }
            completion(error);
        };

        // A few parts go up at a time, each with its own retries; the first failure lets the
        // parts on their way end and starts no other. Parts are listed in ascending order.
        const auto partCount =
            static_cast<std::size_t>(std::max<std::uint64_t>(1, (total + request.partSize - 1) / request.partSize));
        // One slot per part, sized up front so that senders fill different slots without a lock.
        // 12 MiB in parts of 5 MiB round up to 3 slots (5, 5 and 2 MiB); an empty file has 1.
        std::vector<CompletedPart> parts(partCount);
        // Each sender writes its own entry while any sender may be summing them all, hence the
        // atomics.
        std::vector<std::atomic<std::uint64_t>> sentOfPart(partCount);
        std::atomic<std::size_t> nextPart{0};
        std::mutex mutex; // guards `reported` and `failure`, and keeps progress calls one at a time
        std::uint64_t reported = 0;
        std::optional<ObjectStoreError> failure;
        // Adds up all parts and passes the sum on only if it exceeds the last one reported. A part
        // that starts over lowers the sum: after 8 MiB a drop to 5 MiB stays silent until the sum
        // passes 8 again. The callback runs under the mutex, so a slow one holds up the other
        // senders.
        const auto report = [&] {
            std::uint64_t sent = 0;
            for (const auto& part : sentOfPart) sent += part.load();
            std::lock_guard lock(mutex);
            if (progress && sent > reported) {
                reported = sent;
                progress(sent, total);
            }
        };
        const auto sendParts = [&] {
            // The atomic increment hands each index to exactly one sender; a sender ends when the
            // indexes run out.
            for (std::size_t index = nextPart++; index < partCount; index = nextPart++) {
                {
                    std::lock_guard lock(mutex);
                    if (failure) return;
                }
                // For the 12 MiB file, index 2 starts at 10 MiB and takes min(5, 12 - 10) = 2 MiB.
                // Part numbers start at 1, indexes at 0.
                const std::uint64_t offset = index * request.partSize;
                const std::uint64_t length = std::min(request.partSize, total - offset);
                const int number = static_cast<int>(index) + 1;
                auto etag = uploadPartRequest(*keep, request.bucket, request.key, uploadId, number, request.filePath,
                                              offset, length, [&, index](std::uint64_t sent) {
                                                  sentOfPart[index] = sent;
                                                  report();
                                              });
                if (auto* error = etag.error()) {
                    std::lock_guard lock(mutex);
                    // Senders may fail one after another; the caller gets the first failure.
                    if (!failure) failure = *error;
                    return;
                }
                parts[index] = {number, *etag};
                // Counts the finished part in full, whatever its last progress call said.
                sentOfPart[index] = length;
                report();
            }
        };
        // The number of senders including this thread: no more than there are parts, and at least
        // one even if the configured limit is zero or negative. Two parts with a limit of 4 give
        // 2, so one extra thread starts.
        const auto helpers = std::min<std::size_t>(partCount, std::max(1, keep->configuration.maxConcurrentParts));
        std::vector<std::thread> senders;
        for (std::size_t i = 1; i < helpers; ++i) senders.emplace_back(sendParts);
        sendParts();
        // The senders use this function's locals by reference, so they must end before it does.
        // After the join, `failure` and `parts` can be read without the mutex.
        for (auto& sender : senders) sender.join();
        if (failure) return fail(*failure);

        auto completed = completeMultipartUploadRequest(*keep, request.bucket, request.key, uploadId, parts);
        if (auto* error = completed.error()) return fail(*error);
        completion(UploadResult{*completed});
    });
}

// Uploads the file in a single request. The signature needs the payload hash before the first byte
// is sent, so the file is read once to hash it and again for each attempt, streamed rather than
// held in memory.
void S3Client::putObject(PutObjectRequest request, UploadProgress progress, UploadCompletion completion) {
    Impl::spawn(impl, [keep = impl, request = std::move(request), progress = std::move(progress),
                       completion = std::move(completion)] {
        std::error_code sizeError;
        const std::uint64_t total = std::filesystem::file_size(request.filePath, sizeError);
        // A failed size lookup is put into the same result as a failed read, so one check below
        // covers both.
        auto hash = sizeError
                        ? ObjectStoreResult<std::string>(ObjectStoreError::unreadableFile(request.filePath.string()))
                        : hashFileRange(request.filePath, 0, total);
        if (auto* error = hash.error()) {
            completion(*error);
            return;
        }
        // Kept outside the retried lambda: an attempt that starts again from zero reports nothing
        // until it passes what was already reported.
        std::uint64_t reported = 0;
        auto result = keep->withRetries<std::string>([&]() -> ObjectStoreResult<std::string> {
            HttpExchangeRequest body;
            body.bodyFile = request.filePath;
            // The size that was measured and hashed, so the request describes the same range of
            // the file as its signature.
            body.bodyLength = total;
            body.headers["content-type"] = request.contentType;
            body.headers["content-length"] = std::to_string(total);
            body.progress = [&](std::uint64_t sent) {
                if (progress && sent > reported) {
                    reported = sent;
                    progress(sent, total);
                }
            };
            auto answer = keep->send("PUT", request.bucket, request.key, {}, body, *hash);
            if (auto* error = answer.error()) return *error;
            const auto& headers = answer->headers;
            const auto etag = headers.find("etag");
            // A missing ETag is no failure here, unlike for a part, because no later request
            // depends on it; the result then has an empty one.
            return etag == headers.end() ? std::string() : etag->second;
        });
        if (auto* error = result.error()) {
            completion(*error);
            return;
        }
        completion(UploadResult{*result});
    });
}

} // namespace ov::platform
