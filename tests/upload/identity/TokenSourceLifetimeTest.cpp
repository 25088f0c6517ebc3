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

// The object-store client's shutdown thread releases the identity provider, and with it the
// back end's token client, while the main thread may be handling that client's answer (the
// transfer that asked for the identity gave up waiting). The client is released on the main
// thread, so the two never meet; released on the shutdown thread, ThreadSanitizer reports the
// main thread's use of it as a race with its destruction.
TEST(TokenSourceLifetimeTest, TheBackEndClientOfAnIdentityIsReleasedOnTheMainThread) {
    LocalBackend backend;
    ASSERT_TRUE(backend.isRunning());
    backend.useAsBackend();

    auto source = std::make_shared<S3NetworkRequestManager>();
    const std::weak_ptr<S3NetworkRequestManager> watch = source;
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

    const bool released = waitUntil([&] { return watch.expired(); }, 30s);
    shutdown.join();
    EXPECT_TRUE(answered.load());
    EXPECT_TRUE(released);
}

} // namespace
} // namespace ov::test
