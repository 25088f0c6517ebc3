#include "upload/Queue.h"

#include <gtest/gtest.h>
#include <QThread>

#include <memory>
#include <vector>

using ov::Queue;

namespace {

std::vector<int> drain(Queue<int>& queue) {
    std::vector<int> out;
    while (auto value = queue.dequeue()) out.push_back(*value);
    return out;
}

} // namespace

TEST(Queue, KeepsOrderThroughEmptyingAndRefilling) {
    Queue<int> queue;
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_FALSE(queue.dequeue().has_value());
    queue.enqueue(1);
    queue.enqueue(2);
    EXPECT_EQ(queue.dequeue(), 1);
    EXPECT_EQ(queue.dequeue(), 2);
    EXPECT_TRUE(queue.isEmpty());
    // The tail was cleared with the last element: a new element becomes head and tail.
    queue.enqueue(3);
    queue.enqueue(4);
    EXPECT_EQ(drain(queue), (std::vector<int>{3, 4}));
}

TEST(Queue, RemovingAnElementKeepsTheRestInOrderAndTheTailRight) {
    struct Row {
        int remove;
        std::vector<int> left;
    };
    const std::vector<Row> rows = {{1, {2, 3, 5}}, {2, {1, 3, 5}}, {3, {1, 2, 5}}, {9, {1, 2, 3, 5}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.remove);
        Queue<int> queue;
        for (int value : {1, 2, 3}) queue.enqueue(value);
        EXPECT_EQ(queue.removeFirst([&](int value) { return value == row.remove; }), row.remove != 9);
        queue.enqueue(5); // appended after the right tail, also when the tail was removed
        EXPECT_EQ(drain(queue), row.left);
    }
}

TEST(Queue, FreesAVeryLongQueueWithoutDeepRecursion) {
    // A hundred thousand links, freed on a thread with a 256 KiB stack: if each link freed the
    // next one recursively, the recursion would need several MiB (at least 16 bytes a frame).
    constexpr int links = 100'000;
    std::unique_ptr<QThread> thread(QThread::create([] {
        auto queue = std::make_unique<Queue<int>>();
        for (int i = 0; i < links; ++i) queue->enqueue(i);
        queue.reset();
        Queue<int> other;
        for (int i = 0; i < links; ++i) other.enqueue(i);
        other.removeAll();
        EXPECT_TRUE(other.isEmpty());
    }));
    thread->setStackSize(256 * 1024);
    thread->start();
    ASSERT_TRUE(thread->wait());
}
