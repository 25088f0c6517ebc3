/*
 * Turns passwords and secrets into the text forms that are stored, and tests a candidate by
 * computing its form again and comparing the two. The password test takes the salt and the round
 * count back out of the stored digest, so a digest carries all that is needed to check it. Bytes
 * travel as lower-case hexadecimal. An empty password, secret or digest matches nothing, and a
 * failing OpenSSL call throws std::runtime_error.
 */
#include "Credentials.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace ov::localbackend {

namespace {

constexpr int iterations = 60000;
constexpr int hashBytes = 32;

std::string hex(const unsigned char* bytes, std::size_t count) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The high half of a byte comes first: 0xAF (175) gives 'a' (175 >> 4 = 10), then 'f' (175 &
    // 15 = 15).
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

// An odd length or a pair such as "0g" gives an empty result, which passwordMatches takes as a bad
// digest.
std::vector<unsigned char> fromHex(const std::string& text) {
    std::vector<unsigned char> out;
    if (text.size() % 2 != 0) return out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = text.substr(i, 2);
        const long value = std::strtol(pair.c_str(), &end, 16);
        if (*end != '\0') return {};
        out.push_back(static_cast<unsigned char>(value));
    }
    return out;
}

std::string pbkdf2(const std::string& password, const std::vector<unsigned char>& salt, int rounds) {
    unsigned char out[hashBytes];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), rounds, EVP_sha256(), hashBytes, out) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return hex(out, hashBytes);
}

// The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both texts.
bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

std::string randomHex(int count) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count));
    if (RAND_bytes(bytes.data(), count) != 1) throw std::runtime_error("no random bytes");
    return hex(bytes.data(), bytes.size());
}

std::string passwordDigest(const std::string& password) {
    if (password.empty()) return {};
    const std::string salt = randomHex(16);
    // The round count is written into the digest, so digests made earlier still match after
    // `iterations` is changed.
    return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + salt + "$" +
           pbkdf2(password, fromHex(salt), iterations);
}

bool passwordMatches(const std::string& digest, const std::string& password) {
    if (digest.empty() || password.empty()) return false;
    // pbkdf2-sha256$<iterations>$<salt>$<hash>
    const auto first = digest.find('$');
    const auto second = digest.find('$', first + 1);
    const auto third = digest.find('$', second + 1);
    // A search that finds nothing gives npos, and npos + 1 wraps to 0, so the next search starts
    // again at the front and may find an earlier '$'. Hence all three positions are tested before
    // any piece is cut out.
    if (first == std::string::npos || second == std::string::npos || third == std::string::npos ||
        digest.substr(0, first) != "pbkdf2-sha256") {
        return false;
    }
    const int rounds = std::atoi(digest.substr(first + 1, second - first - 1).c_str());
    const auto salt = fromHex(digest.substr(second + 1, third - second - 1));
    if (rounds <= 0 || salt.empty()) return false;
    return sameText(pbkdf2(password, salt, rounds), digest.substr(third + 1));
}

std::string secretDigest(const std::string& secret) {
    if (secret.empty()) return {};
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(secret.data(), secret.size(), out, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return "sha256$" + hex(out, length);
}

bool secretMatches(const std::string& digest, const std::string& secret) {
    return !digest.empty() && !secret.empty() && sameText(secretDigest(secret), digest);
}

} // namespace ov::localbackend
