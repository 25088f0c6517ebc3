#include "platform/NotificationCenter.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/TimerSource.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ov::platform;
using namespace std::chrono_literals;

TEST(SerialQueue, RunsTasksInSubmissionOrderOnOneThread) {
    SerialQueue queue("test queue");
    std::vector<int> seen;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 1000; ++i) {
        queue.async([&, i] {
            seen.push_back(i);
            threads.insert(std::this_thread::get_id());
        });
    }
    queue.sync([] {});
    ASSERT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(seen[i], i);
    }
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(queue.label(), "test queue");
}

TEST(SerialQueue, SyncFromInsideTheQueueRunsInline) {
    SerialQueue queue("reentrant");
    bool inner = false;
    queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        EXPECT_EQ(SerialQueue::currentLabel(), "reentrant");
        queue.sync([&] { inner = true; });
    });
    EXPECT_TRUE(inner);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, DestructionRunsWhatIsQueued) {
    std::atomic<int> count{0};
    {
        SerialQueue queue("drain");
        for (int i = 0; i < 100; ++i) {
            queue.async([&] { ++count; });
        }
    }
    EXPECT_EQ(count.load(), 100);
}

// The last owner may let the queue go from inside one of its tasks; the tasks queued behind
// it still run on that queue and must still be able to tell which queue they are on.
TEST(SerialQueue, TasksAfterTheQueueLetItselfGoStillKnowTheirQueue) {
    auto* queue = new SerialQueue("short-lived");
    std::promise<void> go;
    std::promise<std::string> seen;
    queue->async([queue, ready = go.get_future().share()] {
        ready.wait();
        delete queue;
    });
    queue->async([&seen] { seen.set_value(SerialQueue::currentLabel()); });
    go.set_value();
    auto label = seen.get_future();
    ASSERT_EQ(label.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(label.get(), "short-lived");
}

namespace {

// The threads of this process at the moment.
std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Their names, for a failure's message.
std::string threadNames() {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names += name + "; ";
    }
    return names;
}

} // namespace

// Queues that have nothing to do hold no thread: a worker starts with the first task, and
// ends once the queue has been idle a while; the next task starts another, on the same queue.
// (Threads of the test's own start-up may end meanwhile, so the count is at most the first.)
TEST(SerialQueue, HoldsAThreadOnlyWhileItHasWork) {
    const auto before = threadCount();
    std::vector<std::unique_ptr<SerialQueue>> queues;
    for (int i = 0; i < 6; ++i) queues.push_back(std::make_unique<SerialQueue>("idle " + std::to_string(i)));
    EXPECT_LE(threadCount(), before) << "made, not used: " << threadNames();

    std::atomic<int> ran{0};
    for (auto& queue : queues) queue->sync([&] { ++ran; });
    EXPECT_EQ(ran, 6);
    EXPECT_TRUE(ov::test::waitUntil([&] { return threadCount() <= before; }, serialQueueIdleLimit * 4))
        << "idle queues still hold threads: " << threadNames();

    std::string label;
    queues[0]->sync([&] { label = SerialQueue::currentLabel(); });
    EXPECT_EQ(label, "idle 0");
    queues.clear(); // waits for the worker just started to end
    EXPECT_TRUE(ov::test::waitUntil([&] { return threadCount() <= before; })) << threadNames();
}

// The global queue starts workers as tasks need them, not a whole pool at its first use, and
// they end once idle.
TEST(GlobalQueue, StartsWorkersAsTasksNeedThem) {
    const auto before = threadCount();
    std::promise<void> done;
    GlobalQueue::async([&done] { done.set_value(); });
    done.get_future().wait();
    EXPECT_LE(threadCount(), before + 1) << threadNames();
    EXPECT_TRUE(ov::test::waitUntil([&] { return threadCount() <= before; }, serialQueueIdleLimit * 4))
        << threadNames();
}

TEST(SerialQueue, AsyncAfterWaitsAtLeastTheDelay) {
    SerialQueue queue("later");
    std::atomic<bool> ran{false};
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point at;
    queue.asyncAfter(50ms, [&] {
        at = std::chrono::steady_clock::now();
        ran = true;
    });
    ASSERT_TRUE(ov::test::waitUntil([&] { return ran.load(); }));
    EXPECT_GE(at - start, 50ms);
}

