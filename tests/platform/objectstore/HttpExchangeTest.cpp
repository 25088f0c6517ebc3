#include "platform/objectstore/HttpExchange.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

using namespace ov::platform;

// Transfers that never reach a server fail with the same URL-loading codes as the back-end
// client, and nothing but http and https is ever fetched.
TEST(HttpExchange, TransportFailuresCarryURLLoadingCodes) {
    struct Row {
        const char* name;
        std::string url;
        std::int64_t code;
    };
    const Row rows[] = {
        {"refused", "http://127.0.0.1:1/bucket/key", URLError::cannotConnectToHost},
        {"not http", "file:///etc/hostname", URLError::unsupportedURL},
        {"malformed", "http://[::1", URLError::badURL},
    };
    for (const auto& row : rows) {
        HttpExchangeRequest request;
        request.method = "GET";
        request.url = row.url;
        const auto result = performHttpExchange(request);
        ASSERT_TRUE(std::holds_alternative<ObjectStoreError>(result)) << row.name;
        const auto& error = std::get<ObjectStoreError>(result);
        EXPECT_EQ(error.transportCode, row.code) << row.name << ": " << error.message;
        EXPECT_TRUE(error.code.empty()) << row.name;
        EXPECT_FALSE(error.message.empty()) << row.name;
    }
}
