// A small program that plays the application for the app mover's relaunch test. Started with
// "--move <applications folder>" from a downloaded bundle, it moves itself into that folder with
// the real copy, deletion and relaunch, answering the question with the first button. Started
// without arguments (as the relaunch starts the moved copy), it writes the path it runs from to
// the file named by $OV_MOVER_MARKER and ends.
#include "app/AppMover.h"
#include "platform/system/AppBundle.h"

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <fstream>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--move") == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QApplication app(argc, argv);
        ov::AppMover::Environment environment = ov::AppMover::Environment::standard();
        environment.applicationFolders = {argv[2]};
        environment.systemFolders = {};
        environment.ask = [](const ov::AppMoverQuestion&) { return 1000; };
        bool relaunched = false;
        environment.relaunch = [&relaunched, relaunch = environment.relaunch](const std::filesystem::path& path) {
            relaunched = true;
            relaunch(path);
        };
        ov::AppMover::moveIfNecessary(environment);
        // A relaunch ends the process through the main queue.
        return relaunched ? app.exec() : 1;
    }
    const char* marker = std::getenv("OV_MOVER_MARKER");
    if (argc != 1 || !marker) return 2;
    std::ofstream(marker) << ov::platform::AppBundle::runningExecutable().string();
    return 0;
}