TEST(MainQueue, TasksFromOneThreadRunOnTheMainThreadInOrder) {
    std::vector<int> seen;
    std::atomic<bool> allOnMain{true};
    std::thread poster([&] {
        for (int i = 0; i < 200; ++i) {
            MainQueue::async([&, i] {
                allOnMain = allOnMain && MainQueue::isMainThread();
                seen.push_back(i);
            });
        }
    });
    poster.join();
    ASSERT_TRUE(ov::test::waitUntil([&] { return seen.size() == 200; }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(seen[i], i);
    }
}

TEST(MainQueue, SyncFromAWorkerWaitsForTheMainThread) {
    std::atomic<bool> done{false};
    int value = 0;
    std::thread worker([&] {
        MainQueue::sync([&] { value = MainQueue::isMainThread() ? 42 : -1; });
        done = true;
    });
    ASSERT_TRUE(ov::test::waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(value, 42);
}

// A sync whose task is dropped unrun (the application quits, or there is none) must not keep
// its caller waiting for ever: at quit that caller is often a thread someone joins.
TEST(MainQueue, SyncReturnsWhenItsTaskIsDroppedUnrun) {
    std::atomic<bool> posting{false};
    std::atomic<bool> ran{false};
    auto returned = std::make_shared<std::promise<void>>();
    auto waited = returned->get_future();
    std::thread worker([&posting, &ran, returned] {
        posting = true;
        MainQueue::sync([&ran] { ran = true; });
        returned->set_value();
    });
    while (!posting) {
        std::this_thread::sleep_for(1ms); // no event processing here: the task must stay queued
    }
    std::this_thread::sleep_for(100ms);
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    if (waited.wait_for(5s) != std::future_status::ready) {
        worker.detach(); // stuck for good; the process ends with the test
        FAIL() << "MainQueue::sync still waits for a task that will never run";
    }
    worker.join();
    EXPECT_FALSE(ran.load());
}

TEST(TimerSource, TicksRepeatedlyAndNeverAfterCancel) {
    auto source = TimerSource::make(0ms, 20ms);
    std::atomic<int> ticks{0};
    source->setEventHandler([&] { ++ticks; });
    source->resume();
    ASSERT_TRUE(ov::test::waitUntil([&] { return ticks.load() >= 3; }));
    source->cancel();
    int atCancel = ticks.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ticks.load(), atCancel);
}

TEST(TimerSource, DeadlineCountsFromCreationNotResume) {
    // Made with a 1 s deadline and resumed 0.8 s later: the tick is due 1 s after creation. Had the
    // deadline counted from the resume it would come at 1.8 s; the bound sits halfway, so a loaded
    // machine does not decide the result.
    auto created = std::chrono::steady_clock::now();
    auto source = TimerSource::make(1000ms, 10000ms);
    std::atomic<bool> ticked{false};
    source->setEventHandler([&] { ticked = true; });
    std::this_thread::sleep_for(800ms);
    source->resume();
    ASSERT_TRUE(ov::test::waitUntil([&] { return ticked.load(); }, 5s));
    auto elapsed = std::chrono::steady_clock::now() - created;
    EXPECT_GE(elapsed, 1000ms);
    EXPECT_LT(elapsed, 1400ms);
    source->cancel();
}

TEST(NotificationCenter, PostingThreadObserverRunsInsideThePost) {
    NotificationCenter center;
    std::thread::id observerThread;
    bool ran = false;
    center.addObserver("inline", ObserverQueue::posting, [&](const Notification& n) {
        observerThread = std::this_thread::get_id();
        EXPECT_EQ(*n.objectAs<double>(), 2.5);
        ran = true;
    });
    std::thread poster([&] {
        center.post("inline", 2.5);
        EXPECT_TRUE(ran); // already ran when post returned
        EXPECT_EQ(observerThread, std::this_thread::get_id());
    });
    poster.join();
}

TEST(NotificationCenter, MainQueueObserverRunsOnTheMainThreadAfterThePostReturns) {
    NotificationCenter center;
    std::atomic<int> runs{0};
    std::atomic<bool> onMain{false};
    center.addObserver("later", ObserverQueue::main, [&](const Notification& n) {
        onMain = MainQueue::isMainThread();
        EXPECT_TRUE(*n.objectAs<bool>());
        ++runs;
    });
    center.post("later", true);
    EXPECT_EQ(runs.load(), 0); // not inside the post, even on the main thread
    ASSERT_TRUE(ov::test::waitUntil([&] { return runs.load() == 1; }));
    EXPECT_TRUE(onMain);
}

TEST(NotificationCenter, PostsFromOneThreadArriveInOrder) {
    NotificationCenter center;
    std::vector<int> posting, main;
    center.addObserver("seq", ObserverQueue::posting,
                       [&](const Notification& n) { posting.push_back(*n.objectAs<int>()); });
    center.addObserver("seq", ObserverQueue::main, [&](const Notification& n) { main.push_back(*n.objectAs<int>()); });
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            center.post("seq", i);
        }
    });
    poster.join();
    ASSERT_TRUE(ov::test::waitUntil([&] { return main.size() == 100; }));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(posting[i], i);
        EXPECT_EQ(main[i], i);
    }
}

