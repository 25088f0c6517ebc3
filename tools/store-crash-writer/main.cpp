// Usage: ov-store-crash-writer <store folder> <chunk file URL>
// Adds a recording and its first chunk, reports "written <recording key>" on standard output,
// then waits to be killed without any clean-up.
#include "upload/CoreDataManager.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <store folder> <chunk file URL>\n", argv[0]);
        return 2;
    }
    auto* store = new ov::platform::CoreDataDefault(argv[1]);
    auto* manager = new ov::CoreDataManager(*store);
    const auto configuration = manager->createRecordConfiguration({}, {}, std::nullopt);
    if (!configuration || !manager->createVideoChunk(argv[2], 1, configuration->objectID)) {
        std::fprintf(stderr, "store write failed\n");
        return 1;
    }
    std::printf("written %lld\n", static_cast<long long>(configuration->objectID));
    std::fflush(stdout);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}
