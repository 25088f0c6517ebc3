#pragma once

#include "foundation/EventNames.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ov {

class DispatchTimer;

// Keys of the property maps senders assemble beside an event (the request itself carries
// only the name).
enum class UserInfoKeys {
    IS_ENABLED,
    RESOLUTION,
    SCREEN_RECORDING_MODE,
    WEBCAM_POSITION,
    AUDIO_VIDEO_SOURCE,
    RECORDING_MODES,
    WEBCAM_SIZE,
    ASPECT_RATIO
};
std::string text(UserInfoKeys key);

// Sends one analytics event per user action: a fire-and-forget HTTPS POST of
// {"type":"track","timestamp":<ms>,"event":<name>,"visitorId":<user id or "0">} to the
// configured track endpoint. At most `maxInFlight` requests run at a time; the events behind
// them wait in order, at most `queueCapacity` of them. The endpoint ("analytics_endpoint") and the integration key
// ("analytics_integration_key") come from the application settings; without both, tracking is
// off. The key is sent only in its header and never logged; plain http is accepted only for a
// loopback host, so the key never crosses the network unencrypted.
class EventTracker final {
public:
    static constexpr std::size_t maxInFlight = 4;
    static constexpr std::size_t queueCapacity = 100;

    static EventTracker& shared();

    // Returns at once, from any thread; the answer and any failure are ignored.
    static void track(std::string_view event);
    // Waits until every event handed over so far has been sent or has failed (for tests and
    // orderly exits).
    static void waitForPending();

    // Who is signed in: the back end's user id, or none. Installed by the application shell
    // (the user manager lives in a higher layer); without it events carry visitor "0".
    using VisitorIdProvider = std::function<std::optional<std::int64_t>()>;
    static void setVisitorIdProvider(VisitorIdProvider provider);

    // The wire body of one event.
    static nlohmann::json body(std::string_view event, std::optional<std::int64_t> userId, std::int64_t timestamp);
    // Milliseconds since 1970 from seconds, rounded half away from zero.
    static std::int64_t timestampMillis(double secondsSince1970);
    // True when the endpoint may carry the key: https, or http to a loopback host.
    static bool isAcceptableEndpoint(const std::string& url);

    // The 300 s timer the shell resumes at launch; its tick starts events still waiting.
    std::shared_ptr<DispatchTimer> timer;

    EventTracker(const EventTracker&) = delete;
    EventTracker& operator=(const EventTracker&) = delete;

private:
    EventTracker();
};

} // namespace ov
