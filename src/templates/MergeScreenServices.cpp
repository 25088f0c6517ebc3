// The merge screen's reach outside itself in the application: the recording manager, the upload
// manager, the window manager and the desktop.
#include "app/WindowManager.h"
#include "capture/DeviceFinder.h"
#include "capture/RecordingManager.h"
#include "foundation/EventTracker.h"
#include "foundation/NotificationNames.h"
#include "platform/NotificationCenter.h"
#include "platform/system/Desktop.h"
#include "templates/CardImports.h"
#include "templates/VideoFlowsWindow.h"
#include "templates/VideoTemplatesListController.h"
#include "templates/VideoTemplatesMergeViewController.h"
#include "upload/VideoUploadManager.h"

#include <QFileDialog>
#include <QStringList>

namespace ov {

namespace {

QString filter(const char* title, const std::vector<std::string>& extensions) {
    QStringList patterns;
    for (const auto& extension : extensions) patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    return QString::fromLatin1(title) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

// Fills the table of callbacks the merge screen calls. The lambdas capture nothing and look the
// shared managers up at each call, so a manager that does not exist yet when the table is made is
// still found later.
MergeScreenServices MergeScreenServices::standard() {
    MergeScreenServices services;
    services.isRecordingInProgress = [] {
        auto manager = RecordingManager::shared();
        // Without a recording manager the answer is "not recording".
        return manager && manager->isRecordingInProgress();
    };
    services.isUploading = [] { return VideoUploadManager::shared()->isUploading(); };
    services.hasMultipleScreens = RecordingOptionsModel::multipleDisplaysAttached;
    services.hasCamera = &DeviceFinder::hasCamera;
    services.startRecording = [] {
        if (auto manager = RecordingManager::shared()) manager->startRecording();
    };
    services.startRecordingChoosingDisplay = [] {
        // The display picker opens first, then the recording starts on the chosen display.
        if (auto manager = RecordingManager::shared()) manager->startRecordingFromShortcut();
    };
    services.hideVideoFlowsWindow = [] {
        // The window is only hidden, so its content stays for a later show; with no window open
        // this does nothing.
        if (QWidget* window = WindowManager::shared().window(WindowRole::videoFlows)) window->hide();
    };
    services.showVideoFlowsWindow = [] { WindowManager::shared().showVideoFlowsWindow(); };
    services.closeVideoFlows = [] {
        auto& windows = WindowManager::shared();
        windows.closeWindow(WindowRole::videoFlows);
        windows.toggleMainWindow();
    };
    services.showTemplateList = [] {
        // The cast gives null both when no window is open and when the window is of another type;
        // the list is then not shown.
        if (auto* flows = qobject_cast<VideoFlowsWindow*>(WindowManager::shared().window(WindowRole::videoFlows))) {
            flows->setContentView(platform::makeView<VideoTemplatesListController>());
            // Closed from the list, the window goes and the main window comes back, as when a flow
            // is left (a template opened from the list puts its own guard back).
            flows->shouldClose = [] {
                auto& windows = WindowManager::shared();
                windows.closeWindow(WindowRole::videoFlows);
                windows.toggleMainWindow();
                // The handler has closed the window itself by now, so it answers no to the close
                // that asked.
                return false;
            };
        }
    };
    services.isMainWindowVisible = [] { return WindowManager::shared().isMainWindowVisible(); };
    services.hideMainWindow = [] { WindowManager::shared().hideMainWindow(); };
    services.cancelUpload = [] {
        auto manager = VideoUploadManager::shared();
        // The cancelled mark is set before the upload is told to stop, and the notification goes
        // out last, so its observers run after both calls.
        manager->setIsCancelled(true);
        manager->cancelUpload(false);
        platform::NotificationCenter::defaultCenter().post(NotificationName::uploadCancelled.text());
    };
    services.openRecordingsFolder = [] {
        // The folder is asked of the manager at the click; without a manager nothing opens.
        if (auto manager = RecordingManager::shared()) platform::Desktop::openFolder(manager->localCopyFolder());
    };
    services.track = [](std::string_view event) { EventTracker::track(std::string(event)); };
    services.chooseFile = [](bool picture) -> std::optional<std::filesystem::path> {
        // This blocks until the user answers. The empty directory argument lets Qt pick the
        // starting folder, and a cancelled dialog returns an empty string, which becomes no path
        // below.
        const QString chosen = QFileDialog::getOpenFileName(
            nullptr, picture ? QStringLiteral("Choose a picture") : QStringLiteral("Choose a video"), QString(),
            picture ? filter("Pictures", pictureImportExtensions()) : filter("Videos", clipImportExtensions()));
        if (chosen.isEmpty()) return std::nullopt;
        return std::filesystem::path(chosen.toStdString());
    };
    // Each call makes a new set of actions, so a screen can replace some of its own without
    // changing another's.
    services.processingActions = [] { return ProcessingActions::standard(); };
    return services;
}

} // namespace ov
