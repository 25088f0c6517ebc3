/*
 * Works out whether the machine has a usable default route and over what kind of interface, and
 * reports changes from a worker thread. Change messages only serve as a signal: their contents are
 * dropped and the whole state is read again through a separate, short-lived netlink socket. That
 * read dumps the routes, keeps the default ones, and checks each one's interface with ioctl calls.
 * The worker shares two descriptors with start and stop, one for changes and one to wake it for
 * stopping; they are opened before the thread begins and closed after it is joined.
 */
#include "platform/system/NetlinkNetworkSource.h"

#include "platform/Log.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// <net/if.h> before the kernel's headers, whose <linux/if.h> then steps aside.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef SIOCGIWNAME
#define SIOCGIWNAME 0x8B01 // wireless extensions: answers only for Wi-Fi interfaces
#endif

namespace ov::platform {

namespace {

struct DefaultRoute {
    int interfaceIndex = 0;
    // Stays 0 when the route carries no priority, which ranks it before routes with a higher
    // number.
    std::uint32_t metric = 0;
};

// Closes its descriptor on every way out of a function; a negative one means the socket was not
// opened and is left alone.
class SocketFd {
public:
    explicit SocketFd(int fd) : fd_(fd) {}
    ~SocketFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

void addRoute(const nlmsghdr* message, std::vector<DefaultRoute>& routes) {
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
    // A destination length of 0 matches every address. The type check drops default routes that
    // forward nothing, such as unreachable or blackhole ones.
    if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) {
        return; // not a default route
    }
    int length = static_cast<int>(RTM_PAYLOAD(message));
    DefaultRoute found;
    // Next hops are gathered first and added after the loop, because the metric they share may
    // come in a later attribute.
    std::vector<int> nextHops;
    for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int)) {
            std::memcpy(&found.interfaceIndex, RTA_DATA(attribute), sizeof(int));
        } else if (attribute->rta_type == RTA_PRIORITY && RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t)) {
            std::memcpy(&found.metric, RTA_DATA(attribute), sizeof(std::uint32_t));
        } else if (attribute->rta_type == RTA_MULTIPATH) {
            int left = static_cast<int>(RTA_PAYLOAD(attribute));
            const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(attribute));
            // Each hop's length includes its own nested attributes, so the step uses that length
            // and not the struct's size. A length below the struct's size ends the loop, which
            // would otherwise stand still on a zero.
            while (left >= static_cast<int>(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop) &&
                   hop->rtnh_len <= left) {
                nextHops.push_back(hop->rtnh_ifindex);
                left -= RTNH_ALIGN(hop->rtnh_len);
                hop = RTNH_NEXT(hop);
            }
        }
    }
    // A route with several next hops names its interfaces in the hops, leaving this index at 0.
    if (found.interfaceIndex > 0) {
        routes.push_back(found);
    }
    for (int index : nextHops) {
        routes.push_back({index, found.metric});
    }
}

// Every default route of the IPv4 and IPv6 tables, through a dump request.
std::optional<std::vector<DefaultRoute>> defaultRoutes() {
    SocketFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    struct {
        nlmsghdr header;
        rtmsg route;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    // An unspecified family asks for the routes of all address families in one dump.
    request.route.rtm_family = AF_UNSPEC;
    if (::send(fd.get(), &request, request.header.nlmsg_len, 0) < 0) {
        return std::nullopt;
    }
    std::vector<DefaultRoute> routes;
    alignas(nlmsghdr) char buffer[32 * 1024];
    for (;;) {
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) {
            return std::nullopt; // the kernel always answers; no answer is a failure
        }
        ssize_t size = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (size < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        int left = static_cast<int>(size);
        // NLMSG_OK compares the message's unsigned length with the signed count it is given.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
#pragma GCC diagnostic pop
            // The dump can span several receives, so the list is handed out only at the end
            // marker; an error or a timeout gives nullopt instead of a partial list.
            if (message->nlmsg_type == NLMSG_DONE) {
                return routes;
            }
            if (message->nlmsg_type == NLMSG_ERROR) {
                return std::nullopt;
            }
            if (message->nlmsg_type == RTM_NEWROUTE) {
                addRoute(message, routes);
            }
        }
    }
}

