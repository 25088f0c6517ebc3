#pragma once

#include <string>

namespace ov::localbackend {

// How the back end keeps what proves a user: never in clear on disk.
//
// A password becomes "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" (a random salt per
// password), checked in constant time. A token or an API key is long and random, so one SHA-256
// of it ("sha256$<hex>") is enough to look it up without keeping it.
std::string passwordDigest(const std::string& password);
bool passwordMatches(const std::string& digest, const std::string& password);

std::string secretDigest(const std::string& secret);
bool secretMatches(const std::string& digest, const std::string& secret);

// `count` random bytes written as hexadecimal, from the system's generator.
std::string randomHex(int count);

} // namespace ov::localbackend
