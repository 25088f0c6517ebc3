/*
 * Turns a path, parameters and an encoding into an HTTP request, sends it and brings the answer
 * back through the main queue. A call to request or uploadMultipart builds the request, start
 * hands it to the shared client and keeps the task in tasks_, and the client's callback prunes
 * that list before handleResponse queues the step that passes the completion to the answer rules.
 * Each deferred step holds a weak reference to alive_ and stops when the flag is gone or false,
 * because a callback can outlive the manager. The building functions are static and touch none of
 * this state.
 */
#include "backend/NetworkRequestManager.h"

#include "Tessakit/FoundationHelpers.h"
#include "backend/Keychain.h"
#include "backend/UserManager.h"
#include "platform/AppSettings.h"
#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"

#include <QCoreApplication>

#include <sys/utsname.h>
#include <array>
#include <cctype>

#ifndef OV_APP_VERSION
// Used by userAgent() only when the application has set no version of its own.
#define OV_APP_VERSION "0.0.0"
#endif

namespace ov {

namespace {

bool isPathCharacter(unsigned char c) {
    // Added to the characters already allowed in a query value. The "/" must stay unescaped here,
    // or the separators inside a path would be percent-encoded.
    static const std::string allowed = "!$&'()*+,;=:@/";
    const char ch = static_cast<char>(c);
    return Tessakit::isUrlQueryValueAllowed(ch) || allowed.find(ch) != std::string::npos;
}

// The kernel's version as major_minor_patch (6.1.0-18-amd64 gives 6_1_0).
std::string systemVersion() {
    utsname name{};
    // These stay 0 when uname fails or the release has fewer numbers, so the result has three
    // parts in every case: "6.8-rc1" reads 6 and 8, stops at "-" and gives 6_8_0.
    std::array<int, 3> parts{0, 0, 0};
    if (uname(&name) == 0) {
        std::string release = name.release;
        std::size_t at = 0;
        for (int& part : parts) {
            std::size_t digits = 0;
            while (at + digits < release.size() && std::isdigit(static_cast<unsigned char>(release[at + digits]))) {
                ++digits;
            }
            // Without this stop, std::stoi would throw on an empty text.
            if (digits == 0) break;
            part = std::stoi(release.substr(at, digits));
            at += digits;
            if (at >= release.size() || release[at] != '.') break;
            ++at;
        }
    }
    return std::to_string(parts[0]) + "_" + std::to_string(parts[1]) + "_" + std::to_string(parts[2]);
}

// The user's value when it is a non-empty text, else the keychain's (read only then), else "".
std::string userOrKeychain(const std::optional<std::string>& userValue, std::optional<std::string> (*keychainValue)()) {
    if (userValue && !userValue->empty()) return *userValue;
    return keychainValue().value_or(std::string());
}

} // namespace

// Each address is looked up again on every call, with no copy kept here.
std::string ServerEnvironment::production() { return platform::AppSettings::value("backend_url"); }
std::string ServerEnvironment::staging() { return platform::AppSettings::value("backend_staging_url"); }
std::string ServerEnvironment::localDevelopment() {
    return platform::AppSettings::value("backend_local_url", "http://localhost:3000/");
}
std::string ServerEnvironment::authHost() { return platform::AppSettings::value("auth_host"); }

NetworkRequestManager::NetworkRequestManager() = default;

NetworkRequestManager::~NetworkRequestManager() {
    *alive_ = false;
    // Named with its class because virtual dispatch no longer reaches a subclass here. The flag is
    // cleared first, so a callback that arrives while tasks are being cancelled already sees the
    // manager as gone.
    NetworkRequestManager::cancelAllRequests();
}

// Without a current user both values come from the keychain. An empty e-mail or token in the user
// counts as missing too, and each of the two is decided separately.
Dictionary NetworkRequestManager::defaultParameters() {
    const auto& user = UserManager::shared().currentUser();
    return {
        {"email", userOrKeychain(user ? user->email : std::nullopt, &Keychain::email)},
        {"authentication_token", userOrKeychain(user ? user->authToken : std::nullopt, &Keychain::authToken)},
        {"device", "ios"},
    };
}

std::string NetworkRequestManager::methodText(RequestMethod method) {
    // In the order of RequestMethod's values, which serve as the index; at() throws for a value
    // beyond 3.
    static const std::array<const char*, 4> texts = {"GET", "POST", "PUT", "DELETE"};
    return texts.at(static_cast<std::size_t>(method));
}

std::string NetworkRequestManager::userAgent(const std::string& version, const std::string& system) {
    return "com.tamsel.orbelVideo.mac/" + version + " (Macintosh; U; Intel Mac OS X " + system +
           "; en-us) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/94.0.4606.71 Mobile Safari/537.36";
}

std::string NetworkRequestManager::userAgent() {
    std::string version = QCoreApplication::applicationVersion().toStdString();
    return userAgent(version.empty() ? OV_APP_VERSION : version, systemVersion());
}

// Drops at most one "/" on each side before joining with one: "base/" and "/a/b" give "base/a/b".
// An empty path leaves the base with a trailing "/".
std::string NetworkRequestManager::appendingPathComponent(const std::string& base, const std::string& path) {
    std::string encoded = RequestEncoding::percentEncode(path, isPathCharacter);
    std::string joined = base;
    if (!joined.empty() && joined.back() == '/') joined.pop_back();
    if (!encoded.empty() && encoded.front() == '/') encoded.erase(0, 1);
    return joined + "/" + encoded;
}

platform::HttpRequest NetworkRequestManager::makeRequest(const std::string& path, RequestMethod method,
                                                         const Dictionary& query, const Dictionary& body,
                                                         RequestEncoding encoding, bool useAuthHost,
                                                         const std::vector<std::string>& formBodyKeys) {
    encoding = RequestEncoding::fromRawValue(encoding.rawValue());
    // A null or any other non-object value counts as no parameters, so the lookups below work on
    // objects.
    Dictionary addressQuery = query.is_object() ? query : Dictionary::object();
    Dictionary bodyParameters = body.is_object() ? body : Dictionary::object();
    for (const auto& key : formBodyKeys) {
        if (auto it = addressQuery.find(key); it != addressQuery.end()) {
            // The entry is taken out of a copy, so the caller's query stays whole. A value already
            // in the body under the same key is replaced, and a key missing from the query is
            // skipped.
            bodyParameters[key] = *it;
            addressQuery.erase(it);
        }
    }

    platform::HttpRequest request;
    // With the auth host, `path` is ignored and a fixed one is used.
    request.url = useAuthHost ? ServerEnvironment::authHost() + "/apple/auth"
                              : appendingPathComponent(ServerEnvironment::production(), path);
    request.timeout = timeoutInterval;
    request.method = methodText(method);
    request.setHeader("User-Agent", userAgent());
    RequestEncoding::encodeQuery(request, addressQuery, encoding);
    if (!bodyParameters.empty()) {
        RequestEncoding::encodeBody(request, bodyParameters, encoding);
    }
    return request;
}

Result<platform::HttpRequest> NetworkRequestManager::makeMultipartRequest(
    const std::string& path, RequestMethod method, const Dictionary& query, RequestEncoding encoding,
    const std::optional<MultiPartData>& multipart, std::optional<std::string> data, const std::string& boundary) {
    platform::HttpRequest request;
    request.url = appendingPathComponent(ServerEnvironment::production(), path);
    request.timeout = timeoutInterval;
    request.method = methodText(method);
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    RequestEncoding::encodeQuery(request, query.is_object() ? query : Dictionary::object(),
                                 RequestEncoding::fromRawValue(encoding.rawValue()));
    std::shared_ptr<const platform::HttpBodyStream> encoded;
    // Encoded before `data` is looked at, so an unreadable file part fails the request even when
    // prepared bytes would have been sent instead.
    if (multipart) {
        auto result = multipart->encode();
        if (!result.isSuccess()) return Result<platform::HttpRequest>::failure(*result.error());
        encoded = *result.value();
    }
    if (data) {
        request.body = std::move(data);
    } else if (encoded) {
        request.bodyStream = std::move(encoded);
    }
    return Result<platform::HttpRequest>::success(std::move(request));
}

void NetworkRequestManager::uploadMultipart(const std::string& path, RequestMethod method, const Dictionary& query,
                                            RequestEncoding encoding, const std::optional<MultiPartData>& multipart,
                                            std::optional<std::string> data, const std::string& boundary,
                                            Completion completion) {
    auto built = makeMultipartRequest(path, method, query, encoding, multipart, std::move(data), boundary);
    if (!built.isSuccess()) {
        // Nothing is sent; the failure arrives like any answer, on a later turn of the main queue.
        std::weak_ptr<bool> alive = alive_;
        // The error is copied into the closure because `built` ends with this call.
        platform::MainQueue::async([alive, error = *built.error(), completion = std::move(completion)] {
            auto living = alive.lock();
            if (!living || !*living) return;
            completion({Result<Dictionary>::failure(error), std::nullopt, Dictionary::object(), std::nullopt});
        });
        return;
    }
    start(std::move(*built.value()), std::move(completion));
}

void NetworkRequestManager::request(const std::string& path, RequestMethod method, const Dictionary& query,
                                    const Dictionary& body, RequestEncoding encoding, bool useAuthHost,
                                    Completion completion, const std::vector<std::string>& formBodyKeys) {
    start(makeRequest(path, method, query, body, encoding, useAuthHost, formBodyKeys), std::move(completion));
}

void NetworkRequestManager::start(platform::HttpRequest httpRequest, Completion completion) {
    // Copied before the request is moved into the task.
    std::string url = httpRequest.url;
    std::weak_ptr<bool> alive = alive_;
    auto task = platform::HttpClient::shared().dataTask(
        std::move(httpRequest),
        [this, alive, url, completion = std::move(completion)](platform::HttpResult outcome) mutable {
            auto living = alive.lock();
            // Tested before `this` is used: the closure holds a bare pointer, which does not keep
            // the manager alive.
            if (!living || !*living) {
                return;
            }
            // A finished task leaves the list, so polling managers do not collect them.
            std::erase_if(tasks_, [](const auto& task) { return task->isFinished(); });
            handleResponse(url, std::move(outcome), std::move(completion));
        });
    tasks_.push_back(std::move(task));
}

void NetworkRequestManager::handleResponse(const std::string& /*url*/, platform::HttpResult outcome,
                                           Completion completion) {
    // Diagnostics name the answer's kind only: never the address, its query, a body or a header.
    if (outcome.error) {
        platform::log(platform::LogLevel::warning, "back end", "request failed: " + outcome.error->description);
    } else if (outcome.response) {
        platform::log(
            platform::LogLevel::debug, "back end",
            "answer " + std::to_string(outcome.response->statusCode) + " (" + outcome.response->mimeType() + ")");
    }
    std::weak_ptr<bool> alive = alive_;
    // The manager may be destroyed between queuing and running this step, so the flag is tested a
    // second time. The closure owns the outcome and the completion and does not need `this`.
    platform::MainQueue::async([alive, outcome = std::move(outcome), completion = std::move(completion)] {
        auto living = alive.lock();
        if (!living || !*living) {
            return;
        }
        AnswerRules::processResponse(outcome, completion);
    });
}

// Emptying the list drops this manager's references to the tasks, and a second call then finds
// nothing to cancel.
void NetworkRequestManager::cancelAllRequests() {
    for (auto& task : tasks_) {
        task->cancel();
    }
    tasks_.clear();
}

} // namespace ov
