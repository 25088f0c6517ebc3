/*
 * Keeps named global hot keys in step with what the user chose and with what is actually grabbed.
 * Registering an action, enabling and disabling all end in update, which compares whether a name
 * should be active with its live flag and grabs or ungrabs only when they differ. A changed
 * combination takes another path: setShortcut grabs it first and writes it to user defaults only
 * afterwards. Key events return from the grabber with a numeric id, which handle maps back to the
 * name's action. Nothing here is locked, so calls and events must share one thread.
 */
#include "platform/KeyboardShortcuts.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ov::platform {

namespace {

class XGrabber final : public KeyboardShortcuts::Grabber {
public:
    explicit XGrabber(std::function<void(int, HotKeyGrabber::Event)> handler) : grabber_(std::move(handler)) {
        // A missing display costs only a warning: the object is still built, so names, defaults
        // and stored choices keep working without hot keys.
        if (!grabber_.isActive()) {
            log(LogLevel::warning, "hotkeys", "no X display, global shortcuts are off");
        }
    }
    GrabResult grab(int id, KeyCombination combination) override { return grabber_.grab(id, combination); }
    void ungrab(int id) override { grabber_.ungrab(id); }

private:
    HotKeyGrabber grabber_;
};

} // namespace

std::unique_ptr<KeyboardShortcuts::Grabber> KeyboardShortcuts::makeXGrabber(
    std::function<void(int, HotKeyGrabber::Event)> handler) {
    return std::make_unique<XGrabber>(std::move(handler));
}

KeyboardShortcuts& KeyboardShortcuts::shared() {
    // Allocated once and never deleted, so the destructor does not run at process exit, when other
    // static objects may already be gone.
    static auto* shortcuts = new KeyboardShortcuts(&KeyboardShortcuts::makeXGrabber, UserDefaults::standard());
    return *shortcuts;
}

// The handler captures this, so the object must stay at one address; the deleted copy operations
// see to that.
KeyboardShortcuts::KeyboardShortcuts(
    const std::function<std::unique_ptr<Grabber>(std::function<void(int, HotKeyGrabber::Event)>)>& makeGrabber,
    UserDefaults& defaults)
    : defaults_(defaults), grabber_(makeGrabber([this](int id, HotKeyGrabber::Event event) { handle(id, event); })) {}

KeyboardShortcuts::~KeyboardShortcuts() {
    for (auto& [name, entry] : entries_) {
        // Only live entries hold a grab. The grabber is still usable here, since members are
        // destroyed after this body.
        if (entry.live) grabber_->ungrab(entry.id);
    }
}

void KeyboardShortcuts::define(const std::string& name, std::optional<KeyCombination> defaultShortcut) {
    if (entries_.count(name)) {
        return;
    }
    Entry entry;
    // Ids start at 1 and follow the order of definition: with two names defined, the third gets 3.
    // Entries are never erased, so an id is never given out twice.
    entry.id = static_cast<int>(order_.size()) + 1;
    entry.defaultShortcut = defaultShortcut;
    entries_.emplace(name, std::move(entry));
    order_.push_back(name);
}

std::vector<std::string> KeyboardShortcuts::names() const { return order_; }

