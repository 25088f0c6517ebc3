#include "platform/objectstore/HttpExchange.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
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

namespace {

// A loopback server answering GET /ping with "pong" that notes the client port of each request
// (one per connection it accepted). With `roundSize` above one, each request is answered once
// that many have arrived, so a round holds as many connections at the same time.
class PingServer {
public:
    explicit PingServer(int roundSize = 1) : roundSize_(roundSize) {
        server_.new_task_queue = [roundSize] { return new httplib::ThreadPool(std::max(8, 2 * roundSize)); };
        server_.set_keep_alive_max_count(100);
        server_.Get("/ping", [this](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            clientPorts_.insert(request.remote_port);
            const int round = requests_++ / roundSize_ + 1;
            arrived_.notify_all();
            arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return requests_ >= round * roundSize_; });
            response.set_content("pong", "text/plain");
        });
        const int port = server_.bind_to_any_port("127.0.0.1");
        request_.method = "GET";
        request_.url = "http://127.0.0.1:" + std::to_string(port) + "/ping";
        serving_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PingServer() {
        server_.stop();
        serving_.join();
    }

    void ping() const {
        const auto result = performHttpExchange(request_);
        ASSERT_TRUE(result.isSuccess());
        EXPECT_EQ(result->body, "pong");
    }
    int requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t connections() {
        std::lock_guard lock(mutex_);
        return clientPorts_.size();
    }

private:
    const int roundSize_;
    httplib::Server server_;
    HttpExchangeRequest request_;
    std::thread serving_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::set<int> clientPorts_;
    int requests_ = 0;
};

} // namespace

// Exchanges draw on one pool of connections: requests one after the other, from any thread,
// reuse the connection the first one opened.
TEST(HttpExchange, RequestsReuseOnePooledConnection) {
    PingServer server;
    for (int i = 0; i < 4; ++i) std::thread([&server] { server.ping(); }).join();
    EXPECT_EQ(server.requests(), 4);
    EXPECT_EQ(server.connections(), 1u) << "each request opened a connection of its own";
}

// Connections stay in the pool while many requests run at once, as the uploads' chunks and parts
// do: a second round of as many requests at the same time opens no connection of its own.
TEST(HttpExchange, ManyRequestsAtOnceKeepTheirConnections) {
    constexpr int atOnce = 12;
    PingServer server(atOnce);
    for (int round = 0; round < 2; ++round) {
        std::vector<std::thread> senders;
        for (int i = 0; i < atOnce; ++i) senders.emplace_back([&server] { server.ping(); });
        for (auto& sender : senders) sender.join();
    }
    EXPECT_EQ(server.requests(), 2 * atOnce);
    EXPECT_EQ(server.connections(), static_cast<std::size_t>(atOnce)) << "the second round opened connections";
}