// The kind of a usable interface, or nullopt when it is down, has no carrier or is the loopback.
std::optional<InterfaceKind> usableInterface(int interfaceIndex) {
    char name[IF_NAMESIZE] = {};
    if (!::if_indextoname(static_cast<unsigned>(interfaceIndex), name)) {
        return std::nullopt;
    }
    SocketFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    ifreq request{};
    // IF_NAMESIZE is also the size of ifr_name, so the copy fits with its terminating zero.
    std::memcpy(request.ifr_name, name, sizeof name);
    if (::ioctl(fd.get(), SIOCGIFFLAGS, &request) != 0) {
        return std::nullopt;
    }
    const int flags = request.ifr_flags;
    // IFF_UP says the interface was switched on, IFF_RUNNING that it is operational: an Ethernet
    // port with its cable pulled is typically up but not running.
    if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)) {
        return std::nullopt;
    }
    // The wireless request is answered by Wi-Fi interfaces only; its answer is larger than an
    // ifreq's name, so it gets a buffer of its own.
    alignas(ifreq) char wireless[64] = {};
    std::memcpy(wireless, name, sizeof name);
    if (::ioctl(fd.get(), SIOCGIWNAME, wireless) == 0) {
        return InterfaceKind::wifi;
    }
    if (std::strncmp(name, "wwan", 4) == 0) {
        return InterfaceKind::cellular;
    }
    ifreq hardware{};
    std::memcpy(hardware.ifr_name, name, sizeof name);
    // Wi-Fi interfaces usually report the Ethernet hardware type too, so this test must come after
    // the wireless one.
    if (::ioctl(fd.get(), SIOCGIFHWADDR, &hardware) == 0 && hardware.ifr_hwaddr.sa_family == ARPHRD_ETHER) {
        return InterfaceKind::ethernet;
    }
    return InterfaceKind::other;
}

} // namespace

NetworkPath NetlinkNetworkSource::currentPath() {
    NetworkPath path;
    auto routes = defaultRoutes();
    if (!routes) {
        return path;
    }
    std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
    for (const auto& route : *routes) {
        // The first usable route is taken whatever its metric, later ones only when strictly
        // lower. With Ethernet at 100 and Wi-Fi at 600 the result is Ethernet; once the cable is
        // pulled, that route is skipped and Wi-Fi wins.
        if (auto kind = usableInterface(route.interfaceIndex); kind && (!path.satisfied || route.metric < best)) {
            path = {true, *kind};
            best = route.metric;
        }
    }
    return path;
}

NetlinkNetworkSource::~NetlinkNetworkSource() { stop(); }

void NetlinkNetworkSource::start(Handler handler) {
    // A second start while running is ignored, and its handler is dropped.
    if (worker_.joinable() || socket_ >= 0) {
        return;
    }
    // Non-blocking, because the worker reads until nothing is left and would otherwise hang in the
    // last receive.
    socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    // The subscription is in place before the worker's first read, so a change that falls between
    // the two is queued and not missed.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Without change reports the state is still read once: better than none.
        log(LogLevel::warning, "network", std::string("no route netlink socket: ") + std::strerror(errno));
        if (socket_ >= 0) {
            ::close(socket_);
            socket_ = -1;
        }
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        // A watcher that could not be stopped is not started: one report of the state now.
        log(LogLevel::warning, "network", std::string("no event descriptor: ") + std::strerror(errno));
        handler(currentPath());
        return;
    }
    worker_ = std::thread([this, handler = std::move(handler)] { run(handler); });
}

// Must not be called from the handler: that runs on the worker, which cannot join itself.
void NetlinkNetworkSource::stop() {
    if (worker_.joinable()) {
        std::uint64_t one = 1;
        // The worker never reads this counter, so it stays signalled and a stop is noticed even
        // when it arrives during a report.
        [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
        worker_.join();
    }
    // Closing comes after the join because the worker polls both descriptors until it returns.
    for (int* fd : {&socket_, &wake_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void NetlinkNetworkSource::run(Handler handler) {
    NetworkPath last = currentPath();
    handler(last);
    alignas(nlmsghdr) char buffer[16 * 1024];
    for (;;) {
        pollfd fds[2] = {{wake_, POLLIN, 0}, {socket_, POLLIN, 0}};
        // Without a change socket only the wake descriptor is watched, so the thread sleeps until
        // stop.
        int ready = ::poll(fds, socket_ >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // The wake descriptor is looked at before the socket, so stopping wins over waiting
        // changes.
        if (ready < 0 || fds[0].revents != 0) {
            return;
        }
        // Drain the burst (a lost report, ENOBUFS, only means: read the state again).
        for (;;) {
            ssize_t size = ::recv(socket_, buffer, sizeof buffer, 0);
            if (size < 0 && errno != ENOBUFS && errno != EINTR) {
                break;
            }
        }
        NetworkPath now = currentPath();
        // Many changes leave the outcome as it was, for example a new address on the same Wi-Fi
        // link; those are not reported.
        if (now != last) {
            last = now;
            handler(now);
        }
    }
}

} // namespace ov::platform
