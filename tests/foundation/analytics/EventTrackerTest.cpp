#include "foundation/EventTracker.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace ov {
namespace {

// "e0", "e1", ...: built by a stream, as GCC's optimiser takes `"e" + std::to_string(i)` for a
// copy of an impossible length (a false -Wstringop-overflow at -O3).
std::string eventName(std::size_t i) {
    std::ostringstream name;
    name << 'e' << i;
    return name.str();
}

// One request as the server saw it.
struct Received {
    std::string method;
    std::string path;
    std::string body;
    std::multimap<std::string, std::string> headers;
};

// An in-process HTTP server on a free loopback port that records every POST to /data/track.
// While `hold` is set, the handler keeps the request open until `release`.
class TrackServer final {
public:
    TrackServer() {
        server_.Post("/data/track", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            Received r{req.method, req.path, req.body, {}};
            for (const auto& [name, value] : req.headers) {
                // Pseudo headers cpp-httplib adds about the connection itself.
                if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
                    r.headers.emplace(name, value);
                }
            }
            received_.push_back(std::move(r));
            cv_.notify_all();
            cv_.wait(lock, [this] { return !hold_; });
            res.set_content("{}", "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only reaches a server that is already listening.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~TrackServer() {
        release();
        server_.stop();
        thread_.join();
    }

    int port() const { return port_; }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/data/track"; }

    void hold() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        hold_ = false;
        cv_.notify_all();
    }
    // Waits for the n-th request (1-based) and returns a copy of it.
    std::optional<Received> waitFor(std::size_t n) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return received_.size() >= n; })) {
            return std::nullopt;
        }
        return received_[n - 1];
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return received_.size();
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Received> received_;
    bool hold_ = false;
};

std::int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class EventTrackerTest : public ::testing::Test {
protected:
    void configure(const std::string& endpoint, const char* key = "test-integration-key") {
        setenv("OV_ANALYTICS_ENDPOINT", endpoint.c_str(), 1);
        if (key) {
            setenv("OV_ANALYTICS_INTEGRATION_KEY", key, 1);
        } else {
            unsetenv("OV_ANALYTICS_INTEGRATION_KEY");
        }
    }
    void TearDown() override {
        EventTracker::waitForPending();
        EventTracker::setVisitorIdProvider({});
    }
};

TEST_F(EventTrackerTest, EventArrivesWithTheExactBodyAndHeadersWhileTrackReturnsAtOnce) {
    TrackServer server;
    server.hold(); // the request stays open until the checks below are done
    configure(server.endpoint());
    EventTracker::setVisitorIdProvider([] { return std::optional<std::int64_t>(4711); });

    const auto before = nowMillis();
    EventTracker::track(Events::screenRecodingEnabled); // returns although nobody has answered
    auto first = server.waitFor(1);
    ASSERT_TRUE(first);
    const auto after = nowMillis();
    server.release();

    EXPECT_EQ(first->method, "POST");
    EXPECT_EQ(first->path, "/data/track");
    const auto body = nlohmann::json::parse(first->body);
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body.size(), 4u);
    EXPECT_EQ(body.at("type"), "track");
    EXPECT_EQ(body.at("event"), "macOS_ScreenRecoding_Enabled");
    EXPECT_EQ(body.at("visitorId"), "4711");
    ASSERT_TRUE(body.at("timestamp").is_number_integer());
    EXPECT_GE(body.at("timestamp").get<std::int64_t>(), before);
    EXPECT_LE(body.at("timestamp").get<std::int64_t>(), after);

    std::multimap<std::string, std::string> expectedHeaders = {
        {"x-pendo-integration-key", "test-integration-key"},
        {"Content-Type", "application/json"},
        {"Host", "127.0.0.1:" + std::to_string(server.port())},
        {"Content-Length", std::to_string(first->body.size())},
    };
    EXPECT_EQ(first->headers, expectedHeaders);
}

