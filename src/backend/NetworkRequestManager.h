#pragma once

#include "backend/MultiPartData.h"
#include "backend/RequestEncoding.h"
#include "backend/Response.h"
#include "platform/http/HttpClient.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ov {

enum class RequestMethod : std::uint8_t { GET = 0, POST = 1, PUT = 2, DELETE = 3 };

// The base addresses the client knows, each a setting: "backend_url" (the one in use),
// "backend_staging_url", "backend_local_url" and "auth_host". Nothing is compiled in but the
// local development address.
struct ServerEnvironment {
    static std::string production();
    static std::string staging();
    static std::string localDevelopment();
    static std::string authHost();
};

// The client of the product's back end; feature request managers derive from it and add
// paths, parameters and answer parsing. One instance is used from one thread (the main thread);
// completions run on the main thread, at most once, and never for a cancelled request or after
// the instance is gone. A subclass that owns a timer stops it in its own destructor and in its
// `cancelAllRequests`.
class NetworkRequestManager {
public:
    using Completion = std::function<void(Response<Dictionary>)>;
    static constexpr std::chrono::milliseconds timeoutInterval{60000};

    NetworkRequestManager();
    virtual ~NetworkRequestManager();
    NetworkRequestManager(const NetworkRequestManager&) = delete;
    NetworkRequestManager& operator=(const NetworkRequestManager&) = delete;

    // Starts one request. `query` always goes into the address; `body` is sent when it has
    // entries. `formBodyKeys` names entries of `query` that travel in the body instead (added
    // to `body`), so that a password never appears in an address.
    void request(const std::string& path, RequestMethod method, const Dictionary& query, const Dictionary& body,
                 RequestEncoding encoding, bool useAuthHost, Completion completion,
                 const std::vector<std::string>& formBodyKeys = {});

    // Sends a "multipart/form-data" body with the given boundary: `data` when given (bytes the
    // caller prepared), else the encoded `multipart`, else no body. A structured body is encoded
    // in every case; when that fails (a file part that cannot be read) the completion gets the
    // failure and nothing is sent. Addressed like `request` (no auth host); the only header set
    // is Content-Type (no User-Agent). File parts are streamed from disk as they are sent.
    void uploadMultipart(const std::string& path, RequestMethod method, const Dictionary& query,
                         RequestEncoding encoding, const std::optional<MultiPartData>& multipart,
                         std::optional<std::string> data, const std::string& boundary, Completion completion);

    // "email", "authentication_token" (from the signed-in user, else the keychain, else "")
    // and "device" = "ios"; built afresh for every call.
    static Dictionary defaultParameters();

    // Cancels every request in flight; their completions never run.
    virtual void cancelAllRequests();
    virtual void handleResponse(const std::string& url, platform::HttpResult outcome, Completion completion);

    // The requests started and not finished yet (a finished one leaves the list).
    const std::vector<std::shared_ptr<platform::HttpTask>>& tasks() const { return tasks_; }

    // How a request is built, without sending it.
    static platform::HttpRequest makeRequest(const std::string& path, RequestMethod method, const Dictionary& query,
                                             const Dictionary& body, RequestEncoding encoding, bool useAuthHost,
                                             const std::vector<std::string>& formBodyKeys = {});
    static Result<platform::HttpRequest> makeMultipartRequest(const std::string& path, RequestMethod method,
                                                              const Dictionary& query, RequestEncoding encoding,
                                                              const std::optional<MultiPartData>& multipart,
                                                              std::optional<std::string> data,
                                                              const std::string& boundary);
    static std::string userAgent();
    static std::string userAgent(const std::string& version, const std::string& systemVersion);
    static std::string methodText(RequestMethod method);
    // The base address with `path` appended as path components (one "/" between them,
    // characters not allowed in a path percent-encoded, a trailing "/" kept).
    static std::string appendingPathComponent(const std::string& base, const std::string& path);

protected:
    // Starts a built request on the shared client and keeps its task until it finishes.
    void start(platform::HttpRequest httpRequest, Completion completion);

private:
    std::vector<std::shared_ptr<platform::HttpTask>> tasks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace ov
