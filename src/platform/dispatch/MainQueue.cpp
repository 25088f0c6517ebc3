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

namespace ov::platform {

void MainQueue::async(std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        // After the application object has gone the process is ending: work that finishes on
        // another thread then has nowhere to report to, which is no fault.
        log(QCoreApplication::closingDown() ? LogLevel::debug : LogLevel::error, "main queue",
            "no application object, task dropped");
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

// A few workers, started as tasks need them (a task that finds every worker busy starts one,
// up to the limit) and ended after some idle seconds, so an idle process holds none.
class Pool {
public:
    Pool() : limit_(std::max(2u, std::min(8u, std::thread::hardware_concurrency()))) {}
    void async(std::function<void()> task) {
        bool start = false;
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            if (idle_ < tasks_.size() && running_ < limit_) {
                ++running_;
                start = true;
            }
        }
        cv_.notify_one();
        if (start) {
            std::thread([this] { run(); }).detach(); // the pool lives as long as the process
        }
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (tasks_.empty()) {
                ++idle_;
                const bool woken = cv_.wait_for(lock, idleLimit, [this] { return !tasks_.empty(); });
                --idle_;
                if (!woken) {
                    break;
                }
            }
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
        }
        --running_;
    }

    static constexpr std::chrono::seconds idleLimit{5};
    const unsigned limit_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    unsigned running_ = 0; // workers started and not ended
    std::size_t idle_ = 0; // workers waiting for a task
};

Pool& pool() {
    static Pool* p = new Pool(); // never destroyed: workers may still run at exit
    return *p;
}

} // namespace

void GlobalQueue::async(std::function<void()> task) { pool().async(std::move(task)); }

} // namespace ov::platform
