// Test entry point: a QApplication (offscreen unless a platform is chosen) so that the main
// queue, timers and widgets work in every test; settings and user defaults in a private folder.
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ov::test::isolateUserFolders();
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
