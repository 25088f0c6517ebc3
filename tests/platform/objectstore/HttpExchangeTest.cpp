#include "platform/objectstore/HttpExchange.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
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
        ASSERT_FALSE(result.isSuccess()) << row.name;
        const auto& error = *result.error();
        EXPECT_EQ(error.transportCode, row.code) << row.name << ": " << error.message;
        EXPECT_TRUE(error.code.empty()) << row.name;
        EXPECT_FALSE(error.message.empty()) << row.name;
        EXPECT_FALSE(error.detail.empty()) << row.name << ": libcurl's reason is kept";
    }
}

// Exchanges draw on one pool of connections: requests one after the other, from any thread,
// reuse the connection the first one opened.
TEST(HttpExchange, RequestsReuseOnePooledConnection) {
    httplib::Server server;
    std::mutex mutex;
    std::set<int> clientPorts; // one per connection the server accepted
    int requests = 0;
    server.Get("/ping", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        clientPorts.insert(request.remote_port);
        ++requests;
        response.set_content("pong", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    HttpExchangeRequest request;
    request.method = "GET";
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/ping";
    for (int i = 0; i < 4; ++i) {
        std::thread([&request] {
            const auto result = performHttpExchange(request);
            ASSERT_TRUE(result.isSuccess());
            EXPECT_EQ(result->body, "pong");
        }).join();
    }
    server.stop();
    serving.join();
    EXPECT_EQ(requests, 4);
    EXPECT_EQ(clientPorts.size(), 1u) << "each request opened a connection of its own";
}
