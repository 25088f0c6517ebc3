#include "foundation/EventTracker.h"

#include "foundation/DispatchTimer.h"
#include "platform/AppSettings.h"
#include "platform/http/SimplePost.h"

#include <QHostAddress>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <mutex>

namespace ov {

namespace {

constexpr auto kRequestTimeout = std::chrono::seconds(60);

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
    case UserInfoKeys::IS_ENABLED: return "is_enabled";
    case UserInfoKeys::RESOLUTION: return "resolution";
    case UserInfoKeys::SCREEN_RECORDING_MODE: return "screen_recording_mode";
    case UserInfoKeys::WEBCAM_POSITION: return "position";
    case UserInfoKeys::AUDIO_VIDEO_SOURCE: return "source";
    case UserInfoKeys::RECORDING_MODES: return "recording_modes";
    case UserInfoKeys::WEBCAM_SIZE: return "webcam_size";
    case UserInfoKeys::ASPECT_RATIO: return "aspect_ratio";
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

nlohmann::json EventTracker::body(std::string_view event, std::optional<std::int64_t> userId,
                                  std::int64_t timestamp) {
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
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    platform::SimplePost::send(endpoint,
                               {{"x-pendo-integration-key", key}, {"Content-Type", "application/json"}},
                               body(event, currentUserId(), timestampMillis(now))
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                               kRequestTimeout);
}

} // namespace ov
