#include "foundation/EventTracker.h"

#include "foundation/DispatchTimer.h"
#include "platform/AppSettings.h"
#include "platform/Log.h"
#include "platform/http/HttpClient.h"

#include <QHostAddress>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace ov {

namespace {

constexpr auto kRequestTimeout = std::chrono::seconds(60);

// Its answers are taken on the client's transfer thread, so sending needs no event loop. No
// redirects: the key goes to the configured endpoint only. No header fields of libcurl's own.
// Never destroyed, so a request still waiting on a slow peer cannot hold up the exit.
platform::HttpClient& trackClient() {
    static auto* client = new platform::HttpClient(
        {platform::HttpClientOptions::onTransferThread, /*followRedirects=*/false, /*defaultHeaderFields=*/false});
    return *client;
}

// Events wait here, in order, until one of the few requests in flight has ended; a slow
// service costs memory only up to the capacity (the oldest waiting event goes first).
struct Outbox {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<platform::HttpRequest> waiting;
    std::size_t inFlight = 0;
};

Outbox& outbox() {
    static auto* box = new Outbox();
    return *box;
}

// Starts waiting events while fewer than the limit are in flight.
void sendWaiting() {
    auto& box = outbox();
    for (;;) {
        platform::HttpRequest request;
        {
            std::lock_guard lock(box.mutex);
            if (box.waiting.empty() || box.inFlight >= EventTracker::maxInFlight) return;
            request = std::move(box.waiting.front());
            box.waiting.pop_front();
            ++box.inFlight;
        }
        // The answer is dropped; its end frees the place for the next event.
        trackClient().dataTask(std::move(request), [](platform::HttpResult) {
            {
                std::lock_guard lock(outbox().mutex);
                --outbox().inFlight;
            }
            outbox().idle.notify_all();
            sendWaiting();
        });
    }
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

EventTracker::EventTracker() : timer(DispatchTimer::create(300, 0)) {
    // The periodic flush: starts whatever still waits (normally each answer already has).
    timer->setEventHandler(&sendWaiting);
}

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
    {
        auto& box = outbox();
        std::lock_guard lock(box.mutex);
        if (box.waiting.size() >= queueCapacity) {
            box.waiting.pop_front();
            platform::log(platform::LogLevel::warning, "analytics", "too many events waiting; the oldest is dropped");
        }
        box.waiting.push_back(std::move(request));
    }
    sendWaiting();
}

void EventTracker::waitForPending() {
    auto& box = outbox();
    std::unique_lock lock(box.mutex);
    box.idle.wait(lock, [&box] { return box.waiting.empty() && box.inFlight == 0; });
}

} // namespace ov
