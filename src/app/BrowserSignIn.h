#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace ov {

// The sign-in that the application itself started in the browser (a social provider's page or
// single sign-on), which ends with the page opening "orbelvideo://signin?..." with the user's
// e-mail and token. Only such a callback is acted on: the sign-in screen starts a pending
// sign-in with `begin()` and sends its `state` value along to the page; a callback is taken
// once, within ten minutes, only with that state value, and only its "email" and "token" items
// go on. Anything else could sign the user into an account of a stranger's choosing.
//
// Main thread.
class BrowserSignIn final {
public:
    static constexpr auto lifetime = std::chrono::minutes(10);
    static inline const std::string stateKey = "state";
    static inline const std::string emailKey = "email";
    static inline const std::string tokenKey = "token";

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static BrowserSignIn& shared();
    explicit BrowserSignIn(Clock clock = &std::chrono::steady_clock::now);

    // Starts a pending sign-in, replacing one that was pending, and answers the value the page
    // must send back as "state" (32 hexadecimal digits from the system's random source).
    std::string begin();
    // The user gave up (went back, closed the screen).
    void cancel();
    bool isPending() const;

    // What became of a callback's query items.
    struct Result {
        // The items to sign in with ("email" and "token"), when the callback is taken.
        std::optional<std::map<std::string, std::string>> credentials;
        // Why it was refused (names no value), when it was.
        std::string refusal;
    };
    // `repeated` says that an item name appeared more than once in the query. A taken callback
    // ends the pending sign-in; so do an expired one and one with the right state but without
    // the e-mail or the token.
    Result accept(const std::map<std::string, std::string>& items, bool repeated);

private:
    Clock clock_;
    std::optional<std::string> state_;
    std::chrono::steady_clock::time_point startedAt_{};
};

} // namespace ov
