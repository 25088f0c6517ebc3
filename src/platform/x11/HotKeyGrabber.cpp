/*
 * Registers key combinations as passive grabs on the root window and reports their presses and
 * releases by id. The constructor finds out which modifier bits Alt, Super and Num Lock have on
 * this keyboard; grab() builds its masks from them, and readEvents() strips the lock bits before
 * it compares an event with grabs_. The set held_ links a press to its release, so that
 * auto-repeat is reported once. Grab errors arrive asynchronously, hence the error trap and the
 * XSync calls around it.
 */
#include "platform/x11/HotKeyGrabber.h"

#include "platform/x11/GlobalKeyMonitor.h"

#include <QPointer>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <vector>

namespace ov::platform {

namespace {

Display* xdisplay(void* display) { return static_cast<Display*>(display); }

// Errors of one display are caught while a grab is checked (another client's grab answers
// BadAccess, which Xlib's default handler would end the process for); others go on to the
// handler that was there before.
Display* trappedDisplay = nullptr;
int trappedError = 0;
XErrorHandler previousHandler = nullptr;

// Keeps only the first error, since one grab sends several requests and more than one may be
// refused.
int trapError(Display* display, XErrorEvent* error) {
    if (display == trappedDisplay) {
        if (trappedError == 0) trappedError = error->error_code;
        return 0;
    }
    return previousHandler ? previousHandler(display, error) : 0;
}

// The modifier mask (Mod1..Mod5) that a key with this keysym sets, or 0.
unsigned modifierMask(Display* display, KeySym keysym) {
    const KeyCode keycode = XKeysymToKeycode(display, keysym);
    XModifierKeymap* map = XGetModifierMapping(display);
    // Unused slots of the modifier map hold 0, so a keycode of 0 would match an empty slot and
    // give a wrong mask.
    if (!map || keycode == 0) {
        if (map) XFreeModifiermap(map);
        return 0;
    }
    unsigned mask = 0;
    // The map has eight rows of max_keypermod keycodes, and the row number is the bit number: a
    // key found in row 3 gives 8 (Mod1Mask), one in row 6 gives 64 (Mod4Mask).
    for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == keycode) {
                mask = 1u << modifier;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

} // namespace

HotKeyGrabber::HotKeyGrabber(std::function<void(int id, Event)> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return;
    }
    // A held key then sends presses without the releases between them.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    altMask_ = modifierMask(display, XK_Alt_L);
    if (altMask_ == 0) altMask_ = Mod1Mask;
    superMask_ = modifierMask(display, XK_Super_L);
    if (superMask_ == 0) superMask_ = Mod4Mask;
    numLockMask_ = modifierMask(display, XK_Num_Lock);
    root_ = static_cast<std::uint32_t>(DefaultRootWindow(display));
    display_ = display;
    notifier_ = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &HotKeyGrabber::readEvents);
}

HotKeyGrabber::~HotKeyGrabber() {
    if (display_) {
        for (const auto& [id, grab] : grabs_) {
            release(grab);
        }
        // Deleted here, not left to the QObject parent, which would do it only after the
        // connection and its socket were closed.
        delete notifier_;
        XCloseDisplay(xdisplay(display_));
    }
}

// Caps Lock is not translated, as lockVariants() covers both of its states.
unsigned HotKeyGrabber::maskOf(std::uint32_t modifiers) const {
    unsigned mask = 0;
    if (modifiers & shiftModifier) mask |= ShiftMask;
    if (modifiers & controlModifier) mask |= ControlMask;
    if (modifiers & optionModifier) mask |= altMask_;
    if (modifiers & commandModifier) mask |= superMask_;
    return mask;
}

// The server matches a grab's modifiers exactly, so each lock state needs a grab of its own. With
// Num Lock on Mod2 (16) and Caps Lock as 2, the variants are 0, 2, 16 and 18.
std::vector<unsigned> HotKeyGrabber::lockVariants() const {
    std::vector<unsigned> variants = {0, LockMask};
    if (numLockMask_ != 0) {
        variants.push_back(numLockMask_);
        variants.push_back(numLockMask_ | LockMask);
    }
    return variants;
}

