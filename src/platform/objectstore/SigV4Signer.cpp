/*
 * Computes AWS Signature Version 4 for HTTP requests, with OpenSSL supplying SHA-256 and HMAC.
 * sign adds the headers to be covered, reduces the request to one canonical text, hashes that into
 * a string to sign, and signs it with a key derived from the secret, the day, the region and the
 * service. The store repeats the same steps, so encoding, order and spacing must come out byte for
 * byte as the standard has them. The signer keeps only region and service between calls.
 */
#include "platform/objectstore/SigV4Signer.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <stdexcept>

namespace ov::platform {

namespace {

// Returns the 32 raw bytes, not hex, because signature() feeds each result in as the next key.
std::string hmac(std::string_view key, std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out.data(), &length);
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

// The cast to unsigned char matters: tolower is undefined for negative values.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Header values are signed trimmed, with inner runs of spaces folded to one.
std::string canonicalValue(std::string_view value) {
    // "  a  b " becomes "a b": a space is only noted, and written when another character follows,
    // so leading and trailing ones vanish.
    std::string out;
    bool space = false;
    for (char c : value) {
        if (c == ' ' || c == '\t') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

} // namespace

std::string toHex(const unsigned char* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xf];
    }
    return out;
}

// The context is owned by this object and freed in the destructor.
Sha256::Sha256() : context(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context), EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context)); }

void Sha256::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context), data, size);
}

// Ends the hash: no update may follow on the same object.
std::string Sha256::finishHex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context), out.data(), &length);
    return toHex(out.data(), length);
}

SigV4Signer::SigV4Signer(std::string region, std::string service)
    : region(std::move(region)), service(std::move(service)) {}

std::string SigV4Signer::sha256Hex(std::string_view data) {
    Sha256 hash;
    hash.update(data.data(), data.size());
    return hash.finishHex();
}

// Encodes byte by byte, with upper-case hex digits as the signature requires. "a/b c" becomes
// "a/b%20c" with keepSlash and "a%2Fb%20c" without.
std::string SigV4Signer::uriEncode(std::string_view text, bool keepSlash) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xf];
        }
    }
    return out;
}

std::string SigV4Signer::canonicalQuery(const std::vector<std::pair<std::string, std::string>>& query) {
    std::vector<std::pair<std::string, std::string>> encoded;
    encoded.reserve(query.size());
    for (const auto& [key, value] : query) encoded.emplace_back(uriEncode(key, false), uriEncode(value, false));
    // Sorted after encoding, since the order of the encoded names is what counts. uploadId=x and
    // partNumber=2 give "partNumber=2&uploadId=x".
    std::sort(encoded.begin(), encoded.end());
    std::string out;
    for (const auto& [key, value] : encoded) {
        if (!out.empty()) out += '&';
        out += key + '=' + value;
    }
    return out;
}

std::string SigV4Signer::amzDate(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // Sixteen characters, such as the eight of the day, "T", six of the time and "Z", plus the
    // terminating null. Callers cut the first eight off as the day.
    char text[17];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

std::string SigV4Signer::canonicalRequest(const SignableRequest& request) const {
    // The map sorts by lower-case name, the order both header lists need.
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : request.headers) headers[lower(name)] = canonicalValue(value);
    std::string canonicalHeaders;
    std::string signedHeaders;
    for (const auto& [name, value] : headers) {
        canonicalHeaders += name + ':' + value + '\n';
        if (!signedHeaders.empty()) signedHeaders += ';';
        signedHeaders += name;
    }
    // Each header line already ends in a newline, so the next one produces the required blank
    // line.
    return request.method + '\n' + (request.path.empty() ? "/" : request.path) + '\n' + canonicalQuery(request.query) +
           '\n' + canonicalHeaders + '\n' + signedHeaders + '\n' + request.payloadHash;
}

std::string SigV4Signer::stringToSign(const std::string& canonical, const std::string& date) const {
    return "AWS4-HMAC-SHA256\n" + date + '\n' + date.substr(0, 8) + '/' + region + '/' + service + "/aws4_request\n" +
           sha256Hex(canonical);
}

std::string SigV4Signer::signature(const std::string& toSign, const std::string& secret,
                                   const std::string& date) const {
    // Each step narrows the key, so the final one works only for this day, region and service.
    std::string key = hmac("AWS4" + secret, date.substr(0, 8));
    key = hmac(key, region);
    key = hmac(key, service);
    key = hmac(key, "aws4_request");
    const std::string raw = hmac(key, toSign);
    return toHex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

void SigV4Signer::sign(SignableRequest& request, const AwsCredentials& credentials,
                       std::chrono::system_clock::time_point now) const {
    const std::string date = amzDate(now);
    // A request signed before must not have its old signature covered by the new one.
    request.headers.erase("authorization");
    request.headers["x-amz-date"] = date;
    if (service == "s3") request.headers["x-amz-content-sha256"] = request.payloadHash;
    if (!credentials.sessionToken.empty()) request.headers["x-amz-security-token"] = credentials.sessionToken;

    const std::string canonical = canonicalRequest(request);
    // Has to name the same headers in the same order as the list inside the canonical request.
    std::string signedHeaders;
    for (const auto& [name, value] : request.headers) {
        if (!signedHeaders.empty()) signedHeaders += ';';
        signedHeaders += lower(name);
    }
    // Added last, as the signature cannot cover itself.
    request.headers["authorization"] =
        "AWS4-HMAC-SHA256 Credential=" + credentials.accessKeyId + '/' + date.substr(0, 8) + '/' + region + '/' +
        service + "/aws4_request, SignedHeaders=" + signedHeaders +
        ", Signature=" + signature(stringToSign(canonical, date), credentials.secretAccessKey, date);
}

} // namespace ov::platform
