#pragma once

#include "platform/KeyCombination.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

class QSocketNotifier;

namespace ov::platform {

// What a grab of a combination came to.
enum class GrabResult {
    grabbed,
    alreadyGrabbed, // another X client holds the combination (or a part of its lock variants)
    unknownKey,     // no key of this keyboard makes the keysym
    noDisplay,      // no X display (or the grabber could not open one)
};

// System-wide hot keys on X11: each combination is grabbed on the root window (`XGrabKey`),
// once plain and once with each of Num Lock and Caps Lock held, so the lock keys never hide
// it; the server's auto-repeat is made detectable, so a held key is one press and one release.
// The handler runs on the main thread with the id given to `grab`: `pressed` once when the key
// goes down, `released` when it comes up. Its own X connection; main thread only.
class HotKeyGrabber final : public QObject {
public:
    enum class Event { pressed, released };

    explicit HotKeyGrabber(std::function<void(int id, Event)> handler, QObject* parent = nullptr);
    ~HotKeyGrabber() override;

    bool isActive() const { return display_ != nullptr; }

    // Grabs the combination for `id` (an id holds one combination: a new grab replaces its
    // old one). Nothing stays grabbed when the answer is not `grabbed`.
    GrabResult grab(int id, KeyCombination combination);
    void ungrab(int id);

private:
    struct Grab {
        unsigned keycode = 0;
        unsigned mask = 0;
    };
    void readEvents();
    unsigned maskOf(std::uint32_t modifiers) const;
    std::vector<unsigned> lockVariants() const;
    void release(const Grab& grab);

    std::function<void(int id, Event)> handler_;
    void* display_ = nullptr; // Display*
    std::uint32_t root_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    unsigned altMask_ = 0;
    unsigned superMask_ = 0;
    unsigned numLockMask_ = 0;
    std::map<int, Grab> grabs_;
    std::set<int> held_; // ids whose key is down
};

} // namespace ov::platform
