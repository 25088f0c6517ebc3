/*
 * Keeps at most one pending browser sign-in, as a random state and its start time, and decides
 * whether a callback's items may go on. begin() sets both, cancel() drops the state, and accept()
 * checks in a fixed order: pending, age, state, then the bounds. The state is given up between the
 * last two, which makes a sign-in usable once.
 */
#include "app/BrowserSignIn.h"

#include <QRandomGenerator>

#include <array>
#include <cstdint>

namespace ov {

namespace {

// Compares without stopping at the first difference.
bool sameText(const std::string& a, const std::string& b) {
    // Leaving early here reveals only the length, which is 32 for every state begin() makes.
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

// An item's name for a log line: bounded, every byte that is not printable ASCII as "?".
std::string quotedName(const std::string& name) {
    if (name.size() > BrowserSignIn::maxNameLength) {
        return "(with a name longer than " + std::to_string(BrowserSignIn::maxNameLength) + " bytes)";
    }
    std::string text = "\"";
    // A line break in a name thus cannot split the log line.
    for (const char c : name) text += c >= 0x20 && c < 0x7f ? c : '?';
    return text + "\"";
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
        // Takes the highest four bits first and keeps leading zeros, so each word gives exactly
        // eight digits: 0x1f becomes "0000001f".
        for (int shift = 28; shift >= 0; shift -= 4) state += digits[(word >> shift) & 0xf];
    }
    state_ = state;
    startedAt_ = clock_();
    return state;
}

void BrowserSignIn::cancel() { state_.reset(); }

// Uses the same limit as accept(): at exactly ten minutes the sign-in has expired for both.
bool BrowserSignIn::isPending() const { return state_ && clock_() - startedAt_ < lifetime; }

BrowserSignIn::Result BrowserSignIn::accept(const std::map<std::string, std::string>& items,
                                            const std::optional<std::string>& repeated) {
    if (!state_) {
        return {std::nullopt, "no browser sign-in is pending"};
    }
    if (clock_() - startedAt_ >= lifetime) {
        state_.reset();
        return {std::nullopt, "the browser sign-in expired"};
    }
    if (const auto state = items.find(stateKey); state != items.end() && !sameText(state->second, *state_)) {
        // Not the page the application opened; the real one may still answer.
        return {std::nullopt, "its state does not match the pending sign-in"};
    }
    // Cleared before the checks below, so a callback refused by them cannot be tried again.
    state_.reset();
    // A map holds one value per name, so a repeat cannot be seen in `items` and the caller has to
    // report it.
    if (repeated) {
        return {std::nullopt, "the item " + quotedName(*repeated) + " appears more than once"};
    }
    if (items.size() > maxItems) {
        return {std::nullopt,
                "it carries " + std::to_string(items.size()) + " items, more than " + std::to_string(maxItems)};
    }
    for (const auto& [name, value] : items) {
        // Names are checked before values, so the refusal below quotes only a name within bounds.
        // The limits are inclusive: a value of 4096 bytes passes, 4097 does not.
        if (name.size() > maxNameLength) {
            return {std::nullopt, "an item's name is longer than " + std::to_string(maxNameLength) + " bytes"};
        }
        if (value.size() > maxValueLength) {
            return {std::nullopt,
                    "the item " + quotedName(name) + " is longer than " + std::to_string(maxValueLength) + " bytes"};
        }
    }
    return {items, {}};
}

} // namespace ov
