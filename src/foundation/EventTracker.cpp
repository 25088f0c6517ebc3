#include "foundation/EventTracker.h"

#include "foundation/DispatchTimer.h"
#include "platform/AppSettings.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/http/HttpClient.h"

#include <QHostAddress>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <future>
#include <mutex>

namespace ov {

namespace {

constexpr auto kRequestTimeout = std::chrono::seconds(60);

// Events go out one at a time, in order, from a queue of their own. Neither the queue nor the
// client is ever destroyed, so a request still waiting on a slow peer cannot hold up the exit.
platform::SerialQueue& sendQueue() {
    static auto* queue = new platform::SerialQueue("event tracker");
    return *queue;
}

// Its answers are taken on the client's transfer thread, so sending needs no event loop. No
// redirects: the key goes to the configured endpoint only. No header fields of libcurl's own.
platform::HttpClient& trackClient() {
    static auto* client = new platform::HttpClient(
        {platform::HttpClientOptions::onTransferThread, /*followRedirects=*/false, /*defaultHeaderFields=*/false});
    return *client;
}

// Sends one request and waits for its outcome, which is dropped.
void send(platform::HttpRequest request) {
    auto answered = std::make_shared<std::promise<void>>();
    auto outcome = answered->get_future();
    trackClient().dataTask(std::move(request), [answered](platform::HttpResult) { answered->set_value(); });
    outcome.wait();
}

std::mutex gProviderMutex;
EventTracker::VisitorIdProvider gVisitorIdProvider;

std::optional<std::int64_t> currentUserId() {
    EventTracker::VisitorIdProvider provider;
    {
        std::lock_guard lock(gProviderMutex);
        provider = gVisitorIdProvider;
    }
    return provider ? provider() : std::nullopt;
}

} // namespace

std::string text(UserInfoKeys key) {
    switch (key) {
    case UserInfoKeys::IS_ENABLED:
        return "is_enabled";
    case UserInfoKeys::RESOLUTION:
        return "resolution";
    case UserInfoKeys::SCREEN_RECORDING_MODE:
        return "screen_recording_mode";
    case UserInfoKeys::WEBCAM_POSITION:
        return "position";
    case UserInfoKeys::AUDIO_VIDEO_SOURCE:
        return "source";
    case UserInfoKeys::RECORDING_MODES:
        return "recording_modes";
    case UserInfoKeys::WEBCAM_SIZE:
        return "webcam_size";
    case UserInfoKeys::ASPECT_RATIO:
        return "aspect_ratio";
    }
    return {};
}

EventTracker& EventTracker::shared() {
    static auto* instance = new EventTracker();
    return *instance;
}

EventTracker::EventTracker() : timer(DispatchTimer::create(300, 0)) {}

void EventTracker::setVisitorIdProvider(VisitorIdProvider provider) {
    std::lock_guard lock(gProviderMutex);
    gVisitorIdProvider = std::move(provider);
}

nlohmann::json EventTracker::body(std::string_view event, std::optional<std::int64_t> userId, std::int64_t timestamp) {
    return {{"type", "track"},
            {"timestamp", timestamp},
            {"event", std::string(event)},
            {"visitorId", userId ? std::to_string(*userId) : std::string("0")}};
}

std::int64_t EventTracker::timestampMillis(double secondsSince1970) {
    return static_cast<std::int64_t>(std::llround(secondsSince1970 * 1000.0));
}

bool EventTracker::isAcceptableEndpoint(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        return false;
    }
    if (parsed.scheme() == QLatin1String("https")) {
        return true;
    }
    if (parsed.scheme() != QLatin1String("http")) {
        return false;
    }
    const QString host = parsed.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

void EventTracker::track(std::string_view event) {
    const std::string endpoint = platform::AppSettings::value("analytics_endpoint");
    const std::string key = platform::AppSettings::value("analytics_integration_key");
    if (endpoint.empty() || key.empty() || !isAcceptableEndpoint(endpoint)) {
        return; // tracking is off
    }
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    platform::HttpRequest request;
    request.url = endpoint;
    request.method = "POST";
    request.headers = {{"x-pendo-integration-key", key}, {"Content-Type", "application/json"}};
    request.body = body(event, currentUserId(), timestampMillis(now))
                       .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    request.timeout = kRequestTimeout;
    sendQueue().async([request = std::move(request)]() mutable { send(std::move(request)); });
}

void EventTracker::waitForPending() {
    sendQueue().sync([] {});
}

} // namespace ov
