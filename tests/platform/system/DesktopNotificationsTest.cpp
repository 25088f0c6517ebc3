#include "platform/system/DesktopNotifications.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace ov::test {
namespace {

int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A desktop without a notification daemon: each recording's notice fails the same way, and the
// terminal says so once, as a warning, instead of after every recording.
TEST(DesktopNotificationsTest, WithoutADaemonTheFailureIsSaidOnceAsAWarning) {
    const std::string nobody = "org.orbelvideo.test.nobody" + std::to_string(getpid());
    setenv("OV_NOTIFICATIONS_SERVICE", nobody.c_str(), 1);
    auto& notifications = platform::DesktopNotifications::shared();
    ASSERT_EQ(notifications.serviceName(), nobody);
    EXPECT_FALSE(notifications.isAvailable());

    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        notifications.notify("Your video is ready", "The link is on the clipboard.");
        spinEventLoop(std::chrono::milliseconds(300));
    }
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("OV_NOTIFICATIONS_SERVICE");
    EXPECT_EQ(occurrences(said, "the desktop did not take the notification"), 1) << said;
    EXPECT_EQ(occurrences(said, "warning notifications:"), 1) << said;
    EXPECT_EQ(occurrences(said, " error "), 0) << said;
}

} // namespace
} // namespace ov::test