// A slow service holds a few events at a time; the ones behind them wait, at most the queue's
// capacity of them (the oldest waiting go first), and go out as the answers come.
TEST_F(EventTrackerTest, AFewEventsGoOutAtOnceAndABoundedQueueWaitsBehindThem) {
    TrackServer server;
    server.hold();
    configure(server.endpoint());
    constexpr std::size_t dropped = 2;
    const std::size_t total = EventTracker::maxInFlight + EventTracker::queueCapacity + dropped;
    for (std::size_t i = 0; i < total; ++i) EventTracker::track(eventName(i));

    ASSERT_TRUE(server.waitFor(EventTracker::maxInFlight));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // none of the others may start meanwhile
    EXPECT_EQ(server.count(), EventTracker::maxInFlight);
    server.release();
    EventTracker::waitForPending();

    std::set<std::string> names;
    for (std::size_t n = 1; n <= server.count(); ++n)
        names.insert(nlohmann::json::parse(server.waitFor(n)->body).at("event"));
    std::set<std::string> expected;
    for (std::size_t i = 0; i < total; ++i) {
        const bool droppedOne = i >= EventTracker::maxInFlight && i < EventTracker::maxInFlight + dropped;
        if (!droppedOne) expected.insert(eventName(i));
    }
    EXPECT_EQ(names, expected);
}

TEST_F(EventTrackerTest, ServerDownLosesTheEventQuietlyAndLaterEventsStillGo) {
    std::string downEndpoint;
    {
        TrackServer gone;
        downEndpoint = gone.endpoint();
    }
    configure(downEndpoint);
    EventTracker::track(Events::startRecording); // returns; the refused connection is dropped
    EventTracker::waitForPending();

    TrackServer server;
    configure(server.endpoint());
    EventTracker::track("macOS_\xff"); // a name that is not UTF-8 is sent mended, never thrown
    EventTracker::track(Events::stopRecording);
    ASSERT_TRUE(server.waitFor(2));
    EventTracker::waitForPending();
    EXPECT_EQ(server.count(), 2u); // nothing was retried
    // The two go out side by side, in either order.
    std::set<std::string> events;
    for (std::size_t n = 1; n <= 2; ++n) {
        const auto body = nlohmann::json::parse(server.waitFor(n)->body);
        events.insert(body.at("event").get<std::string>());
        EXPECT_EQ(body.at("visitorId"), "0"); // nobody signed in
    }
    EXPECT_EQ(events, (std::set<std::string>{"macOS_\xEF\xBF\xBD", "macOS_Stop_Recording"}));
}

TEST_F(EventTrackerTest, WithoutAnIntegrationKeyNothingIsSent) {
    TrackServer server;
    configure(server.endpoint(), nullptr);
    EventTracker::track(Events::quitClicked);
    EventTracker::waitForPending();
    EXPECT_EQ(server.count(), 0u);
}

TEST(EventTrackerBodyTest, BodyTimestampAndVisitor) {
    EXPECT_EQ(EventTracker::timestampMillis(1'700'000'000.1235), 1'700'000'000'124);
    EXPECT_EQ(EventTracker::timestampMillis(0.0), 0);

    EXPECT_EQ(EventTracker::body("macOS_Quit_Clicked", std::nullopt, 5),
              nlohmann::json::parse(R"({"type":"track","timestamp":5,"event":"macOS_Quit_Clicked","visitorId":"0"})"));
    EXPECT_EQ(EventTracker::body("e", -42, 1).at("visitorId"), "-42");
}

TEST(EventTrackerBodyTest, OnlyEndpointsThatKeepTheKeyPrivateAreUsed) {
    struct Case {
        const char* url;
        bool acceptable;
    } cases[] = {
        {"https://analytics.example.com/data/track", true},
        {"http://127.0.0.1:8080/data/track", true},
        {"http://localhost/data/track", true},
        {"http://[::1]:9/data/track", true},
        {"http://analytics.example.com/data/track", false},
        {"ftp://analytics.example.com/data/track", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EventTracker::isAcceptableEndpoint(c.url), c.acceptable) << c.url;
    }
}

TEST(EventTrackerBodyTest, NamesAndPropertyKeysAreSpelledAsTheReportsExpect) {
    EXPECT_STREQ(Events::cancelRecording, "macOS_Cancel_Recording");
    EXPECT_STREQ(Events::signInSSOLoginClicked, "macOS_SignIn_SSOLogin_Clicked");
    EXPECT_STREQ(Events::importImageFromOrbelLibraryVideoFlows, "macOS_ImportImage_FromOrbelLibrary_videoFlows");
    EXPECT_EQ(text(UserInfoKeys::WEBCAM_POSITION), "position");
    EXPECT_EQ(text(UserInfoKeys::AUDIO_VIDEO_SOURCE), "source");
    EXPECT_EQ(text(UserInfoKeys::ASPECT_RATIO), "aspect_ratio");
}

} // namespace
} // namespace ov
