#include "app/BrowserSignIn.h"

#include <QRandomGenerator>

#include <array>
#include <cstdint>

namespace ov {

namespace {

// Compares without stopping at the first difference.
bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

} // namespace

BrowserSignIn& BrowserSignIn::shared() {
    static BrowserSignIn instance;
    return instance;
}

BrowserSignIn::BrowserSignIn(Clock clock) : clock_(std::move(clock)) {}

std::string BrowserSignIn::begin() {
    std::array<std::uint32_t, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    static constexpr char digits[] = "0123456789abcdef";
    std::string state;
    for (std::uint32_t word : words) {
        for (int shift = 28; shift >= 0; shift -= 4) state += digits[(word >> shift) & 0xf];
    }
    state_ = state;
    startedAt_ = clock_();
    return state;
}

void BrowserSignIn::cancel() { state_.reset(); }

bool BrowserSignIn::isPending() const { return state_ && clock_() - startedAt_ < lifetime; }

BrowserSignIn::Result BrowserSignIn::accept(const std::map<std::string, std::string>& items, bool repeated) {
    if (!state_) {
        return {std::nullopt, "no browser sign-in is pending"};
    }
    if (clock_() - startedAt_ >= lifetime) {
        state_.reset();
        return {std::nullopt, "the browser sign-in expired"};
    }
    const auto state = items.find(stateKey);
    if (state == items.end() || !sameText(state->second, *state_)) {
        // Not the page the application opened; the real one may still answer.
        return {std::nullopt, "its state does not match the pending sign-in"};
    }
    state_.reset();
    if (repeated) {
        return {std::nullopt, "an item appears more than once"};
    }
    const auto email = items.find(emailKey);
    const auto token = items.find(tokenKey);
    if (email == items.end() || token == items.end() || email->second.empty() || token->second.empty()) {
        return {std::nullopt, "it lacks the e-mail or the token"};
    }
    return {std::map<std::string, std::string>{{emailKey, email->second}, {tokenKey, token->second}}, {}};
}

} // namespace ov
