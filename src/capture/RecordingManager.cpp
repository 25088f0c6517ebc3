#include "capture/RecordingManager.h"

#include "Tessakit/Localized.h"
#include "capture/RecordingAlerts.h"
#include "capture/RecordingOutputHandler.h"
#include "foundation/NotificationNames.h"
#include "foundation/OVFileManager.h"
#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/media/MediaError.h"

#include <algorithm>
#include <cmath>

// The manager's creation, its phase, its state, and what may happen in any phase: pause, cancel,
// discard, recording errors and sign-out. Starting is in RecordingManagerStart.cpp, the stop
// road and the recording folder's end in RecordingManagerStop.cpp.

namespace ov {

namespace {

using platform::MainQueue;
using Tessakit::localized;

std::mutex sharedMutex;
// Held weakly: start-up's owner (main) decides how long it lives, so it goes before the
// singletons it uses, not among the static destructors at exit.
std::weak_ptr<RecordingManager> sharedManager;

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

std::shared_ptr<RecordingManager> RecordingManager::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedManager.lock();
}

void RecordingManager::setShared(const std::shared_ptr<RecordingManager>& manager) {
    std::lock_guard lock(sharedMutex);
    sharedManager = manager;
}

std::shared_ptr<RecordingManager> RecordingManager::create(RecordingManagerEnvironment environment) {
    std::shared_ptr<RecordingManager> manager(new RecordingManager(std::move(environment)));
    manager->registerObservers();
    return manager;
}

RecordingManager::RecordingManager(RecordingManagerEnvironment environment) : env_(std::move(environment)) {
    if (env_.libraryFolder.empty()) {
        env_.libraryFolder = OVFileManager::baseDirectory(DirectoryKind::library);
    }
    if (env_.moviesFolder.empty()) {
        env_.moviesFolder = OVFileManager::baseDirectory(DirectoryKind::movies);
    }
}

RecordingManager::~RecordingManager() {
    for (auto token : observers_) {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
}

void RecordingManager::registerObservers() {
    auto self = shared_from_this();
    observers_.push_back(
        observe<RecordingManager>(NotificationName::startStopRecording, ObserverQueue::main, self,
                                  [](RecordingManager& m, bool stop) { m.handleStartStopNotification(stop); }));
    observers_.push_back(observe<RecordingManager>(NotificationName::cancelRecording, ObserverQueue::main, self,
                                                   [](RecordingManager& m) { m.confirmCancelRecording(); }));
    observers_.push_back(observe<RecordingManager>(NotificationName::pauseOrResumeRecording, ObserverQueue::posting,
                                                   self, [](RecordingManager& m) { m.togglePause(); }));
    observers_.push_back(
        observe<RecordingManager>(NotificationName::recordingError, ObserverQueue::main, self,
                                  [](RecordingManager& m, const platform::MediaError& error,
                                     const platform::UserInfo& info) { m.showRecordingError(error, info); }));
    observers_.push_back(observe<RecordingManager>(NotificationName::logOut, ObserverQueue::posting, self,
                                                   [](RecordingManager& m) { m.handleLogout(); }));
}

// ---------------------------------------------------------------------------------------------
// Phase

bool RecordingManager::enter(RecordingPhase to, std::initializer_list<RecordingPhase> from) {
    std::lock_guard lock(phaseMutex_);
    const RecordingPhase current = phase_.load();
    if (std::find(from.begin(), from.end(), current) == from.end()) {
        platform::log(
            platform::LogLevel::info, "recording",
            "move from " + std::string(phaseName(current)) + " to " + std::string(phaseName(to)) + " refused");
        return false;
    }
    if (current == to) {
        return true;
    }
    phase_ = to;
    // Queued under the lock, so the changes reach the main thread in the order they were made,
    // whichever thread made them.
    const RecordingPhaseChange change{current, to};
    MainQueue::async([change] { post(NotificationName::recordingPhaseChanged, change); });
    return true;
}

bool RecordingManager::allows(std::initializer_list<RecordingPhase> phases, std::string_view action) const {
    const RecordingPhase current = phase_.load();
    if (std::find(phases.begin(), phases.end(), current) != phases.end()) {
        return true;
    }
    platform::log(platform::LogLevel::info, "recording",
                  std::string(action) + " refused while " + std::string(phaseName(current)));
    return false;
}

// ---------------------------------------------------------------------------------------------
// State

std::shared_ptr<Recordable> RecordingManager::recorder() const {
    std::lock_guard lock(recorderMutex_);
    return recorder_;
}

void RecordingManager::setRecorder(std::shared_ptr<Recordable> recorder) {
    std::lock_guard lock(recorderMutex_);
    recorder_ = std::move(recorder);
}

bool RecordingManager::isRecordingInProgress() const {
    auto current = recorder();
    return current && (current->isRecording() || current->isPaused());
}

std::optional<platform::DisplayInfo> RecordingManager::preferredScreen() const {
    if (request_.display) {
        return request_.display;
    }
    return env_.system.mainScreen ? env_.system.mainScreen() : std::nullopt;
}

std::optional<DisplayID> RecordingManager::displayDevice() const {
    if (request_.display) {
        return request_.display->displayID;
    }
    return std::nullopt;
}

std::filesystem::path RecordingManager::recordingsFolder() const {
    return env_.libraryFolder / OVFileManager::productFolderName;
}

std::filesystem::path RecordingManager::localCopyFolder() const {
    return env_.moviesFolder / FFmpegHelper::outputFolderName;
}

float RecordingManager::freeDiskSpace() const {
    if (!env_.system.freeDiskSpace) {
        return 0.f;
    }
    auto bytes = env_.system.freeDiskSpace(recordingsFolder());
    if (!bytes) {
        return 0.f;
    }
    return static_cast<float>(*bytes) * std::ldexp(1.f, -30);
}

platform::CaptureRect RecordingManager::selectionFrame() const {
    platform::CaptureRect rect = captureRect().value_or(platform::CaptureRect{});
    if (auto screen = preferredScreen()) {
        rect.x += screen->bounds.x;
        rect.y += screen->bounds.y;
    }
    return rect;
}

void RecordingManager::updateConfiguration(platform::ObjectID configuration,
                                           const std::function<void(platform::RecordConfiguration&)>& change) const {
    if (!env_.store || configuration == 0) {
        return;
    }
    if (auto row = env_.store->recordConfiguration(configuration)) {
        change(*row);
        env_.store->update(*row);
    }
}

std::optional<platform::S3Video> RecordingManager::videoOf(platform::ObjectID configuration) const {
    if (!env_.store || configuration == 0) {
        return std::nullopt;
    }
    return env_.store->s3VideoOf(configuration);
}

int RecordingManager::runAlert(const RecordingAlert& alert) const {
    return env_.ui.runAlert ? env_.ui.runAlert(alert) : RecordingAlert::secondButton;
}

void RecordingManager::runAlertLater(const RecordingAlert& alert) {
    std::weak_ptr<RecordingManager> weak = weak_from_this();
    MainQueue::asyncAfter(env_.alertDelay, [weak, alert] {
        if (auto self = weak.lock()) {
            self->runAlert(alert);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Pause and cancel

void RecordingManager::togglePause() {
    if (phase() == RecordingPhase::paused) {
        resume();
    } else if (auto current = recorder(); current && current->isRecording()) {
        pause();
    }
}

bool RecordingManager::pause() {
    auto current = recorder();
    if (!current || !enter(RecordingPhase::paused, {RecordingPhase::recording})) {
        return false;
    }
    current->pauseRecording();
    return true;
}

bool RecordingManager::resume() {
    auto current = recorder();
    if (!current || !enter(RecordingPhase::recording, {RecordingPhase::paused})) {
        return false;
    }
    current->resumeRecording();
    return true;
}

void RecordingManager::confirmCancelRecording() {
    if (!allows({RecordingPhase::waitingForBubble, RecordingPhase::countdown, RecordingPhase::starting,
                 RecordingPhase::recording, RecordingPhase::paused},
                "cancel")) {
        return;
    }
    const RecordingAlert alert = RecordingAlerts::cancel();
    call(env_.ui.activateApplication);
    // Nothing is recorded while the user decides; a recording the user had paused stays paused
    // whatever the answer.
    bool pausedForAlert = false;
    if (auto current = recorder(); current && current->isRecording()) {
        pausedForAlert = pause();
    }
    std::weak_ptr<RecordingManager> weak = weak_from_this();
    MainQueue::asyncAfter(env_.alertDelay, [weak, alert, pausedForAlert] {
        if (auto self = weak.lock()) {
            self->cancelRecording(alert, pausedForAlert);
        }
    });
}

void RecordingManager::cancelRecording(const RecordingAlert& alert, bool resumeAfterwards) {
    if (runAlert(alert) == RecordingAlert::firstButton) {
        call(env_.system.trackEvent, "macOS_Cancel_Recording");
        scheduleDiscardRecording();
        return;
    }
    if (!resumeAfterwards) {
        return;
    }
    std::weak_ptr<RecordingManager> weak = weak_from_this();
    MainQueue::asyncAfter(env_.alertDelay, [weak] {
        if (auto self = weak.lock(); self && self->phase() == RecordingPhase::paused) {
            self->resume();
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Discard, errors, sign-out

void RecordingManager::scheduleDiscardRecording() {
    std::weak_ptr<RecordingManager> weak = weak_from_this();
    MainQueue::async([weak] {
        if (auto self = weak.lock()) {
            self->discardRecording();
        }
    });
}

void RecordingManager::discardRecording() {
    // A recording that has been stopped is no longer thrown away: a late writer error or a
    // cancel answered after the stop must not cancel its upload and remove its chunks.
    if (phase() == RecordingPhase::idle && !isRecordingInProgress()) {
        platform::log(platform::LogLevel::debug, "recording", "nothing armed or recording to discard");
        return;
    }
    auto handler = current_;
    // The capture is cancelled before the upload's cancel removes the folder it writes into.
    if (auto current = recorder()) {
        current->cancelRecording();
    }
    setRecorder(nullptr);
    // Only this recording's own upload goes: before the countdown (bubble, chooser) none has
    // been prepared, and the current upload is still the previous recording's.
    if (env_.uploadManager && handler && handler->configuration()) {
        if (auto upload = env_.uploadManager->recordConfiguration();
            upload && upload->objectID == handler->configurationID()) {
            env_.uploadManager->cancelUpload(true);
        }
    }
    if (handler) {
        {
            std::lock_guard lock(handler->mutex);
            handler->folderRemoved = true;
        }
        OVFileManager::removeItemIfExists(handler->folder());
        // Its row goes with its folder (the upload's cancel has removed it unless no upload
        // held it, as after a sign-out): a row whose chunks are gone can never be uploaded.
        if (env_.store && handler->configurationID() != 0) {
            env_.store->remove(platform::StoreEntity::recordConfiguration, handler->configurationID());
        }
        std::lock_guard lock(handlersMutex_);
        std::erase(handlers_, handler);
    }
    const bool backToTheFlow = cleanUp();
    call(env_.system.stopCameraPreview);
    post(NotificationName::recordingDidEnd);
    if (!backToTheFlow) post(NotificationName::showMainWindow, true);
}

void RecordingManager::showRecordingError(const platform::MediaError& error, const platform::UserInfo& userInfo) {
    // The recording the error belongs to: the one it names, else the current one.
    if (auto named = userInfo.find(RecordingOutputHandler::recordingUserInfoKey);
        named != userInfo.end() && !(current_ && std::to_string(current_->id()) == named->second)) {
        // A recording that has stopped already: it keeps what it has, and whatever is armed or
        // recorded now goes on.
        platform::log(platform::LogLevel::warning, "recording",
                      "a stopped recording failed late: " + error.failureReason);
        runAlertLater(RecordingAlerts::recordingError(error.localizedDescription, error.failureReason,
                                                      keptText(handlerWithID(named->second))));
        return;
    }
    switch (phase()) {
    case RecordingPhase::recording:
    case RecordingPhase::paused:
        // What was recorded is kept: the recording ends as a stop does, and the user hears why.
        stopRecording(error);
        return;
    case RecordingPhase::idle:
    case RecordingPhase::stopping:
        break;
    default:
        scheduleDiscardRecording(); // nothing has been recorded yet
        break;
    }
    runAlertLater(RecordingAlerts::recordingError(error.localizedDescription, error.failureReason));
}

std::string RecordingManager::keptText(const std::shared_ptr<RecordingOutputHandler>& handler) const {
    if (!handler) {
        return {};
    }
    bool anyChunk = false;
    bool lastPartLost = false;
    {
        std::lock_guard lock(handler->mutex);
        anyChunk = !handler->chunks.empty();
        lastPartLost = handler->chunkInProgressLost;
    }
    if (!anyChunk) {
        return "\n\n" + localized("No part of the recording could be finished. Its files are in ") +
               handler->folder().string() + ".";
    }
    if (lastPartLost) {
        return "\n\n" +
               localized(
                   "What was recorded until the last finished part is kept and uploaded; the part being "
                   "written then could not be kept. You can find the recording at ") +
               localCopyText(handler) + localized("; until it is there, its parts are in ") +
               handler->folder().string() + ".";
    }
    return "\n\n" + localized("What was recorded until then is kept and uploaded. You can find the recording at ") +
           localCopyText(handler) + localized("; until it is there, its parts are in ") + handler->folder().string() +
           ".";
}

std::shared_ptr<RecordingOutputHandler> RecordingManager::handlerWithID(const std::string& id) const {
    std::lock_guard lock(handlersMutex_);
    auto it = std::find_if(handlers_.begin(), handlers_.end(),
                           [&id](const auto& h) { return std::to_string(h->id()) == id; });
    return it == handlers_.end() ? nullptr : *it;
}

void RecordingManager::recordingHasNoSound(const RecordingOutputHandler& handler, const std::string& reason) {
    platform::log(platform::LogLevel::warning, "recording", reason + " Recording without sound.");
    updateConfiguration(handler.configurationID(),
                        [](platform::RecordConfiguration& row) { row.isAudioAvailable = false; });
    std::weak_ptr<RecordingManager> weak = weak_from_this();
    MainQueue::async([weak] {
        if (auto self = weak.lock()) {
            call(self->env_.system.showNotice, localized("Recording without sound"),
                 localized("No microphone was found, so this recording has no sound."));
        }
    });
}

void RecordingManager::handleLogout() {
    std::weak_ptr<RecordingManager> weak = weak_from_this();
    auto signOut = [weak] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // Nothing of a recording is thrown away at sign-out: a sign-out is often not the user's
        // choice (a refused token). The upload manager has stopped every upload with its rows
        // kept; a recording being recorded or paused goes on until the user stops it, then is
        // joined into its local copy, and its chunks wait in its folder for its own account,
        // whose next sign-in uploads them. Only what has recorded nothing yet is given up.
        const auto phase = self->phase();
        if (phase != RecordingPhase::idle && phase != RecordingPhase::recording && phase != RecordingPhase::paused &&
            phase != RecordingPhase::stopping && !self->isRecordingInProgress()) {
            self->discardRecording();
        }
        post(NotificationName::uploadCancelled);
    };
    if (MainQueue::isMainThread()) {
        signOut();
    } else {
        MainQueue::async(signOut);
    }
}
} // namespace ov
