#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace ov {

// The sign-in that the application itself started in the browser (a social provider's page or
// single sign-on), which ends with the web page opening "orbelvideo://signin?..." with what
// the back end needs to name the user. The web page sends no value of ours back, so what
// protects the user is what the application knows by itself: a callback is taken only while a
// browser sign-in that the user started here is pending, within ten minutes, once. The sign-in
// screen starts a pending sign-in with `begin()` and passes its `state` to the page; a page
// that sends a "state" back must send that one, a callback without one is taken. The items of
// a taken callback all go on to the back end, within bounds (number and length): anything
// larger or repeated is refused.
//
// Main thread.
class BrowserSignIn final {
public:
    static constexpr auto lifetime = std::chrono::minutes(10);
    static constexpr std::size_t maxItems = 32;
    static constexpr std::size_t maxNameLength = 64;
    static constexpr std::size_t maxValueLength = 4096;
    static inline const std::string stateKey = "state";

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static BrowserSignIn& shared();
    explicit BrowserSignIn(Clock clock = &std::chrono::steady_clock::now);

    // Starts a pending sign-in, replacing one that was pending, and answers the value a page
    // that sends a "state" back must send (32 hexadecimal digits from the system's random
    // source).
    std::string begin();
    // The user gave up (went back, closed the screen).
    void cancel();
    bool isPending() const;

    // What became of a callback's query items.
    struct Result {
        // The items that go on to the back end, when the callback is taken.
        std::optional<std::map<std::string, std::string>> items;
        // Why it was refused (names at most an item's name, never a value), when it was.
        std::string refusal;
    };
    // `repeated` names an item that appeared more than once in the query. A callback with
    // another state leaves the sign-in pending (the page the application opened may still
    // answer); every other callback that reaches the pending sign-in ends it, taken or refused.
    Result accept(const std::map<std::string, std::string>& items, const std::optional<std::string>& repeated);

private:
    Clock clock_;
    std::optional<std::string> state_;
    std::chrono::steady_clock::time_point startedAt_{};
};

} // namespace ov
