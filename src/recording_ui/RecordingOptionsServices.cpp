/*
 * Connects the options panel to the application's managers through a set of replaceable functions.
 * The panel calls only these functions, so it needs no direct link to uploads, recording, devices
 * or windows. Most of them look up their manager when called, and those that use the recording
 * manager cope with its absence. The helpers before standard() turn a recording's row, folder and
 * asset id into the keys and addresses those functions pass on.
 */
#include "app/WindowManager.h"
#include "backend/SharableLinkBuilder.h"
#include "backend/UserManager.h"
#include "capture/AudioPreviewSession.h"
#include "capture/CameraPreviewSession.h"
#include "capture/CameraPreviewView.h"
#include "capture/DeviceFinder.h"
#include "capture/RecordingManager.h"
#include "foundation/EventTracker.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/media/CameraWatcher.h"
#include "platform/system/Desktop.h"
#include "platform/ui/Alert.h"
#include "recording_ui/RecordingOptionsView.h"
#include "upload/CoreDataManager.h"
#include "upload/VideoUploadManager.h"

#include <QUrl>

namespace ov {

std::string RecordingOptionsServices::previewAddress(const std::string& localCopy) {
    if (localCopy.empty() || localCopy.front() != '/') return localCopy;
    return QUrl::fromLocalFile(QString::fromStdString(localCopy)).toString(QUrl::FullyEncoded).toStdString();
}

// Two recordings must get different keys even if one of row or folder repeats, so both are mixed;
// the unsigned product may wrap, which is well defined. Without a folder the row itself is the
// key, so row 7 gives 7. std::hash need only be stable within one run, so the key must not be
// stored.
std::uint64_t RecordingOptionsServices::recordingKey(const platform::RecordConfiguration& configuration) {
    const auto row = static_cast<std::uint64_t>(configuration.objectID);
    if (!configuration.fileDirectory) return row;
    return std::hash<std::string>{}(*configuration.fileDirectory) ^ (row * 0x9e3779b97f4a7c15ULL);
}

std::optional<std::string> RecordingOptionsServices::webPageAddress(std::int64_t assetID,
                                                                    const std::optional<User>& user) {
    const auto address = ProductURLBuilder::productVideoURL(assetID, user, true);
    // A failed build yields a null pointer here and becomes an empty optional, on which the opener
    // does nothing.
    if (const auto* url = address.value()) return *url;
    return std::nullopt;
}

RecordingOptionsServices RecordingOptionsServices::standard() {
    RecordingOptionsServices services;
    services.isUploading = [] { return VideoUploadManager::shared()->isUploading(); };
    services.hasMultipleScreens = RecordingOptionsModel::multipleDisplaysAttached;
    services.startRecording = [] {
        if (auto manager = RecordingManager::shared()) manager->startRecording();
    };
    services.hasRecorder = [] {
        auto manager = RecordingManager::shared();
        return manager && manager->recorder() != nullptr;
    };
    services.isRecordingInProgress = [] {
        auto manager = RecordingManager::shared();
        return manager && manager->isRecordingInProgress();
    };
    services.currentRecording = []() -> std::optional<CurrentRecording> {
        const auto configuration = VideoUploadManager::shared()->recordConfiguration();
        if (!configuration) return std::nullopt;
        CurrentRecording current;
        current.key = recordingKey(*configuration);
        current.configuration = configuration->objectID;
        // The joined copy is stored on the recording's row once made, after the upload began:
        // the upload manager's copy of the row does not have it.
        const auto stored = CoreDataManager::shared().coreDataDefault().recordConfiguration(configuration->objectID);
        current.localCopy =
            stored && stored->concatenatedVideoURL ? stored->concatenatedVideoURL : configuration->concatenatedVideoURL;
        // Without a video row the asset id keeps its initial value.
        if (auto video = CoreDataManager::shared().coreDataDefault().s3VideoOf(configuration->objectID)) {
            current.assetID = video->assetID;
        }
        if (current.localCopy) {
            const QUrl url(QString::fromStdString(*current.localCopy));
            current.place = url.isLocalFile() ? url.toLocalFile().toStdString() : *current.localCopy;
        } else if (configuration->fileDirectory) {
            const QUrl url(QString::fromStdString(*configuration->fileDirectory));
            current.place = url.isLocalFile() ? url.toLocalFile().toStdString() : *configuration->fileDirectory;
        } else if (auto manager = RecordingManager::shared()) {
            current.place = manager->localCopyFolder().string();
        }
        return current;
    };
    services.cancelUploadKeepingFiles = [] {
        auto manager = VideoUploadManager::shared();
        // The flag is set before the upload is stopped, so code that runs during the stop already
        // finds it.
        manager->setIsCancelled(true);
        manager->cancelUpload(false);
    };
    services.openRecordingsFolder = [] {
        if (auto manager = RecordingManager::shared()) platform::Desktop::openFolder(manager->localCopyFolder());
    };
    services.showPreview = [](const std::string& localCopy, std::int64_t assetID) {
        PreviewWindowArguments arguments;
        arguments.videoURL = previewAddress(localCopy);
        arguments.assetID = assetID;
        WindowManager::shared().showPreviewWindow(arguments);
    };
    services.awaitLocalCopy = [](const CurrentRecording& recording,
                                 std::function<void(std::optional<std::string>)> done) {
        auto manager = RecordingManager::shared();
        // False tells the caller that `done` will not be called, so the panel goes on without
        // waiting.
        if (!manager) return false;
        return manager->whenJoined(
            recording.configuration, [done = std::move(done)](std::optional<std::filesystem::path> copy) {
                // The answer goes through the main queue because the panel's callback touches
                // widgets, which Qt allows on the main thread only.
                platform::MainQueue::async([done, copy] { done(copy ? std::optional(copy->string()) : std::nullopt); });
            });
    };
    services.openWebPage = [](std::int64_t assetID) {
        if (const auto url = webPageAddress(assetID, UserManager::shared().currentUser())) {
            platform::Desktop::openURL(*url);
        }
    };
    services.isMainWindowVisible = [] { return WindowManager::shared().isMainWindowVisible(); };
    services.hideMainWindow = [] { WindowManager::shared().hideMainWindow(); };
    services.resizeMainWindow = [] {
        if (WindowManager::shared().isMainWindowVisible()) WindowManager::shared().positionMainWindow();
    };
    services.setMicrophonePreview = [](bool on) {
        if (on) {
            // Turning off is harmless when nothing runs, so a hide event may ask for it at any
            // time.
            AudioPreviewSession::shared().start();
        } else if (AudioPreviewSession::shared().isRunning()) {
            AudioPreviewSession::shared().stop();
        }
    };
    services.stopCameraPreview = [] {
        if (CameraPreviewSession::shared().isRunning()) CameraPreviewSession::shared().stop();
    };
    services.attachCameraPreview = [](CameraPreviewView* view) {
        if (view) view->attachSession();
    };
    services.track = [](std::string_view event) { EventTracker::track(event); };
    services.levels = AudioPreviewSession::shared().decibelBindable;
    services.hasCamera = &DeviceFinder::hasCamera;
    services.watchCameras = [](std::function<void()> changed) -> std::shared_ptr<void> {
        // The watch lasts as long as the returned handle. The shared pointer remembers how to
        // destroy the watcher although its type is hidden as void.
        return std::make_shared<platform::CameraWatcher>(std::move(changed));
    };
    return services;
}

} // namespace ov
