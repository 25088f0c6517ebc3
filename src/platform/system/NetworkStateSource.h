#pragma once

#include <functional>
#include <mutex>

namespace ov::platform {

enum class InterfaceKind { none, wifi, cellular, ethernet, other };

// The state of the network as one source sees it: whether traffic can leave this machine
// (a default route through an interface that is up and has a carrier) and over what.
struct NetworkPath {
    bool satisfied = false;
    InterfaceKind kind = InterfaceKind::none;

    bool operator==(const NetworkPath&) const = default;
};

// Reports the network state: once when started, then at every change, on a thread of its own.
// `stop` returns when no report runs any more; a stopped source is not started again.
class NetworkStateSource {
public:
    using Handler = std::function<void(const NetworkPath&)>;
    virtual ~NetworkStateSource() = default;
    virtual void start(Handler handler) = 0;
    virtual void stop() = 0;
};

// A source whose state is set by hand: tests take the network down and bring it back with it.
// Reports run on the thread that calls `setPath` (or `start`).
class ManualNetworkSource final : public NetworkStateSource {
public:
    explicit ManualNetworkSource(NetworkPath initial = {true, InterfaceKind::ethernet}) : path_(initial) {}
    void start(Handler handler) override;
    void stop() override;
    // Changes the state and reports it when started, also when unchanged (a repeated report).
    void setPath(NetworkPath path);

private:
    std::mutex mutex_;
    Handler handler_;
    NetworkPath path_;
};

} // namespace ov::platform
