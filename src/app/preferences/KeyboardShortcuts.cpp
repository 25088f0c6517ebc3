/*
 * Connects shortcut recorders to a hot-key registry and holds the recorder's logic apart from any
 * widget. ShortcutLibrary is a set of callbacks, and on() fills them from a registry.
 * ShortcutRecorderModel takes key presses while it is recording, filters them, and passes the
 * acceptable ones to those callbacks. Pausing the hot keys is not done by the model: whoever
 * drives it must call pauseAll around a recording.
 */
#include "app/preferences/KeyboardShortcuts.h"

#include "platform/KeyboardShortcuts.h"
#include "platform/system/DisplayServer.h"

#include <memory>

namespace ov {

std::optional<std::string> globalHotKeysNote() {
    if (platform::displayServer() != platform::DisplayServer::wayland) {
        return std::nullopt;
    }
    return "Global hot keys are not available on this desktop: these shortcuts work only while an Orbel Video "
           "window is in front. The tray menu and the buttons still work.";
}

// One library for the whole process, made on first use with its callbacks empty until someone
// assigns them. A recorder copies it, so later assignments do not reach existing recorders.
ShortcutLibrary& ShortcutLibrary::shared() {
    static ShortcutLibrary library;
    return library;
}

// The callbacks keep a reference to the registry, which must therefore outlive each copy of the
// library.
ShortcutLibrary ShortcutLibrary::on(platform::KeyboardShortcuts& shortcuts) {
    ShortcutLibrary library;
    library.keys = [&shortcuts](const std::string& name) {
        const auto combination = shortcuts.shortcut(name);
        return combination ? combination->description() : std::string();
    };
    library.record = [&shortcuts](const std::string& name, QKeyCombination keys) -> std::optional<std::string> {
        const auto combination = platform::KeyCombination::fromQtKey(keys.key(), keys.keyboardModifiers().toInt());
        if (!combination) return "This key cannot be a shortcut.";
        if (auto error = shortcuts.setShortcut(name, *combination)) return error->message;
        return std::nullopt;
    };
    library.clear = [&shortcuts](const std::string& name) { shortcuts.setShortcut(name, std::nullopt); };
    // The names switched off while a recorder records, switched on again after.
    auto standingAside = std::make_shared<std::vector<std::string>>();
    library.pauseAll = [&shortcuts, standingAside](bool paused) {
        if (paused) {
            for (const auto& name : shortcuts.names()) {
                // Names that are already off are not noted, so resuming does not switch them on.
                // For the same reason a second pause in a row adds nothing.
                if (shortcuts.isLive(name)) {
                    shortcuts.disable(name);
                    standingAside->push_back(name);
                }
            }
        } else {
            for (const auto& name : *standingAside) shortcuts.enable(name);
            standingAside->clear();
        }
    };
    return library;
}

const std::vector<std::string>& listedShortcutNames() {
    static const std::vector<std::string> names = {
        "Start/Stop Recording",
        "Pause/Resume Recording",
        "Cancel Recording",
        "Highlight",
        "Mouse Emphasis",
        "Mouse Focus",
        "Eraser",
        "Clear Screen",
        "Close Markup Tool",
    };
    return names;
}

ShortcutRecorderModel::ShortcutRecorderModel(std::string name, ShortcutLibrary library)
    : name_(std::move(name)), library_(std::move(library)) {}

// Ends a recording without resuming the hot keys; a caller that paused them has to do that itself.
void ShortcutRecorderModel::setName(std::string name) {
    name_ = std::move(name);
    isRecording_ = false;
    message_.clear();
}

std::string ShortcutRecorderModel::keys() const { return library_.keys ? library_.keys(name_) : std::string(); }

std::string ShortcutRecorderModel::displayText() const {
    if (isRecording_) return recordingPrompt;
    const std::string current = keys();
    return current.empty() ? placeholder : current;
}

void ShortcutRecorderModel::startRecording() {
    isRecording_ = true;
    message_.clear();
}

void ShortcutRecorderModel::cancelRecording() { isRecording_ = false; }

// Calls changed even when the library has no clear callback.
void ShortcutRecorderModel::clear() {
    isRecording_ = false;
    if (library_.clear) library_.clear(name_);
    if (changed) changed();
}

ShortcutRecorderModel::Outcome ShortcutRecorderModel::refuse(std::string message) {
    message_ = std::move(message);
    isRecording_ = false;
    return Outcome::refused;
}

ShortcutRecorderModel::Outcome ShortcutRecorderModel::keyPressed(QKeyCombination combination) {
    if (!isRecording_) return Outcome::ignored;
    const int key = combination.key();
    // The keypad flag is dropped, so Ctrl with the keypad's 5 counts as plain Ctrl+5.
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers() & ~Qt::KeypadModifier;
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_unknown:
        return Outcome::ignored;
    default:
        break;
    }
    // Only the bare key cancels; Ctrl+Escape goes on and can be recorded. The same holds for
    // Backspace and Delete below.
    if (modifiers == Qt::NoModifier && key == Qt::Key_Escape) {
        isRecording_ = false;
        return Outcome::cancelled;
    }
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        clear();
        return Outcome::cleared;
    }
    const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F35;
    // Shift alone is not enough: Shift+A is refused, while F5 and Ctrl+A pass.
    if (!functionKey && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        return refuse("A shortcut needs Ctrl, Alt or Super, or a function key.");
    }
    if (!library_.record) return refuse("Shortcuts cannot be changed in this build.");
    // A returned message means refusal, so changed is called only when the library accepted the
    // keys.
    if (auto refusal = library_.record(name_, QKeyCombination(modifiers, static_cast<Qt::Key>(key)))) {
        return refuse(std::move(*refusal));
    }
    isRecording_ = false;
    if (changed) changed();
    return Outcome::recorded;
}

} // namespace ov
