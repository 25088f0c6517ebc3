#pragma once

#include "capture/RecordingManager.h"
#include "upload/VideoUploadManager.h"

#include <memory>

namespace ov {

class CoreDataManager;
class NetworkObserver;

// What the recording manager uploads through; left empty, the application's own.
struct UploadParts {
    std::shared_ptr<VideoUploadManager> uploadManager;
    CoreDataManager* coreDataManager = nullptr;
    NetworkObserver* networkObserver = nullptr;
};

// Connects the recording manager to the upload pipeline at start-up.
class UploadStartup final {
public:
    UploadStartup() = delete;

    // The object-store clients of the uploaders ask the back end for their federated token.
    static void installTokenSource();

    // Fills the recording manager's upload manager, store and configuration maker, and (when
    // unset) its network check with the network observer the uploads wait for.
    static void fillRecordingEnvironment(RecordingManagerEnvironment& environment, UploadParts parts = {});

    // Names the token source, makes the application's recording manager
    // (`RecordingManager::shared`) on the upload pipeline, and once the event loop runs (after
    // start-up has shown the first screen) starts the network monitor and resumes, with it as
    // delegate, the uploads an earlier run left unfinished. The upload manager is made first, so
    // that at sign-out it stops its uploads before the recording manager gives up the current
    // one. On the main thread.
    static std::shared_ptr<RecordingManager> makeRecordingManager(RecordingManagerEnvironment environment,
                                                                  UploadParts parts = {});

private:
    static UploadParts completed(UploadParts parts);
};

} // namespace ov