void HotKeyGrabber::release(const Grab& grab) {
    Display* display = xdisplay(display_);
    for (unsigned lock : lockVariants()) {
        XUngrabKey(display, static_cast<int>(grab.keycode), grab.mask | lock, root_);
    }
}

GrabResult HotKeyGrabber::grab(int id, KeyCombination combination) {
    // The old combination goes first, so after a failed grab the id holds nothing.
    ungrab(id);
    if (!display_) {
        return GrabResult::noDisplay;
    }
    Display* display = xdisplay(display_);
    const KeyCode keycode = XKeysymToKeycode(display, combination.keysym);
    if (keycode == 0) {
        return GrabResult::unknownKey;
    }
    const Grab wanted{keycode, maskOf(combination.modifiers)};
    // Brings in the errors of earlier requests before the trap is set, so that they are not taken
    // for a refusal of this grab.
    XSync(display, False);
    trappedDisplay = display;
    trappedError = 0;
    previousHandler = XSetErrorHandler(trapError);
    for (unsigned lock : lockVariants()) {
        XGrabKey(display, keycode, wanted.mask | lock, root_, False, GrabModeAsync, GrabModeAsync);
    }
    // XGrabKey has no reply; this round trip makes its errors arrive while the trap is still in
    // place.
    XSync(display, False);
    const int error = trappedError;
    XSetErrorHandler(previousHandler);
    trappedDisplay = nullptr;
    if (error != 0) {
        // Some variants may have been taken before the refusal: none is kept.
        trappedDisplay = display;
        previousHandler = XSetErrorHandler(trapError);
        release(wanted);
        XSync(display, False);
        XSetErrorHandler(previousHandler);
        trappedDisplay = nullptr;
        return GrabResult::alreadyGrabbed;
    }
    // Stored only after the server accepted every variant, so readEvents() never matches a refused
    // combination.
    grabs_[id] = wanted;
    // Events that came in while waiting for the server are already read off the socket.
    if (XEventsQueued(display, QueuedAlready) > 0) {
        // Queued, so that the handler does not run inside grab(), before the caller has the
        // result.
        QMetaObject::invokeMethod(this, &HotKeyGrabber::readEvents, Qt::QueuedConnection);
    }
    return GrabResult::grabbed;
}

void HotKeyGrabber::ungrab(int id) {
    const auto it = grabs_.find(id);
    if (it == grabs_.end()) {
        return;
    }
    release(it->second);
    XFlush(xdisplay(display_));
    grabs_.erase(it);
    // A key still down when its id is ungrabbed gets no released call later.
    held_.erase(id);
}

void HotKeyGrabber::readEvents() {
    Display* display = xdisplay(display_);
    const unsigned locks = LockMask | numLockMask_;
    std::vector<std::pair<int, Event>> events;
    // Drains the queue completely: the notifier reacts to data on the socket, not to events Xlib
    // has already read from it.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != KeyPress && event.type != KeyRelease) {
            continue;
        }
        const unsigned keycode = event.xkey.keycode;
        // Drops the lock bits and the mouse button bits. Control with Num Lock on arrives as 4 +
        // 16 = 20 and is compared as 4.
        const unsigned mask = event.xkey.state & ~locks &
                              (ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask);
        if (event.type == KeyPress) {
            for (const auto& [id, grab] : grabs_) {
                // A repeated press of a held key is not a new press.
                if (grab.keycode == keycode && grab.mask == mask && held_.insert(id).second) {
                    events.emplace_back(id, Event::pressed);
                }
            }
        } else {
            // The modifiers may be up before the key: the release goes by the key alone.
            for (const auto& [id, grab] : grabs_) {
                // The erase succeeds only for an id reported as pressed, so a stray release is
                // ignored.
                if (grab.keycode == keycode && held_.erase(id) > 0) {
                    events.emplace_back(id, Event::released);
                }
            }
        }
    }
    const auto handler = handler_;
    // Guards against a handler that deletes the grabber. An id that the handler ungrabs still gets
    // the events already collected.
    const QPointer<HotKeyGrabber> alive(this);
    for (const auto& [id, kind] : events) {
        if (!alive || !handler) {
            break;
        }
        handler(id, kind);
    }
}

} // namespace ov::platform
