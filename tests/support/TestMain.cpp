// Test entry point: a QApplication (offscreen unless a platform is chosen) so that the main
// queue, timers and widgets work in every test; settings and user defaults in a private folder,
// a fresh one for each test.
#include "platform/media/Player.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <QApplication>

#include <cstdlib>

namespace {

// Each test starts from the state a fresh process has (see resetProcessState).
class FreshProcessState final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ov::test::resetProcessState(); }
};

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ov::test::isolateUserFolders();
    ov::platform::Player::chooseMediaBackend(); // before any thread starts
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
    return RUN_ALL_TESTS();
}
