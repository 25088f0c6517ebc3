/*
 * Checks how reports of the network path reach observers. A source hands each path to the monitor,
 * which keeps the latest availability and calls its observers on the "Monitor" queue with a flag
 * and a status. Nothing is reported before `start`, which itself brings a first report of the
 * current path. The tests drive a manual source from their own thread and collect the callbacks as
 * short strings behind a mutex, then compare whole lists, so order and surplus calls count too.
 */
#include "platform/dispatch/SerialQueue.h"
#include "platform/system/NetworkStateSource.h"
#include "support/TestSupport.h"
#include "upload/NetworkObserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace ov;
using platform::InterfaceKind;
using platform::ManualNetworkSource;
using platform::NetworkPath;
using namespace std::chrono_literals;

namespace {

// What the callbacks saw, from the "Monitor" queue.
struct Calls {
    // Guards `seen`, which the monitor's queue fills while the test thread reads it.
    std::mutex mutex;
    std::vector<std::string> seen;

    void add(const std::string& who, bool available, NetworkStatus status) {
        std::lock_guard lock(mutex);
        // A callback on another queue gets a suffix that `call` never produces, so it fails the
        // ordinary comparison without an assertion of its own.
        seen.push_back(who + ":" + (available ? "up" : "down") + ":" + std::to_string(static_cast<int>(status)) +
                       (platform::SerialQueue::currentLabel() == "Monitor" ? "" : ":wrong-queue"));
    }
    // Waits for at least `count` entries, pauses so that surplus ones can show up, then hands over
    // the list and leaves it empty for the next round. With 0 just the pause remains. A wait that
    // runs out is not reported here; the caller's comparison fails instead.
    std::vector<std::string> take(std::size_t count) {
        test::waitUntil([&] {
            // Locked for each look and not across the wait, or the callbacks could never add the
            // entries being waited for.
            std::lock_guard lock(mutex);
            return seen.size() >= count;
        });
        test::spinEventLoop(20ms); // and nothing more
        std::lock_guard lock(mutex);
        return std::exchange(seen, {});
    }
};

// Must build the same text as `add` does for a callback on the right queue.
std::string call(const std::string& who, bool available, NetworkStatus status) {
    return who + ":" + (available ? "up" : "down") + ":" + std::to_string(static_cast<int>(status));
}

// A manual source that counts its starts and stops.
class CountingSource final : public platform::NetworkStateSource {
public:
    // The counters belong to the fixture because the monitor owns the source: `stops` is read
    // after both are gone.
    CountingSource(std::atomic<int>& starts, std::atomic<int>& stops) : starts_(starts), stops_(stops) {}
    void start(Handler handler) override {
        ++starts_;
        inner.start(std::move(handler));
    }
    void stop() override {
        ++stops_;
        inner.stop();
    }
    // Begins offline, so `start` brings a "down" report unless a test sets another path first.
    ManualNetworkSource inner{NetworkPath{false, InterfaceKind::none}};

private:
    std::atomic<int>& starts_;
    std::atomic<int>& stops_;
};

class PathMonitorTest : public ::testing::Test {
protected:
    PathMonitorTest() {
        auto owned = std::make_unique<CountingSource>(starts, stops);
        // Taken before ownership moves into the monitor. The pointer is valid only as long as the
        // monitor lives, so it must not be used after `monitor.reset()`.
        source = &owned->inner;
        monitor = std::make_unique<PathMonitor>(std::move(owned));
    }
    void observe(const std::shared_ptr<int>& owner, const std::string& who) {
        // The callback captures the fixture and the name but not the owner, so registering does
        // not keep the owner alive.
        monitor->addObserver(owner,
                             [this, who](bool available, NetworkStatus status) { calls.add(who, available, status); });
    }

    std::atomic<int> starts{0}, stops{0};
    ManualNetworkSource* source = nullptr;
    std::unique_ptr<PathMonitor> monitor;
    Calls calls;
};

} // namespace

TEST_F(PathMonitorTest, ReportsNothingAndNoNetworkUntilStarted) {
    auto owner = std::make_shared<int>(1);
    observe(owner, "a");
    // The source remembers this path although nobody is told yet; it is what the first report
    // after `start` carries.
    source->setPath({true, InterfaceKind::wifi});
    EXPECT_TRUE(calls.take(0).empty());
    EXPECT_FALSE(monitor->isNetworkAvailable());
    EXPECT_FALSE(monitor->isRunning());

    monitor->start();
    // The second call has no effect: the source is started once and a single report arrives.
    monitor->start();
    EXPECT_TRUE(monitor->isRunning());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(calls.take(1), std::vector<std::string>{call("a", true, NetworkStatus::wifi)});
    EXPECT_TRUE(monitor->isNetworkAvailable());

    // Destroying a running monitor stops its source.
    monitor.reset();
    EXPECT_EQ(stops, 1);
}

TEST_F(PathMonitorTest, GivesTheFlagAndTheStatusOfEachReport) {
    struct Case {
        NetworkPath path;
        bool available;
        NetworkStatus status;
    };
    // The status names an interface only while the network is available: wifi that is down gives
    // `unknown`. An available interface of kind `other` is `unknown` too, so the status alone does
    // not tell whether there is a connection.
    const Case cases[] = {
        {{true, InterfaceKind::wifi}, true, NetworkStatus::wifi},
        {{true, InterfaceKind::cellular}, true, NetworkStatus::cellular},
        {{true, InterfaceKind::ethernet}, true, NetworkStatus::ethernet},
        {{true, InterfaceKind::other}, true, NetworkStatus::unknown},
        {{false, InterfaceKind::none}, false, NetworkStatus::unknown},
        {{false, InterfaceKind::wifi}, false, NetworkStatus::unknown},
    };
    auto owner = std::make_shared<int>(1);
    observe(owner, "a");
    monitor->start();
    // Takes away the offline report that `start` brings, so that each case below sees just its
    // own.
    calls.take(1);
    for (const auto& c : cases) {
        source->setPath(c.path);
        EXPECT_EQ(calls.take(1), std::vector<std::string>{call("a", c.available, c.status)});
        EXPECT_EQ(monitor->isNetworkAvailable(), c.available);
    }
}

