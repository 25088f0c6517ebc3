#pragma once

#include "app/UploadStartup.h"
#include "capture/RecordingManager.h"
#include "capture/StandardRecorders.h"
#include "platform/objectstore/LocalObjectStore.h"
#include "platform/store/CoreDataDefault.h"
#include "support/TestSupport.h"
#include "upload/CoreDataManager.h"
#include "upload/NetworkObserver.h"
#include "upload/VideoUploadManager.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace ov::test {

// The upload side of a recording as the application assembles it, on the tests' object store: the
// store of recordings in `folder`, a network that is up (an ethernet link), and the upload manager.
struct UploadStack {
    explicit UploadStack(const std::filesystem::path& folder,
                         std::optional<std::chrono::milliseconds> statusPollInterval = std::nullopt)
        : store(folder), coreData(store), network([] {
              return std::make_unique<platform::ManualNetworkSource>(
                  platform::NetworkPath{true, platform::InterfaceKind::ethernet});
          }) {
        network.pathMonitor().start();
        VideoUploadManagerEnvironment environment;
        environment.coreDataManager = &coreData;
        environment.networkObserver = &network;
        environment.makeAWSClient = [] { return LocalObjectStore::makeClient(); };
        if (statusPollInterval) environment.statusPollInterval = *statusPollInterval;
        uploads = VideoUploadManager::make(environment);
    }

    // Whether the network monitor has seen the link (it reports it from its own thread).
    bool networkIsUp() {
        return waitUntil([this] { return network.pathMonitor().isNetworkAvailable(); });
    }

    // Hands the uploads, the store and the network to a recording manager's environment, as the
    // application's start-up does.
    void connect(RecordingManagerEnvironment& environment) {
        UploadStartup::fillRecordingEnvironment(environment, {uploads, &coreData, &network});
    }

    platform::CoreDataDefault store;
    CoreDataManager coreData;
    NetworkObserver network;
    std::shared_ptr<VideoUploadManager> uploads;
};

// The upload side as start-up receives it, before anything is started: the store of recordings
// in `folder`, a network that is down (`source` changes it; the monitor is not running) and the
// upload manager, with no object store (nothing can be sent), working for `account` when given.
struct OfflineUploads {
    explicit OfflineUploads(const std::filesystem::path& folder,
                            std::optional<platform::RecordingOwner> account = std::nullopt)
        : store(folder), coreData(store), network([this] {
              auto made = std::make_unique<platform::ManualNetworkSource>(
                  platform::NetworkPath{false, platform::InterfaceKind::none});
              source = made.get();
              return made;
          }) {
        VideoUploadManagerEnvironment environment;
        environment.coreDataManager = &coreData;
        environment.networkObserver = &network;
        if (account) environment.signedInAccount = [account] { return *account; };
        uploads = VideoUploadManager::make(environment);
    }

    // What start-up hands a recording manager.
    UploadParts parts() { return {uploads, &coreData, &network}; }

    platform::CoreDataDefault store;
    CoreDataManager coreData;
    platform::ManualNetworkSource* source = nullptr;
    NetworkObserver network;
    std::shared_ptr<VideoUploadManager> uploads;
};

// A recording manager's environment on the real recorders, with its folders under `root`, sounds
// that end at once and short waits (the countdown, the main window's return).
inline RecordingManagerEnvironment quickRecordingEnvironment(const std::filesystem::path& root) {
    RecordingManagerEnvironment environment;
    environment.system = SystemHooks::defaults();
    environment.system.playSound = [](int, std::function<void()> finished) {
        if (finished) finished();
    };
    environment.recorders = standardRecorderFactory();
    environment.libraryFolder = root / "Library";
    environment.moviesFolder = root / "Movies";
    environment.countdownInterval = std::chrono::milliseconds(100);
    environment.showMainWindowDelay = std::chrono::milliseconds(100);
    return environment;
}

} // namespace ov::test
