#include "platform/objectstore/HttpExchange.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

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

// Connections stay in the pool while many requests run at once, as the uploads' chunks and parts
// do: a second round of as many requests at the same time opens no connection of its own.
TEST(HttpExchange, ManyRequestsAtOnceKeepTheirConnections) {
    constexpr int atOnce = 12;
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(2 * atOnce); };
    server.set_keep_alive_max_count(100);
    std::mutex mutex;
    std::condition_variable arrived;
    std::set<int> clientPorts;
    int requests = 0;
    // Each request is answered once the whole round has arrived, so a round holds `atOnce`
    // connections at the same time.
    server.Get("/ping", [&](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex);
        clientPorts.insert(request.remote_port);
        const int round = requests++ / atOnce + 1;
        arrived.notify_all();
        arrived.wait_for(lock, std::chrono::seconds(20), [&] { return requests >= round * atOnce; });
        response.set_content("pong", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    HttpExchangeRequest request;
    request.method = "GET";
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/ping";
    for (int round = 0; round < 2; ++round) {
        std::vector<std::thread> senders;
        for (int i = 0; i < atOnce; ++i) {
            senders.emplace_back([&request] {
                const auto result = performHttpExchange(request);
                ASSERT_TRUE(result.isSuccess());
                EXPECT_EQ(result->body, "pong");
            });
        }
        for (auto& sender : senders) sender.join();
    }
    server.stop();
    serving.join();
    EXPECT_EQ(requests, 2 * atOnce);
    EXPECT_EQ(clientPorts.size(), static_cast<std::size_t>(atOnce)) << "the second round opened connections";
}
