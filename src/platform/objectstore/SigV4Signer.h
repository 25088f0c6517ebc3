#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov::platform {

// Temporary (or static) object-store credentials. `expiration` is empty for credentials that
// never expire.
struct AwsCredentials {
    std::string accessKeyId;
    std::string secretAccessKey;
    std::string sessionToken;
    std::optional<std::chrono::system_clock::time_point> expiration;
};

// One request to sign. `path` is the already encoded absolute path ("/bucket/a%20b.mp4"); the
// query is given as decoded pairs and is encoded and sorted by the signer, so the address that
// is sent and the one that is signed are the same text (canonicalQuery). Header names are
// matched without regard to case.
struct SignableRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
    std::map<std::string, std::string> headers; // lower-case names
    std::string payloadHash;                    // hex SHA-256 of the body, or "UNSIGNED-PAYLOAD"
};

// AWS Signature Version 4 for the object store ("s3") and other services: HMAC-SHA256 over
// the canonical request, the payload hash in x-amz-content-sha256 (for "s3"), the session
// token in x-amz-security-token.
class SigV4Signer final {
public:
    SigV4Signer(std::string region, std::string service);

    // Adds x-amz-date, x-amz-content-sha256 (service "s3"), x-amz-security-token (when the
    // credentials have one) and authorization to `request.headers`.
    void sign(SignableRequest& request, const AwsCredentials& credentials,
              std::chrono::system_clock::time_point now) const;

    // The pieces of the signature, exposed for tests and diagnostics.
    std::string canonicalRequest(const SignableRequest& request) const;
    std::string stringToSign(const std::string& canonicalRequest, const std::string& amzDate) const;
    std::string signature(const std::string& stringToSign, const std::string& secret, const std::string& date) const;

    static std::string canonicalQuery(const std::vector<std::pair<std::string, std::string>>& query);
    // RFC 3986: unreserved characters stay, everything else is %XX (upper case); '/' stays
    // when `keepSlash`.
    static std::string uriEncode(std::string_view text, bool keepSlash);
    static std::string sha256Hex(std::string_view data);
    static std::string amzDate(std::chrono::system_clock::time_point time); // 20150830T123600Z

private:
    std::string region;
    std::string service;
};

// Incremental SHA-256 (for hashing a file range without holding it in memory).
class Sha256 final {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t size);
    std::string finishHex();

private:
    void* context;
};

std::string toHex(const unsigned char* data, std::size_t size);

} // namespace ov::platform
