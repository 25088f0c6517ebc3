#include "app/UploadStartup.h"

#include "foundation/NotificationNames.h"
#include "foundation/OVFileManager.h"
#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"
#include "upload/ChunkRecovery.h"
#include "upload/CoreDataManager.h"
#include "upload/NetworkObserver.h"
#include "upload/S3NetworkRequestManager.h"
#include "upload/S3UploadManager.h"

namespace ov {

UploadParts UploadStartup::completed(UploadParts parts) {
    if (!parts.uploadManager) parts.uploadManager = VideoUploadManager::shared();
    if (!parts.coreDataManager) parts.coreDataManager = &CoreDataManager::shared();
    if (!parts.networkObserver) parts.networkObserver = &NetworkObserver::shared();
    return parts;
}

void UploadStartup::installTokenSource() {
    S3UploadManager::setFederatedTokenSourceFactory(
        []() -> std::shared_ptr<FederatedTokenSource> { return std::make_shared<S3NetworkRequestManager>(); });
}

void UploadStartup::fillRecordingEnvironment(RecordingManagerEnvironment& environment, UploadParts parts) {
    parts = completed(std::move(parts));
    environment.uploadManager = parts.uploadManager;
    environment.store = &parts.coreDataManager->coreDataDefault();
    // A recording belongs to the account signed in when it is armed, from its first row on.
    environment.createRecordConfiguration =
        [coreData = parts.coreDataManager, weakUploads = std::weak_ptr(parts.uploadManager)](
            const RecordingPreferences& recording, const AdvancedPreferences& advanced,
            const std::optional<std::string>& audioSource) {
            const auto uploads = weakUploads.lock();
            return coreData->createRecordConfiguration(
                recording, advanced, audioSource, uploads ? uploads->signedInAccount() : platform::RecordingOwner{});
        };
    if (!environment.system.isNetworkAvailable) {
        environment.system.isNetworkAvailable = [network = parts.networkObserver] {
            return network->pathMonitor().isNetworkAvailable();
        };
    }
}

std::shared_ptr<RecordingManager> UploadStartup::makeRecordingManager(RecordingManagerEnvironment environment,
                                                                      UploadParts parts) {
    parts = completed(std::move(parts));
    installTokenSource();
    fillRecordingEnvironment(environment, parts);
    const auto showNotice = environment.system.showNotice;
    auto manager = RecordingManager::create(std::move(environment));
    RecordingManager::setShared(manager);
    // What the first screen does not need waits until start-up has shown it: the network
    // monitor's first look (until it runs, the network counts as down and every registration
    // and chunk waits) and the uploads an earlier run left.
    platform::MainQueue::async([network = parts.networkObserver, coreData = parts.coreDataManager, showNotice,
                                weakUploads = std::weak_ptr(parts.uploadManager),
                                weak = std::weak_ptr<RecordingManager>(manager)] {
        const auto manager = weak.lock();
        const auto uploads = weakUploads.lock();
        if (!manager || !uploads) return; // given up before start-up ended
        // A store that could not be opened as it was is the user's to know of: what it held
        // may be found again only in part (from the recording folders), or not in this run.
        if (const auto failure = coreData->coreDataDefault().openFailure(); failure && showNotice) {
            showNotice("Recordings could not be read", *failure);
        }
        network->pathMonitor().start();
        // Removals an earlier run could not finish are finished. When the store had to be
        // replaced, its recordings are found again from their folders and resumed with the
        // others. Only then: a folder without a row is otherwise one whose recording was let go
        // on purpose (its upload cancelled, or done) and was being removed when that run ended.
        OVFileManager::finishRemovals(manager->recordingsFolder());
        if (coreData->coreDataDefault().wasReplaced()) {
            ChunkRecovery::adoptRecordingFolders(*coreData, manager->recordingsFolder());
        }
        if (const auto resumed = uploads->resumeUnfinishedUploads(manager); resumed > 0) {
            platform::log(platform::LogLevel::info, "start-up",
                          std::to_string(resumed) + " unfinished upload(s) resumed");
        }
    });
    // Each sign-in resumes the uploads of the account now signed in; the others' keep waiting.
    observe<RecordingManager>(
        NotificationName::loginSuccess, ObserverQueue::main, manager,
        [weakUploads = std::weak_ptr(parts.uploadManager)](RecordingManager& recordings) {
            const auto uploads = weakUploads.lock();
            if (!uploads) return;
            if (const auto resumed = uploads->resumeUnfinishedUploads(recordings.shared_from_this()); resumed > 0) {
                platform::log(platform::LogLevel::info, "sign-in",
                              std::to_string(resumed) + " unfinished upload(s) resumed");
            }
        });
    return manager;
}

} // namespace ov