TEST_F(PathMonitorTest, CallsObserversInOrderAndRemovesEveryLiveEntry) {
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    auto gone = std::make_shared<int>(3);
    std::atomic<int> goneCallbacks{0};
    observe(first, "first");
    observe(second, "second");
    observe(first, "first-again");
    // The weak pointer lets the callback test whether its owner still exists without keeping it
    // alive.
    monitor->addObserver(gone, [weak = std::weak_ptr<int>(gone), &goneCallbacks](bool, NetworkStatus) {
        ++goneCallbacks;
        if (auto owner = weak.lock()) {
            ADD_FAILURE() << "the owner is gone";
        }
    });
    gone.reset();
    monitor->start();
    source->setPath({true, InterfaceKind::ethernet});
    const auto up = [](const char* who) { return call(who, true, NetworkStatus::ethernet); };
    const auto down = [](const char* who) { return call(who, false, NetworkStatus::unknown); };
    // Three live entries times two reports, one from `start` and one from the new path, make six
    // calls. They follow the order of registration, even for an owner that registered twice.
    EXPECT_EQ(calls.take(6), (std::vector<std::string>{down("first"), down("second"), down("first-again"), up("first"),
                                                       up("second"), up("first-again")}));

    // One removal takes both entries of `first`; the entry of the observer that is gone stays.
    monitor->removeObserver(first.get());
    // Null matches no entry, not even the one whose owner has gone.
    monitor->removeObserver(nullptr);
    source->setPath({true, InterfaceKind::ethernet});
    // The path is the same as before and is reported all the same: repeats are not filtered out.
    EXPECT_EQ(calls.take(1), std::vector<std::string>{up("second")});
    // Once for `start` and once for each of the two paths set, including the one after the
    // removals.
    EXPECT_EQ(goneCallbacks, 3);
}

TEST_F(PathMonitorTest, CallbacksMayChangeTheObserversWhileBeingCalled) {
    auto owner = std::make_shared<int>(1);
    auto late = std::make_shared<int>(2);
    // The callback removes itself and adds another observer during its own call. That works only
    // if the monitor neither holds a plain lock on its list nor walks the live list while calling
    // out.
    monitor->addObserver(owner, [&](bool available, NetworkStatus status) {
        calls.add("once", available, status);
        monitor->removeObserver(owner.get());
        observe(late, "late");
    });
    monitor->start();
    // The observer added during this report is not called for it, but only for the next one.
    EXPECT_EQ(calls.take(1), std::vector<std::string>{call("once", false, NetworkStatus::unknown)});
    source->setPath({true, InterfaceKind::wifi});
    EXPECT_EQ(calls.take(1), std::vector<std::string>{call("late", true, NetworkStatus::wifi)});
}

TEST_F(PathMonitorTest, ReportsFromManyThreadsWhileObserversComeAndGo) {
    monitor->start();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                auto owner = std::make_shared<int>(i);
                monitor->addObserver(owner, [](bool, NetworkStatus) {});
                // Adding the thread number makes neighbouring threads report opposite states in
                // the same round, so availability keeps flipping while the list changes.
                source->setPath({(i + t) % 2 == 0, InterfaceKind::ethernet});
                monitor->removeObserver(owner.get());
                (void)monitor->isNetworkAvailable();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Set after every thread has been joined, so no other report can follow and the final state is
    // certain. It still arrives through the queue, hence the wait.
    source->setPath({true, InterfaceKind::ethernet});
    EXPECT_TRUE(test::waitUntil([&] { return monitor->isNetworkAvailable(); }));
}

TEST(NetworkObserver, MakesItsMonitorOnceFromTheGivenSource) {
    int made = 0;
    ManualNetworkSource* source = nullptr;
    NetworkObserver observer([&] {
        // Counts how often the source is made. Asking for the monitor twice must give the same
        // object and leave this at 1.
        ++made;
        auto owned = std::make_unique<ManualNetworkSource>(NetworkPath{true, InterfaceKind::ethernet});
        source = owned.get();
        return owned;
    });
    auto& monitor = observer.pathMonitor();
    EXPECT_EQ(&observer.pathMonitor(), &monitor);
    EXPECT_EQ(made, 1);

    auto owner = std::make_shared<int>(1);
    std::atomic<int> callbacks{0};
    monitor.addObserver(owner, [&](bool, NetworkStatus) { ++callbacks; });
    monitor.start();
    // Waits for the first report, so that it cannot be mistaken for one that came after the
    // removal.
    ASSERT_TRUE(test::waitUntil([&] { return callbacks == 1 && monitor.isNetworkAvailable(); }));
    observer.removeObserver(owner.get());
    source->setPath({false, InterfaceKind::none});
    // Once availability has dropped, the second report has been handled, so a count still at 1
    // shows that the removal through the observer reached the monitor's list.
    ASSERT_TRUE(test::waitUntil([&] { return !monitor.isNetworkAvailable(); }));
    EXPECT_EQ(callbacks, 1);
}
