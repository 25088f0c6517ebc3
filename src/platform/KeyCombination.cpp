/*
 * Translates a key combination between its forms: `fromQtKey` turns a Qt key event into an X11
 * keysym with modifier flags, `description` makes a readable label of it, and `toJson` and
 * `fromJson` store it and read it back. Input that fits no known key or valid record gives no
 * combination.
 */
#include "platform/KeyCombination.h"

#include "platform/x11/GlobalKeyMonitor.h"

#include <nlohmann/json.hpp>

#include <QtCore/qnamespace.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cctype>

namespace ov::platform {

namespace {

// Every modifier bit a combination may hold; `fromJson` rejects records with others.
constexpr std::uint32_t combinationModifiers = shiftModifier | controlModifier | optionModifier | commandModifier;

// Qt's codes of the keys that are not characters, and their keysyms.
struct SpecialKey {
    int qtKey;
    std::uint32_t keysym;
};
constexpr SpecialKey specialKeys[] = {
    {Qt::Key_Escape, XK_Escape},
    {Qt::Key_Tab, XK_Tab},
    {Qt::Key_Backspace, XK_BackSpace},
    {Qt::Key_Return, XK_Return},
    {Qt::Key_Enter, XK_KP_Enter},
    {Qt::Key_Insert, XK_Insert},
    {Qt::Key_Delete, XK_Delete},
    {Qt::Key_Pause, XK_Pause},
    {Qt::Key_Print, XK_Print},
    {Qt::Key_Home, XK_Home},
    {Qt::Key_End, XK_End},
    {Qt::Key_Left, XK_Left},
    {Qt::Key_Up, XK_Up},
    {Qt::Key_Right, XK_Right},
    {Qt::Key_Down, XK_Down},
    {Qt::Key_PageUp, XK_Page_Up},
    {Qt::Key_PageDown, XK_Page_Down},
    {Qt::Key_Space, XK_space},
};

} // namespace

std::string KeyCombination::description() const {
    std::string text;
    if (modifiers & controlModifier) text += "Ctrl+";
    if (modifiers & optionModifier) text += "Alt+";
    if (modifiers & shiftModifier) text += "Shift+";
    if (modifiers & commandModifier) text += "Super+";
    // Null for a keysym that Xlib has no name for; the label then ends in "?". Control and Shift
    // with the keysym of "a" give "Ctrl+Shift+A".
    const char* name = XKeysymToString(keysym);
    if (!name) {
        return text + "?";
    }
    std::string key = name;
    if (key.size() == 1) {
        key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    } else if (keysym == XK_space) {
        key = "Space";
    }
    return text + key;
}

std::optional<KeyCombination> KeyCombination::fromQtKey(int qtKey, unsigned qtModifiers) {
    std::uint32_t modifiers = 0;
    if (qtModifiers & Qt::ShiftModifier) modifiers |= shiftModifier;
    if (qtModifiers & Qt::ControlModifier) modifiers |= controlModifier;
    if (qtModifiers & Qt::AltModifier) modifiers |= optionModifier;
    if (qtModifiers & Qt::MetaModifier) modifiers |= commandModifier;
    // Must come before the Latin-1 test, which would also match. Qt codes letters in upper case,
    // while the stored keysym is the lower-case one: Key_A (0x41) becomes 'a' (0x61), and Shift is
    // kept only in the modifiers.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        return KeyCombination{static_cast<std::uint32_t>(qtKey - Qt::Key_A + 'a'), modifiers};
    }
    if (qtKey > 0x20 && qtKey <= 0xff) { // Latin-1 characters share their keysym's value
        return KeyCombination{static_cast<std::uint32_t>(qtKey), modifiers};
    }
    // Both sets of codes are consecutive, so the distance carries over: Key_F5 is 4 after Key_F1
    // and gives XK_F5.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35) {
        return KeyCombination{static_cast<std::uint32_t>(XK_F1 + (qtKey - Qt::Key_F1)), modifiers};
    }
    for (const auto& special : specialKeys) {
        if (special.qtKey == qtKey) {
            return KeyCombination{special.keysym, modifiers};
        }
    }
    // Reached, for example, when a modifier key is pressed alone.
    return std::nullopt;
}

nlohmann::json KeyCombination::toJson() const { return {{"keysym", keysym}, {"modifiers", modifiers}}; }

std::optional<KeyCombination> KeyCombination::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto keysym = value.find("keysym");
    const auto modifiers = value.find("modifiers");
    // Negative and fractional numbers are rejected along with missing fields.
    if (keysym == value.end() || !keysym->is_number_unsigned() || modifiers == value.end() ||
        !modifiers->is_number_unsigned()) {
        return std::nullopt;
    }
    // Read as 64 bits so that the range is tested on the full number; cut to 32 bits, 0x100000061
    // would pass as 0x61.
    const auto key = keysym->get<std::uint64_t>();
    const auto flags = modifiers->get<std::uint64_t>();
    if (key == 0 || key > 0x1fffffff || (flags & ~static_cast<std::uint64_t>(combinationModifiers)) != 0) {
        return std::nullopt;
    }
    return KeyCombination{static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(flags)};
}

} // namespace ov::platform
