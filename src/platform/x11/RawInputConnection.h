#pragma once

#include <QObject>

#include <functional>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace ov::platform {

// One raw input event: its XInput 2 type (XI_RawKeyPress, XI_RawButtonPress, ...), the key code
// or button, and its flags (XIKeyRepeat).
struct RawInputEvent {
    int type = 0;
    int detail = 0;
    int flags = 0;
};

// A connection of its own to the X display that receives the raw input events of every master
// device on the root window (XInput 2), as a desktop's global event monitor does: `onReadable`
// runs on the main thread when events have arrived, and `takeEvents` reads them. Without an X
// display or the XInput 2 version asked for, it is closed and receives nothing.
class RawInputConnection final {
public:
    // `requestedMinor`: the XInput 2 minor version this client speaks (from 2.1 raw events reach
    // every client, grabs or not); `minimumMinor`: the lowest the server may answer with.
    RawInputConnection(std::initializer_list<int> rawEvents, int requestedMinor, int minimumMinor, QObject* owner,
                       std::function<void()> onReadable);
    ~RawInputConnection();
    RawInputConnection(const RawInputConnection&) = delete;
    RawInputConnection& operator=(const RawInputConnection&) = delete;

    bool isOpen() const { return display_ != nullptr; }
    void* display() const { return display_; } // Display*, for queries on the same connection

    // The raw events that have arrived, in order.
    std::vector<RawInputEvent> takeEvents();

private:
    void* display_ = nullptr; // Display*
    int opcode_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace ov::platform
