/*
 * Binds the named hot keys to application actions through one static table, which serves both for
 * declaring the default keys and for attaching the actions. Registration turns each row into a
 * callback, either a posted notification or one of two handlers, hands it to the registry and then
 * switches off the keys that belong to a running recording. Later switching goes through
 * `setShortcutEnabled`, which registers on first need. The class keeps no changing state: whether
 * actions exist is asked of the registry passed in.
 */
#include "app/ShortcutsManager.h"

#include "app/ShellServices.h"
#include "backend/UserManager.h"
#include "capture/RecordingManager.h"
#include "foundation/EventNames.h"
#include "foundation/EventTracker.h"
#include "foundation/NotificationNames.h"
#include "platform/KeyboardShortcuts.h"
#include "platform/x11/GlobalKeyMonitor.h"
#include "upload/VideoUploadManager.h"

#include <X11/keysym.h>

namespace ov {

namespace {

platform::KeyCombination alt(std::uint32_t keysym) { return {keysym, platform::optionModifier}; }
platform::KeyCombination plain(std::uint32_t keysym) { return {keysym, 0}; }

} // namespace

const std::vector<ShortcutsManager::Definition>& ShortcutsManager::definitions() {
    namespace name = ShortcutName;
    namespace posted = NotificationName;
    // Built on the first call and kept for the life of the process, so callers may hold the
    // reference. A row with a null notification needs its own branch in `registerShortcuts`: the
    // general branch dereferences the pointer when the key fires.
    static const std::vector<Definition> list = {
        {name::startStopRecording, alt(XK_s), false, nullptr},
        {name::pauseResumeRecording, alt(XK_p), false, &posted::pauseOrResumeRecording},
        {name::cancelRecording, alt(XK_d), false, &posted::cancelRecording},
        {name::mouseEmphasis, alt(XK_a), false, &posted::mouseEmphasisWindow},
        {name::mouseFocus, alt(XK_f), false, &posted::torchWindow},
        {name::highlight, alt(XK_h), false, &posted::sketchWindow},
        {name::eraser, alt(XK_e), false, &posted::eraser},
        {name::clearScreen, alt(XK_z), false, nullptr},
        {name::closeMarkupTool, alt(XK_c), false, &posted::hideMarkupTool},
        {name::changeColorLeft, plain(XK_Left), true, &posted::changeColorLeft},
        {name::changeColorRight, plain(XK_Right), true, &posted::changeColorRight},
        {name::increaseBrushSize, plain(XK_Up), true, &posted::increaseBrushSize},
        {name::decreaseBrushSize, plain(XK_Down), true, &posted::decreaseBrushSize},
    };
    return list;
}

void ShortcutsManager::defineShortcuts(platform::KeyboardShortcuts& shortcuts) {
    for (const auto& definition : definitions()) {
        shortcuts.define(definition.name, definition.defaultShortcut);
    }
}

void ShortcutsManager::registerShortcuts(platform::KeyboardShortcuts& shortcuts) {
    defineShortcuts(shortcuts);
    for (const auto& definition : definitions()) {
        // The two rows without a notification are told apart by name and get their own handlers.
        // The rest share one lambda that differs in the pointer it captures.
        std::function<void()> action;
        if (definition.name == ShortcutName::startStopRecording) {
            action = &ShortcutsManager::handleStartStop;
        } else if (definition.name == ShortcutName::clearScreen) {
            action = &ShortcutsManager::handleClearScreen;
        } else {
            action = [notification = definition.notification] { postShortcutNotification(*notification); };
        }
        // The unmodified arrow keys take this branch: Up, for `increaseBrushSize`, acts on
        // release, while Alt+P, for `pauseResumeRecording`, acts on press.
        if (definition.onKeyUp) {
            shortcuts.onKeyUp(definition.name, std::move(action));
        } else {
            shortcuts.onKeyDown(definition.name, std::move(action));
        }
    }
    // Must come after the loop. Giving a name its action switches it on, so an earlier call would
    // be undone and the plain arrow keys would stay taken from other applications.
    disableShortcuts(shortcuts);
}

void ShortcutsManager::setShortcutEnabled(platform::KeyboardShortcuts& shortcuts, const std::string& name,
                                          bool enabled) {
    if (!enabled) {
        shortcuts.disable(name);
        return;
    }
    // One name stands for the whole table, because `registerShortcuts` gives every row its action
    // in one pass. That pass ends by switching the group off, so the requested name is enabled
    // after it, not before.
    if (!shortcuts.hasAction(ShortcutName::startStopRecording)) {
        registerShortcuts(shortcuts);
    }
    shortcuts.enable(name);
}

void ShortcutsManager::disableShortcuts(platform::KeyboardShortcuts& shortcuts) {
    namespace name = ShortcutName;
    // This list is separate from the table in `definitions`: a new key that should rest outside a
    // recording has to be added here too, or it stays on after registration.
    for (const auto* off :
         {&name::pauseResumeRecording, &name::cancelRecording, &name::increaseBrushSize, &name::decreaseBrushSize,
          &name::changeColorLeft, &name::changeColorRight, &name::closeMarkupTool, &name::mouseEmphasis,
          &name::clearScreen, &name::eraser, &name::highlight, &name::mouseFocus}) {
        shortcuts.disable(*off);
    }
    // A recording kept through a sign-out has ended: a signed-out application grabs no key.
    if (!UserManager::shared().isLoggedIn()) shortcuts.disable(ShortcutName::startStopRecording);
}

void ShortcutsManager::handleStartStop() {
    const auto manager = RecordingManager::shared();
    // A missing manager counts as no recording in progress, so the key then goes on to the start
    // path.
    if (manager && manager->isRecordingInProgress()) {
        post(NotificationName::startStopRecording, true);
        EventTracker::track(Events::stopRecording);
        return;
    }
    // Signed out, the key only stops the recording the sign-out kept.
    if (!UserManager::shared().isLoggedIn()) return;
    if (manager) {
        manager->startRecordingFromShortcut();
    }
    EventTracker::track(Events::startRecording);
    VideoUploadManager::shared();
}

void ShortcutsManager::handleClearScreen() {
    // Clearing has its own handler because it is tracked as well as posted.
    // `WindowManager::resetDrawing` receives the notification, closes the torch and clears the
    // sketch.
    EventTracker::track(Events::resetDrawMarkupTool);
    postShortcutNotification(NotificationName::resetDraw);
}

void ShortcutsManager::postShortcutNotification(const NotificationName::Name<>& notification) { post(notification); }

} // namespace ov