TEST(NotificationCenter, NamesMatchExactlyAndUnobservedPostsDoNothing) {
    NotificationCenter center;
    int hits = 0;
    center.addObserver("Start / Stop Recording", ObserverQueue::posting, [&](const Notification&) { ++hits; });
    center.post("start / stop recording");
    center.post("Start / Stop  Recording");
    center.post("FCMToken");
    EXPECT_EQ(hits, 0);
    center.post("Start / Stop Recording", false);
    EXPECT_EQ(hits, 1);
}

TEST(NotificationCenter, SenderFilterAndRemoval) {
    NotificationCenter center;
    int a = 0, b = 0;
    int me = 0, other = 0;
    center.addObserver(
        "scroll", ObserverQueue::posting, [&](const Notification&) { ++a; }, &me);
    auto token = center.addObserver("scroll", ObserverQueue::posting, [&](const Notification&) { ++b; });
    center.post("scroll", {}, {}, &other);
    center.post("scroll", {}, {}, &me);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    center.removeObserver(token);
    center.post("scroll", {}, {}, &me);
    EXPECT_EQ(b, 2);
}

// An owner removes its observer and goes away; a delivery already queued to the main queue
// must not reach the gone owner's block.
TEST(NotificationCenter, RemovedMainQueueObserverGetsNoDeliveryStillQueued) {
    NotificationCenter center;
    struct Owner {
        int hits = 0;
    };
    auto owner = std::make_unique<Owner>();
    Owner* raw = owner.get();
    auto token = center.addObserver("gone", ObserverQueue::main, [raw](const Notification&) { ++raw->hits; });
    center.post("gone");
    center.removeObserver(token);
    owner.reset();
    bool later = false;
    MainQueue::async([&] { later = true; }); // runs after the delivery posted above
    ASSERT_TRUE(ov::test::waitUntil([&] { return later; }));
}

TEST(NotificationCenter, ConcurrentRegistrationAndPosting) {
    NotificationCenter center;
    std::atomic<int> hits{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                center.addObserver("busy", ObserverQueue::posting, [&](const Notification&) { ++hits; });
                center.post("busy");
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_GT(hits.load(), 0);
}

TEST(NotificationCenter, ObserverMayPostAndRegisterFromItsBlock) {
    NotificationCenter center;
    int second = 0;
    center.addObserver("first", ObserverQueue::posting, [&](const Notification&) {
        center.addObserver("second", ObserverQueue::posting, [&](const Notification&) { ++second; });
        center.post("second");
    });
    center.post("first");
    EXPECT_EQ(second, 1);
}

// Work that finishes on another thread while the process ends (after the application object has
// gone) is dropped without an error on the terminal: quitting is no fault.
TEST(MainQueue, ATaskAfterTheApplicationHasEndedIsDroppedWithoutAnError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto said =
                std::filesystem::temp_directory_path() / ("ov-main-queue-" + std::to_string(::getpid()) + ".log");
            std::fflush(stderr);
            const int saved = ::dup(2);
            const int file = ::open(said.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
            ::dup2(file, 2);
            QCoreApplication::instance()->~QCoreApplication(); // as at the end of main()
            bool ran = false;
            MainQueue::async([&ran] { ran = true; });
            std::fflush(stderr);
            ::dup2(saved, 2);
            std::ifstream in(said);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::filesystem::remove(said);
            std::fprintf(stderr, "%s", text.c_str());
            std::_Exit(!ran && text.find(" error ") == std::string::npos ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