KeyboardShortcuts::Entry* KeyboardShortcuts::find(const std::string& name) {
    const auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

const KeyboardShortcuts::Entry* KeyboardShortcuts::find(const std::string& name) const {
    const auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

void KeyboardShortcuts::onKeyDown(const std::string& name, std::function<void()> action) {
    define(name, std::nullopt);
    // The define call above guarantees that find succeeds, and a map node does not move, so the
    // reference stays valid when further names are added.
    Entry& entry = *find(name);
    // An empty function takes the action away: the name stays enabled, but update lets go of the
    // key unless a key-up action remains.
    entry.keyDown = std::move(action);
    entry.enabled = true;
    update(name, entry);
}

void KeyboardShortcuts::onKeyUp(const std::string& name, std::function<void()> action) {
    define(name, std::nullopt);
    Entry& entry = *find(name);
    entry.keyUp = std::move(action);
    entry.enabled = true;
    update(name, entry);
}

void KeyboardShortcuts::enable(const std::string& name) {
    define(name, std::nullopt);
    Entry& entry = *find(name);
    entry.enabled = true;
    update(name, entry);
}

void KeyboardShortcuts::disable(const std::string& name) {
    define(name, std::nullopt);
    Entry& entry = *find(name);
    // The actions and the stored combination stay, so a later enable brings the same hot key back.
    entry.enabled = false;
    update(name, entry);
}

bool KeyboardShortcuts::isEnabled(const std::string& name) const {
    const Entry* entry = find(name);
    return entry && entry->enabled;
}

bool KeyboardShortcuts::hasAction(const std::string& name) const {
    const Entry* entry = find(name);
    return entry && (entry->keyDown || entry->keyUp);
}

bool KeyboardShortcuts::isLive(const std::string& name) const {
    const Entry* entry = find(name);
    return entry && entry->live;
}

// Reads user defaults on each call instead of caching. With a default of Alt+S, nothing stored
// gives Alt+S, a stored null gives none, and a stored object gives its own combination.
std::optional<KeyCombination> KeyboardShortcuts::shortcut(const std::string& name) const {
    if (const auto stored = defaults_.object(defaultsKey(name))) {
        // null: removed by the user; an unreadable value counts as nothing stored.
        if (stored->is_null()) return std::nullopt;
        if (auto combination = KeyCombination::fromJson(*stored)) return combination;
    }
    return defaultShortcut(name);
}

std::optional<KeyCombination> KeyboardShortcuts::defaultShortcut(const std::string& name) const {
    const Entry* entry = find(name);
    return entry ? entry->defaultShortcut : std::nullopt;
}

KeyboardShortcutError KeyboardShortcuts::error(GrabResult result, const std::string& name,
                                               KeyCombination combination) const {
    KeyboardShortcutError failure;
    failure.name = name;
    failure.combination = combination;
    const std::string keys = combination.description();
    switch (result) {
    case GrabResult::unknownKey:
        failure.kind = KeyboardShortcutError::Kind::unknownKey;
        failure.message = keys + " cannot be typed on this keyboard.";
        break;
    case GrabResult::noDisplay:
        failure.kind = KeyboardShortcutError::Kind::noDisplay;
        failure.message = keys + " cannot be used: global shortcuts need an X11 session.";
        break;
    default:
        failure.kind = KeyboardShortcutError::Kind::alreadyGrabbed;
        failure.message = keys + " is already used by another application, so \"" + name +
                          "\" has no shortcut. Choose another one in the preferences.";
        break;
    }
    return failure;
}

void KeyboardShortcuts::update(const std::string& name, Entry& entry) {
    const auto combination = shortcut(name);
    const bool wanted = entry.enabled && (entry.keyDown || entry.keyUp) && combination.has_value();
    // Only the two flags are compared, so a live name whose combination has changed is not grabbed
    // anew here; setShortcut has to do that itself.
    if (wanted == entry.live) {
        return;
    }
    if (!wanted) {
        grabber_->ungrab(entry.id);
        entry.live = false;
        return;
    }
    const GrabResult result = grabber_->grab(entry.id, *combination);
    entry.live = result == GrabResult::grabbed;
    // After a failed grab live stays false, so the next enable or action for this name tries
    // again. A missing display is not reported for each name, as XGrabber warns about it once.
    if (!entry.live && result != GrabResult::noDisplay) {
        const auto failure = error(result, name, *combination);
        log(LogLevel::warning, "hotkeys", failure.message);
        if (onGrabFailure) onGrabFailure(failure);
    }
}

std::optional<KeyboardShortcutError> KeyboardShortcuts::setShortcut(const std::string& name,
                                                                    std::optional<KeyCombination> combination) {
    define(name, std::nullopt);
    Entry& entry = *find(name);
    const auto old = shortcut(name);
    // Compares with the effective combination: choosing Alt+S when that is already the default
    // stores nothing and leaves the grab alone.
    if (old == combination) {
        return std::nullopt;
    }
    if (combination) {
        for (const auto& other : order_) {
            // Names that are disabled or have no action count too, with their stored or default
            // combination, so enabling one later cannot collide with this choice.
            if (other != name && shortcut(other) == combination) {
                KeyboardShortcutError failure;
                failure.kind = KeyboardShortcutError::Kind::usedByAnotherName;
                failure.name = name;
                failure.combination = *combination;
                failure.otherName = other;
                failure.message = combination->description() + " is already the shortcut of \"" + other + "\".";
                return failure;
            }
        }
        // The new combination is tried before anything changes; the old one stays otherwise.
        const GrabResult result = grabber_->grab(entry.id, *combination);
        // Without a display the choice is still accepted and stored, with live set to false below.
        if (result != GrabResult::grabbed && result != GrabResult::noDisplay) {
            // The old combination is grabbed again under the same id after the failed attempt; if
            // that fails as well, the name is no longer live.
            if (entry.live && old && grabber_->grab(entry.id, *old) != GrabResult::grabbed) {
                entry.live = false;
            }
            return error(result, name, *combination);
        }
        entry.live = result == GrabResult::grabbed;
    }
    // Removal is written as null, because an absent key would make shortcut fall back to the
    // default.
    defaults_.set(defaultsKey(name), combination ? combination->toJson() : nlohmann::json(nullptr));
    if (entry.live && !combination) {
        grabber_->ungrab(entry.id);
        entry.live = false;
    }
    // A probe of a name that is not live lets go again.
    if (entry.live && !(entry.enabled && (entry.keyDown || entry.keyUp))) {
        grabber_->ungrab(entry.id);
        entry.live = false;
    }
    if (onShortcutChange) onShortcutChange(name);
    return std::nullopt;
}

std::optional<KeyboardShortcutError> KeyboardShortcuts::reset(const std::string& name) {
    define(name, std::nullopt);
    const auto fallback = defaultShortcut(name);
    // Going through setShortcut applies the conflict check and the grab to the default as well. If
    // it is refused, the user's stored choice must survive, so the key is removed only after
    // success.
    if (auto failure = setShortcut(name, fallback)) {
        return failure;
    }
    defaults_.remove(defaultsKey(name));
    return std::nullopt;
}

void KeyboardShortcuts::handle(int id, HotKeyGrabber::Event event) {
    // Entries are keyed by name, so the id is found by a linear search.
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [id](const auto& pair) { return pair.second.id == id; });
    // An event for a name that is no longer live is dropped.
    if (it == entries_.end() || !it->second.live) {
        return;
    }
    // A copy: the action may change this name (disable it, give it another action).
    const auto action = event == HotKeyGrabber::Event::pressed ? it->second.keyDown : it->second.keyUp;
    if (action) action();
}

} // namespace ov::platform
