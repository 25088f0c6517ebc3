#pragma once

#include <QKeyCombination>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov {

namespace platform {
class KeyboardShortcuts;
}

// What the shortcuts pane needs of the global hot keys; the hot-key registry fills `shared()`.
struct ShortcutLibrary {
    // How the name's combination reads now (the user's, else its default: "Alt+S"); empty when
    // it has none.
    std::function<std::string(const std::string& name)> keys;
    // Makes the combination the name's: grabbed at once and kept across restarts. Answers the
    // message to show when it is refused, with nothing changed (another shortcut has it: the
    // message names that shortcut; another program holds it).
    std::function<std::optional<std::string>(const std::string& name, QKeyCombination combination)> record;
    // The name's hot key answers to no combination any more (kept across restarts).
    std::function<void(const std::string& name)> clear;
    // While a recorder takes a combination, every hot key stands aside (true) so that the keys
    // reach it; false puts them back.
    std::function<void(bool paused)> pauseAll;

    static ShortcutLibrary& shared();
    // The pane on a hot-key registry: combinations read as it writes them ("Alt+S"), its refusals'
    // messages, and standing aside by switching the live hot keys off and back on.
    static ShortcutLibrary on(platform::KeyboardShortcuts& shortcuts);
};

// What the pane says above its rows when global hot keys cannot work here: on a Wayland session
// the application's key grabs (on XWayland) fire only while one of its own windows has the focus.
// Nothing on an X11 session.
std::optional<std::string> globalHotKeysNote();

// The shortcuts the pane lists, in its order (the colour and brush-size keys are not listed).
const std::vector<std::string>& listedShortcutNames();

// One recorder control without a window: it shows a name's combination (or "Record Shortcut"),
// and while recording takes the next key combination for that name. Main thread.
class ShortcutRecorderModel {
public:
    static constexpr const char* placeholder = "Record Shortcut";
    static constexpr const char* recordingPrompt = "Press Shortcut";

    enum class Outcome { ignored, recorded, refused, cancelled, cleared };

    explicit ShortcutRecorderModel(std::string name, ShortcutLibrary library = ShortcutLibrary::shared());

    const std::string& name() const { return name_; }
    // Points the recorder at another name (a reused row); a recording in progress ends.
    void setName(std::string name);

    // How the name's combination reads; empty when none.
    std::string keys() const;
    // What the control shows: the prompt while recording, else the combination, else the
    // placeholder.
    std::string displayText() const;
    bool isRecording() const { return isRecording_; }
    void startRecording();
    void cancelRecording();
    // The small cross: the name answers to no combination any more.
    void clear();

    // A key pressed while recording. Escape ends the recording, Backspace or Delete clears the
    // shortcut; a modifier alone is ignored (the user is still pressing). A combination needs
    // Ctrl, Alt or Super unless its key is a function key; one the hot keys refuse (another
    // shortcut has it, another program holds it) is refused with their message. Every outcome
    // but `ignored` ends the recording.
    Outcome keyPressed(QKeyCombination combination);
    // Why the last combination was refused.
    const std::string& message() const { return message_; }
    // Called after the combination changed (recorded or cleared).
    std::function<void()> changed;

private:
    Outcome refuse(std::string message);

    std::string name_;
    ShortcutLibrary library_;
    bool isRecording_ = false;
    std::string message_;
};

} // namespace ov
