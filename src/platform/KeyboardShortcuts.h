#pragma once

#include "platform/KeyCombination.h"
#include "platform/x11/HotKeyGrabber.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov::platform {

class UserDefaults;

// Why a hot key could not be set or switched on. `message` names the combination and is meant
// for the user ("Alt+S is already used by another application.").
struct KeyboardShortcutError {
    enum class Kind { alreadyGrabbed, usedByAnotherName, unknownKey, noDisplay };
    Kind kind = Kind::alreadyGrabbed;
    std::string name;           // the shortcut asked for
    KeyCombination combination; // the combination that failed
    std::string otherName;      // usedByAnotherName: the shortcut that has it
    std::string message;
};

// The global keyboard shortcuts by name. A name is defined once with its default combination;
// the user's own choice for it is kept in user defaults under "KeyboardShortcuts_" + name
// ({"keysym": ..., "modifiers": ...}; null when the user removed it; nothing stored: the
// default). A name's hot key is live while it has a combination, an action and is enabled;
// giving it an action enables it. Main thread only.
class KeyboardShortcuts final {
public:
    // Where the combinations are grabbed: the X server (HotKeyGrabber) or a test's stand-in.
    class Grabber {
    public:
        virtual ~Grabber() = default;
        virtual GrabResult grab(int id, KeyCombination combination) = 0;
        virtual void ungrab(int id) = 0;
    };

    // On the X server and the standard user defaults; made on first use.
    static KeyboardShortcuts& shared();
    // The grabber on the X server (HotKeyGrabber on its own connection).
    static std::unique_ptr<Grabber> makeXGrabber(std::function<void(int, HotKeyGrabber::Event)> handler);
    // `makeGrabber` receives the entry the grabber calls with each id's key event.
    KeyboardShortcuts(
        const std::function<std::unique_ptr<Grabber>(std::function<void(int, HotKeyGrabber::Event)>)>& makeGrabber,
        UserDefaults& defaults);
    ~KeyboardShortcuts();
    KeyboardShortcuts(const KeyboardShortcuts&) = delete;
    KeyboardShortcuts& operator=(const KeyboardShortcuts&) = delete;

    static std::string defaultsKey(const std::string& name) { return "KeyboardShortcuts_" + name; }

    // Defines a name with its default (again: nothing changes).
    void define(const std::string& name, std::optional<KeyCombination> defaultShortcut);
    std::vector<std::string> names() const; // in the order they were defined

    // The action run when the key goes down (once while it is held), or when it comes up.
    // Setting one enables the name.
    void onKeyDown(const std::string& name, std::function<void()> action);
    void onKeyUp(const std::string& name, std::function<void()> action);

    void enable(const std::string& name);
    void disable(const std::string& name);
    bool isEnabled(const std::string& name) const;
    // The name has a key-down or key-up action.
    bool hasAction(const std::string& name) const;
    // The hot key is grabbed now.
    bool isLive(const std::string& name) const;

    // The name's combination: the user's, else the default; none when the user removed it.
    std::optional<KeyCombination> shortcut(const std::string& name) const;
    std::optional<KeyCombination> defaultShortcut(const std::string& name) const;

    // Changes the name's combination (none removes it) and stores it. Refused, with nothing
    // changed, when another name has the combination or another application holds it.
    std::optional<KeyboardShortcutError> setShortcut(const std::string& name,
                                                     std::optional<KeyCombination> combination);
    // Back to the default (the stored choice is removed).
    std::optional<KeyboardShortcutError> reset(const std::string& name);

    // Told when a name that should be live could not grab its combination (at enable or at
    // start); the other names go on.
    std::function<void(const KeyboardShortcutError&)> onGrabFailure;
    // Told when a name's combination changed.
    std::function<void(const std::string& name)> onShortcutChange;

private:
    struct Entry {
        int id = 0;
        std::optional<KeyCombination> defaultShortcut;
        std::function<void()> keyDown;
        std::function<void()> keyUp;
        bool enabled = true;
        bool live = false;
    };
    Entry* find(const std::string& name);
    const Entry* find(const std::string& name) const;
    void update(const std::string& name, Entry& entry);
    void handle(int id, HotKeyGrabber::Event event);
    KeyboardShortcutError error(GrabResult result, const std::string& name, KeyCombination combination) const;

    UserDefaults& defaults_;
    std::unique_ptr<Grabber> grabber_;
    std::map<std::string, Entry> entries_;
    std::vector<std::string> order_;
};

} // namespace ov::platform
