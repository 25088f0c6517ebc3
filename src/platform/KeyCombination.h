#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace ov::platform {

// One key with the modifiers held with it, as a global hot key is given: the X keysym of the
// key (lower case for letters: XK_s is 0x73) and the `ModifierFlag` bits of
// platform/x11/GlobalKeyMonitor.h (Option, the Alt key, is 0x80000). Caps Lock and Num Lock
// never belong to a combination.
struct KeyCombination {
    std::uint32_t keysym = 0;
    std::uint32_t modifiers = 0;

    bool operator==(const KeyCombination&) const = default;

    // How people read it: "Alt+S", "Ctrl+Shift+F5", "Left" (modifiers in the order Ctrl, Alt,
    // Shift, Super).
    std::string description() const;

    // The combination of a Qt key press (`QKeyEvent::key()` and `modifiers()`), as a shortcut
    // recorder sees it; none for a key alone that is only a modifier, or a key without a keysym.
    static std::optional<KeyCombination> fromQtKey(int qtKey, unsigned qtModifiers);

    // The stored form: {"keysym": 115, "modifiers": 524288}. Reading anything else gives none.
    nlohmann::json toJson() const;
    static std::optional<KeyCombination> fromJson(const nlohmann::json& value);
};

} // namespace ov::platform
