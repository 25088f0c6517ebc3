#pragma once

#include "platform/system/NetworkStateSource.h"

#include <atomic>
#include <thread>

namespace ov::platform {

// The network state from the kernel: a route netlink socket subscribed to link, address and
// route changes. After each burst of changes the default routes are read again; the network is
// usable when one of them leaves through an interface that is up, has a carrier and is not the
// loopback. The kind is that of the preferred (lowest metric) such interface.
class NetlinkNetworkSource final : public NetworkStateSource {
public:
    NetlinkNetworkSource() = default;
    ~NetlinkNetworkSource() override;
    NetlinkNetworkSource(const NetlinkNetworkSource&) = delete;
    NetlinkNetworkSource& operator=(const NetlinkNetworkSource&) = delete;

    void start(Handler handler) override;
    void stop() override;

    // The state now, read from the kernel's routing table and interfaces.
    static NetworkPath currentPath();

private:
    void run(Handler handler);

    int socket_ = -1;
    int wake_ = -1;
    std::thread worker_;
};

} // namespace ov::platform
