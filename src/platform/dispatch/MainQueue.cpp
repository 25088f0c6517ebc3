#include "platform/dispatch/MainQueue.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace ov::platform {

void MainQueue::async(std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        log(LogLevel::error, "main queue", "no application object, task dropped");
        return;
    }
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

void MainQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> task) {
    async([delay, task = std::move(task)]() mutable {
        QTimer::singleShot(delay, QCoreApplication::instance(), std::move(task));
    });
}

void MainQueue::sync(const std::function<void()>& task) {
    if (isMainThread()) {
        task();
        return;
    }
    // The queued closure owns the promise: when it is dropped unrun (no application, or the
    // application went away with it still queued) the promise goes with it and the wait ends,
    // instead of lasting for ever.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    async([&task, done = std::move(done)] {
        task();
        done->set_value();
    });
    finished.wait();
}

bool MainQueue::isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

namespace {

class Pool {
public:
    Pool() {
        unsigned n = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
        for (unsigned i = 0; i < n; ++i) {
            threads_.emplace_back([this] { run(); });
            threads_.back().detach(); // lives for the whole process, like the system's pool
        }
    }
    void async(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        cv_.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
};

Pool& pool() {
    static Pool* p = new Pool(); // never destroyed: workers may still run at exit
    return *p;
}

} // namespace

void GlobalQueue::async(std::function<void()> task) { pool().async(std::move(task)); }

} // namespace ov::platform
