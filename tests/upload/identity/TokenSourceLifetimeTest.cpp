#include "platform/dispatch/MainQueue.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"
#include "upload/CognitoIdentityProvider.h"
#include "upload/S3NetworkRequestManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

// The back end's token client, which says on which thread it goes.
class WatchedTokenClient final : public S3NetworkRequestManager {
public:
    explicit WatchedTokenClient(std::atomic<int>& releasedOn) : releasedOn_(releasedOn) {}
    ~WatchedTokenClient() override { releasedOn_ = platform::MainQueue::isMainThread() ? mainThread : otherThread; }

    static constexpr int mainThread = 1;
    static constexpr int otherThread = 2;

private:
    std::atomic<int>& releasedOn_;
};

// The object-store client's shutdown thread releases the identity provider, and with it the
// back end's token client, while the main thread may be handling that client's answer (the
// transfer that asked for the identity gave up waiting). Released there, the client could go
// between the main thread's check that it still exists and its use: it is released on the main
// thread instead, where its answers are handled.
TEST(TokenSourceLifetimeTest, TheBackEndClientOfAnIdentityIsReleasedOnTheMainThread) {
    LocalBackend backend;
    ASSERT_TRUE(backend.isRunning());
    backend.useAsBackend();

    std::atomic<int> releasedOn{0};
    auto source = std::make_shared<WatchedTokenClient>(releasedOn);
    auto provider = std::make_shared<CognitoIdentityProvider>(std::move(source));
    std::atomic<bool> answered{false};

    // The transfer thread asks for the identity and stops waiting for it.
    std::thread transfer([identity = provider.get(), &answered] {
        identity->getIdentity(
            [&answered](const platform::IdentityResult&) { answered.store(true, std::memory_order_relaxed); });
    });
    // The shutdown thread joins the transfer thread and then drops the last reference, here
    // right after the main thread has handled the answer, with nothing ordering the two.
    std::thread shutdown([&transfer, &answered, provider = std::move(provider)]() mutable {
        transfer.join();
        while (!answered.load(std::memory_order_relaxed)) std::this_thread::yield();
        provider.reset();
    });

    const bool released = waitUntil([&] { return releasedOn.load() != 0; }, 30s);
    shutdown.join();
    EXPECT_TRUE(answered.load());
    ASSERT_TRUE(released);
    EXPECT_EQ(releasedOn.load(), WatchedTokenClient::mainThread);
}

} // namespace
} // namespace ov::test
