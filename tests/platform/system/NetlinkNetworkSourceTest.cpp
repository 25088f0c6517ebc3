#include "platform/system/NetlinkNetworkSource.h"
#include "platform/system/Process.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

using namespace ov::platform;
using namespace std::chrono_literals;

namespace {

constexpr const char* insideFlag = "OV_TEST_IN_NETWORK_NAMESPACE";

// Runs `ip` with the arguments; the test fails when it does.
void ip(const std::vector<std::string>& arguments) {
    auto r = Process::run("/usr/sbin/ip", arguments);
    ASSERT_TRUE(r.succeeded()) << r.describeFailure("ip");
}

} // namespace

TEST(NetlinkNetworkSource, AgreesWithTheRoutingTable) {
    // The kernel's own table of IPv4 routes: a default route through an interface that is up.
    std::ifstream table("/proc/net/route");
    std::string line;
    std::getline(table, line);
    bool defaultRoute = false;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags;
        fields >> name >> destination >> gateway >> flags;
        defaultRoute = defaultRoute || (destination == "00000000" && (std::stoul(flags, nullptr, 16) & 1));
    }
    if (!defaultRoute) {
        GTEST_SKIP() << "this machine has no IPv4 default route";
    }
    EXPECT_TRUE(NetlinkNetworkSource::currentPath().satisfied);
}

// Follows route and link changes in a private network namespace, where the test may add and
// remove interfaces and routes. The test runs itself again inside one made with `unshare`.
TEST(NetlinkNetworkSource, FollowsRouteAndLinkChanges) {
    if (!std::getenv(insideFlag)) {
        setenv(insideFlag, "1", 1);
        auto r = Process::run(
            "/usr/bin/unshare",
            {"--user", "--map-root-user", "--net", "--", std::filesystem::read_symlink("/proc/self/exe").string(),
             "--gtest_filter=NetlinkNetworkSource.FollowsRouteAndLinkChanges"},
            ProcessOptions{60s, 256 * 1024, std::nullopt});
        unsetenv(insideFlag);
        if (!r.succeeded() && r.standardError.find("unshare failed") != std::string::npos) {
            GTEST_SKIP() << "no private network namespace here: " << r.standardError;
        }
        EXPECT_TRUE(r.succeeded()) << r.describeFailure("the test in its namespace") << "\n" << r.standardOutput;
        return;
    }

    std::mutex mutex;
    std::vector<NetworkPath> reports;
    auto last = [&] {
        std::lock_guard lock(mutex);
        return reports.empty() ? std::optional<NetworkPath>() : reports.back();
    };
    auto count = [&] {
        std::lock_guard lock(mutex);
        return reports.size();
    };
    NetlinkNetworkSource source;
    source.start([&](const NetworkPath& path) {
        std::lock_guard lock(mutex);
        reports.push_back(path);
    });
    // A new namespace has only its loopback, down.
    ASSERT_TRUE(ov::test::waitUntil([&] { return count() == 1; }));
    EXPECT_EQ(last(), (NetworkPath{false, InterfaceKind::none}));

    // A default route through the loopback is no network.
    ip({"link", "set", "lo", "up"});
    ip({"route", "add", "default", "dev", "lo"});
    ov::test::spinEventLoop(300ms);
    EXPECT_EQ(count(), 1u);

    // An Ethernet pair with a default route: up once both ends are up (the carrier).
    ip({"link", "add", "ov0", "type", "veth", "peer", "name", "ov1"});
    ip({"link", "set", "ov0", "up"});
    ip({"route", "add", "default", "dev", "ov0", "metric", "10"});
    ov::test::spinEventLoop(300ms);
    EXPECT_EQ(last(), (NetworkPath{false, InterfaceKind::none}));
    ip({"link", "set", "ov1", "up"});
    EXPECT_TRUE(ov::test::waitUntil([&] { return last() == NetworkPath{true, InterfaceKind::ethernet}; }));

    // Losing the carrier, then the route, takes the network down.
    ip({"link", "set", "ov1", "down"});
    EXPECT_TRUE(ov::test::waitUntil([&] { return last() == NetworkPath{false, InterfaceKind::none}; }));
    ip({"link", "set", "ov1", "up"});
    EXPECT_TRUE(ov::test::waitUntil([&] { return last() == NetworkPath{true, InterfaceKind::ethernet}; }));
    ip({"route", "del", "default", "dev", "ov0"});
    EXPECT_TRUE(ov::test::waitUntil([&] { return last() == NetworkPath{false, InterfaceKind::none}; }));

    // Only changes are reported, and nothing after stop.
    source.stop();
    const auto reported = count();
    ip({"route", "add", "default", "dev", "ov0", "metric", "10"});
    ov::test::spinEventLoop(300ms);
    EXPECT_EQ(count(), reported);
    EXPECT_EQ(reported, 5u);
}
