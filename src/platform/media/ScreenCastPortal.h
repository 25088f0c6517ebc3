#pragma once

#include "platform/Expected.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ov::platform {

// What the desktop's screen-sharing portal offers (org.freedesktop.portal.ScreenCast).
struct ScreenCastOffer {
    std::uint32_t sourceTypes = 0; // 1 monitor, 2 window, 4 virtual
    std::uint32_t cursorModes = 0; // 1 hidden, 2 embedded, 4 metadata
    std::uint32_t version = 0;
    bool offersWindows() const { return (sourceTypes & 2u) != 0; }
};

// One screen-sharing session of the desktop portal: the user's permission to read one monitor,
// and the PipeWire stream that carries its pictures. Made on Wayland sessions, where no client
// reads the screen itself. The session stays open while this object lives.
class ScreenCastPortal final {
public:
    // The user-defaults key of the portal's restore token: the user's choice of monitor, which
    // the portal accepts once instead of asking again.
    static constexpr const char* restoreTokenKey = "ScreenCastRestoreToken";

    ~ScreenCastPortal();
    ScreenCastPortal(const ScreenCastPortal&) = delete;
    ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;

    // What the portal on the session bus offers; nothing when there is no portal or it has no
    // screen sharing.
    static std::optional<ScreenCastOffer> offer();

    // Asks the portal for one monitor (the cursor drawn into the pictures where it can), with the
    // stored restore token so that the user is asked only once; a refused token is dropped and the
    // user asked again. The new token is stored. Blocks until the user has answered (at most two
    // minutes); needs a QCoreApplication. Fails with a message for people when the portal is
    // missing, the user refuses or the portal cannot share the screen.
    static Expected<std::unique_ptr<ScreenCastPortal>, Failure> open(bool embedCursor);

    // The PipeWire connection the portal opened for this session (the caller owns it: -1 after
    // the first call) and the stream's node on it.
    int takePipeWireFd();
    std::uint32_t nodeId() const { return nodeId_; }
    // The monitor's size in the stream, as the portal said (0 when it did not).
    int width() const { return width_; }
    int height() const { return height_; }
    // Whether the stored choice was handed to the portal and accepted (the portal does not say
    // whether it asked the user all the same).
    bool usedStoredChoice() const { return usedStoredChoice_; }

    // The bus name of the portal (tests point it at a name nobody owns).
    static void setServiceName(std::string name);
    static std::string serviceName();

private:
    ScreenCastPortal() = default;
    std::string sessionHandle_;
    int pipeWireFd_ = -1;
    std::uint32_t nodeId_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool usedStoredChoice_ = false;
};

} // namespace ov::platform
