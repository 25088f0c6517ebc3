// The identity service's answer to GetCredentialsForIdentity, with any status.
#include "FuzzInput.h"
#include "platform/objectstore/CognitoCredentialsProvider.h"

#include <chrono>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Field 1: the status as its length in hundreds (0, 100, 200, ...); the rest: the body.
    const auto parts = ov::fuzz::fields(ov::fuzz::text(data, size), 2);
    const int status = static_cast<int>(parts[0].size()) * 100 + (parts[0].empty() ? 0 : parts[0][0] % 100);
    const auto result = ov::platform::CognitoCredentialsProvider::parseAnswer(status, parts[1]);
    if (const auto* credentials = result.value()) {
        // What the provider does with it: compare the expiry, less the refresh margin, with now.
        if (credentials->expiration) {
            (void)(std::chrono::system_clock::now() < *credentials->expiration - std::chrono::seconds(300));
        }
    }
    return 0;
}
