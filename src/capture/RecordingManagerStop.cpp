/*
 * Ends a recording and settles what remains of it on disk. A stop moves the phase to stopping,
 * halts the recorder and resets the manager to idle; the sound, notification, main window and
 * alerts then work from the output handler that was kept aside. The recording's folder outlives
 * the stop: the end of the join, the end of the upload and the giving up of the upload each set
 * flags on the handler, and whichever comes last removes the folder. Recordings of an earlier run
 * have no handler, so their stored row decides instead. handlersMutex_ guards the handler list and
 * the recent copies, and each handler's own mutex guards its flags.
 */
#include "capture/LocalCopyJoin.h"
#include "capture/RecordingAlerts.h"
#include "capture/RecordingManager.h"
#include "capture/RecordingOutputHandler.h"
#include "foundation/NotificationNames.h"
#include "foundation/OVFileManager.h"
#include "foundation/PreferenceManager.h"
#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <chrono>
#include <cmath>

// The stop road and the clean-up, the return to the main window, the alerts of a stop, and the
// end of a recording's folder once its upload and its join are done.

namespace ov {

namespace {

using platform::MainQueue;
using Phase = RecordingPhase;

constexpr int stopSound = 1114;

// cleanUp passes this list to enter so that the return to idle is accepted from whatever phase it
// finds. A phase added to the enum must be added here too, or a clean-up from it would be refused.
constexpr std::initializer_list<Phase> allPhases = {
    Phase::idle,     Phase::choosing,  Phase::storageAlert, Phase::waitingForBubble, Phase::countdown,
    Phase::starting, Phase::recording, Phase::paused,       Phase::stopping};

} // namespace

// deleteLater leaves the deletion to the event loop, so a timer can be dropped even from inside
// its own timeout handler. The pointer is null afterwards, and a second call does nothing.
void RecordingManager::invalidate(std::unique_ptr<QTimer>& timer) {
    if (timer) {
        timer->stop();
        timer.release()->deleteLater();
    }
}

void RecordingManager::handleStartStopNotification(bool stop) {
    if (!stop) {
        // The webcam bubble's record button arms the camera recording it waits for.
        if (allows({Phase::waitingForBubble}, "the bubble's record button")) {
            prepareRecording();
        }
        return;
    }
    stopRecording();
}

// What a stop does depends on the phase: before capture it discards, while recording or paused it
// ends the capture and reports it, and in any other phase endCapture refuses and nothing happens.
// A second stop therefore plays no second sound and shows no second notification.
void RecordingManager::stopRecording(const std::optional<platform::MediaError>& failure) {
    const auto phase = this->phase();
    if (phase == Phase::waitingForBubble || phase == Phase::countdown || phase == Phase::starting) {
        // Nothing has been recorded yet: a stop ends the arming and leaves nothing behind.
        discardRecording();
        return;
    }
    const auto ended = endCapture();
    if (!ended) {
        return;
    }
    // endCapture has already run cleanUp, which reset current_, so everything below must use this
    // pointer. It can be null even though a capture ended, hence the checks on it.
    const auto& handler = *ended;
    call(env_.system.playSound, stopSound, [] {});

    const auto video = handler ? videoOf(handler->configurationID()) : std::nullopt;
    call(env_.system.showRecordingCompletedNotification, video ? video->url : std::nullopt,
         video ? video->shareURL : std::nullopt);

    if (env_.system.checkNotificationAuthorization) {
        // The answer may arrive on another thread and after the manager has gone. The hop to the
        // main queue matters because the next step creates and starts a QTimer, which needs a
        // thread with an event loop; the weak pointer turns a late answer into nothing.
        std::weak_ptr<RecordingManager> weak = weak_from_this();
        env_.system.checkNotificationAuthorization([weak](bool authorised) {
            MainQueue::async([weak, authorised] {
                if (auto self = weak.lock()) {
                    self->scheduleShowMainWindow(authorised);
                }
            });
        });
    } else {
        scheduleShowMainWindow(false);
    }

    if (handler) {
        // finishEarlierRecording reads isStopped to tell a proper stop from a run that broke off.
        // Without this mark, a recording whose upload ends in a later run would be announced as
        // recovered.
        updateConfiguration(handler->configurationID(),
                            [](platform::RecordConfiguration& row) { row.isStopped = true; });
    }
    post(NotificationName::recordingDidEnd);
    if (failure) {
        runAlertLater(
            RecordingAlerts::recordingError(failure->localizedDescription, failure->failureReason, keptText(handler)));
    }

    // A missing isNetworkAvailable counts as offline. Offline is tested first, so an upload error
    // is looked at only when there is a network, and a stop shows at most one of the two upload
    // alerts.
    const bool online = env_.system.isNetworkAvailable && env_.system.isNetworkAvailable();
    auto& uploads = env_.uploadManager;
    if (!online) {
        runOfflineAlert(handler);
    } else if (uploads && uploads->isError()) {
        uploads->setIsError(false);
        giveUpUpload();
        runUploadFailedAlert(handler);
    }
}

// The result has three cases: nullopt when the phase was neither recording nor paused, a null
// pointer when a capture ended without a handler, and otherwise the handler. Callers must test the
// optional before the pointer.
std::optional<std::shared_ptr<RecordingOutputHandler>> RecordingManager::endCapture() {
    if (!enter(Phase::stopping, {Phase::recording, Phase::paused})) {
        return std::nullopt;
    }
    // Copied before cleanUp resets current_; the caller's copy is what lets it still reach the
    // recording.
    auto handler = current_;
    if (handler) {
        handler->markStopped();
    }
    if (auto current = recorder()) {
        current->stopRecording();
    }
    cleanUp();
    return handler;
}

void RecordingManager::stopForTermination() {
    // Set before anything else, because the clean-up below reads it in returnToVideoFlow to keep
    // windows closed, and whenJoined stops queueing waiters once it is set.
    terminating_ = true;
    const auto phase = this->phase();
    if (phase != Phase::recording && phase != Phase::paused) {
        if (phase != Phase::idle && phase != Phase::stopping) {
            discardRecording(); // armed, nothing recorded yet
        }
        return;
    }
    const auto ended = endCapture();
    if (!ended) {
        return;
    }
    if (const auto& handler = *ended) {
        updateConfiguration(handler->configurationID(),
                            [](platform::RecordConfiguration& row) { row.isStopped = true; });
    }
    platform::log(platform::LogLevel::info, "recording", "stopped for quitting; its upload resumes at the next start");
}

// True while at least one handler has yet to hand over its last chunk. The locks are taken list
// first, then handler; code that holds a handler's mutex must release it before locking
// handlersMutex_, or the two threads could block each other.
bool RecordingManager::isWritingChunks() const {
    std::lock_guard lock(handlersMutex_);
    return std::any_of(handlers_.begin(), handlers_.end(), [](const auto& handler) {
        std::lock_guard handlerLock(handler->mutex);
        return !handler->lastChunkHanded;
    });
}

bool RecordingManager::cleanUp() {
    // Before capture began nothing was recorded: a chooser or the cropper left, "No" to the
    // storage alert, the bubble closed, a start that failed, a stop or cancel in the countdown.
    const auto from = phase();
    // Read before the phase becomes idle below. A stop arrives here from stopping, so it counts as
    // recorded; a cancel in the countdown arrives from countdown and does not.
    const bool nothingRecorded = from != Phase::stopping && from != Phase::recording && from != Phase::paused;
    invalidate(recordingTimer_);
    call(env_.ui.closeOverlayWindows);
    call(env_.system.disableShortcuts);
    request_ = RecordingRequest{};
    time_ = 3;
    current_.reset();
    enter(Phase::idle, allPhases);
    if (!PreferenceManager::shared().advancedPreferences.showWebcamPreview) {
        call(env_.system.stopCameraPreview);
    }
    // After a real recording isFromVideoFlow stays set, because showMainWindowAfterRecording still
    // needs it to choose the window. Only a recording that never began clears it here.
    return nothingRecorded && returnToVideoFlow();
}

bool RecordingManager::returnToVideoFlow() {
    auto& preferences = PreferenceManager::shared();
    if (!preferences.recordingPreferences.isFromVideoFlow) return false;
    // A card's recording that never began: the flow no longer waits for it (else every later
    // recording would report to the flow), and its window, hidden for the recording, comes back.
    preferences.recordingPreferences.isFromVideoFlow = false;
    preferences.saveRecordingPreferences(preferences.recordingPreferences);
    if (!terminating_) call(env_.ui.showVideoFlowsWindow); // a quit shows nothing
    return true;
}

// Without authorisation the window comes back at once; with it, the window waits for
// showMainWindowDelay, whose count QTimer takes as milliseconds.
void RecordingManager::scheduleShowMainWindow(bool authorised) {
    if (!authorised) {
        showMainWindowAfterRecording();
        return;
    }
    // Drops a timer still pending from an earlier stop, so the window is brought back once,
    // counted from the latest one.
    invalidate(showHomeViewTimer_);
    showHomeViewTimer_ = std::make_unique<QTimer>();
    showHomeViewTimer_->setSingleShot(true);
    std::weak_ptr<RecordingManager> weak = weak_from_this();
    QObject::connect(showHomeViewTimer_.get(), &QTimer::timeout, [weak] {
        if (auto self = weak.lock()) {
            self->showMainWindowAfterRecording();
        }
    });
    showHomeViewTimer_->start(static_cast<int>(env_.showMainWindowDelay.count()));
}

void RecordingManager::invalidateShowHomeViewTimer() { invalidate(showHomeViewTimer_); }

void RecordingManager::showMainWindowAfterRecording() {
    if (PreferenceManager::shared().recordingPreferences.isFromVideoFlow) {
        call(env_.ui.showVideoFlowsWindow);
    } else {
        post(NotificationName::showMainWindow, true);
    }
}

// ---------------------------------------------------------------------------------------------
// The alerts of a stop

// The upload is given up after a stop: the back end's video and the uploader go, but the
// folder stays for the join that may still be reading it; a verified join removes it.
void RecordingManager::giveUpUpload() {
    auto& uploads = env_.uploadManager;
    std::shared_ptr<RecordingOutputHandler> handler;
    if (uploads) {
        bool removeFolder = false;
        if (auto configuration = uploads->recordConfiguration()) {
            // With a handler from this run, removeFolder stays false and the flag set below lets
            // removeFolderWhenDone decide. Without one, the folder goes with the upload only if
            // the stored row already names a joined copy.
            handler = handlerFor(configuration->objectID);
            // A recording of an earlier run has no join running here: its folder may go only
            // when its joined copy exists.
            if (!handler && env_.store) {
                auto row = env_.store->recordConfiguration(configuration->objectID);
                removeFolder = row && row->concatenatedVideoURL;
            }
        }
        uploads->setIsCancelled(true);
        uploads->cancelUpload(removeFolder);
    }
    post(NotificationName::uploadCancelled);
    if (handler) {
        {
            std::lock_guard lock(handler->mutex);
            handler->uploadGivenUp = true;
        }
        // Called after the block above has released the handler's mutex, since
        // removeFolderWhenDone locks it again. If the join was already verified the folder goes
        // now, otherwise when the join ends.
        removeFolderWhenDone(*handler);
    }
}

std::string RecordingManager::localCopyText(const std::shared_ptr<RecordingOutputHandler>& handler) const {
    // Where the joined copy is (or will be): its own path once the join has finished.
    if (handler) {
        std::lock_guard lock(handler->mutex);
        if (handler->joinedCopy) {
            return handler->joinedCopy->string();
        }
    }
    return localCopyFolder().string();
}

// The second button gives up the upload, the third does so and also opens the folder of local
// copies. Any other answer leaves the upload as it is.
void RecordingManager::runOfflineAlert(const std::shared_ptr<RecordingOutputHandler>& handler) {
    const int answer = runAlert(RecordingAlerts::offline(localCopyText(handler)));
    if (answer == RecordingAlert::secondButton || answer == RecordingAlert::thirdButton) {
        giveUpUpload();
    }
    if (answer == RecordingAlert::thirdButton) {
        call(env_.system.openFolder, localCopyFolder());
    }
}

void RecordingManager::runUploadFailedAlert(const std::shared_ptr<RecordingOutputHandler>& handler) {
    if (runAlert(RecordingAlerts::uploadFailed(localCopyText(handler))) == RecordingAlert::secondButton) {
        giveUpUpload();
        call(env_.system.openFolder, localCopyFolder());
    }
}

// ---------------------------------------------------------------------------------------------
// Upload reports and the removal of the recording folder

void RecordingManager::uploadProgressDidChange(double progress) { post(NotificationName::uploadProgress, progress); }

void RecordingManager::processingStatusDidChange(const std::any& status) {
    platform::NotificationCenter::defaultCenter().postForwarded(NotificationName::processingVideoStatus, status);
}

void RecordingManager::uploadDidFail(const OVError& error) { post(NotificationName::uploadError, error); }

// Returns a shared pointer, so the handler stays alive for the caller even if it is erased from
// the list once the lock is released. An ID of 0 never matches, not even a handler whose own ID is
// 0.
std::shared_ptr<RecordingOutputHandler> RecordingManager::handlerFor(platform::ObjectID configuration) const {
    if (configuration == 0) {
        return nullptr;
    }
    std::lock_guard lock(handlersMutex_);
    auto it = std::find_if(handlers_.begin(), handlers_.end(),
                           [configuration](const auto& h) { return h->configurationID() == configuration; });
    return it == handlers_.end() ? nullptr : *it;
}

// A recording of this run only gets its flag here, and its folder waits for the join if that is
// still running. One without a handler is settled from its stored row; finishEarlierRecording uses
// the store unchecked, so it must be reached only when there is one, as here.
void RecordingManager::uploadDidFinish(const std::optional<platform::RecordConfiguration>& configuration) {
    if (!configuration) {
        return;
    }
    if (auto handler = handlerFor(configuration->objectID)) {
        {
            std::lock_guard lock(handler->mutex);
            handler->uploadFinished = true;
        }
        removeFolderWhenDone(*handler);
        return;
    }
    if (auto row = env_.store ? env_.store->recordConfiguration(configuration->objectID) : std::nullopt) {
        finishEarlierRecording(*row);
    }
}

void RecordingManager::finishEarlierRecording(const platform::RecordConfiguration& row) {
    // A recording never stopped ended with its run (a crash, a kill): it was recovered at this
    // start and the user hears of it, once, as of any finished recording, when its upload ends
    // (after its join, which gives its length).
    const bool recovered = !row.isStopped;
    if (recovered) {
        updateConfiguration(row.objectID, [](platform::RecordConfiguration& stored) { stored.isStopped = true; });
    }
    const auto request = row.fileDirectory && !row.concatenatedVideoURL
                             ? LocalCopyJoin::joinRequest(*env_.store, row.objectID, localCopyFolder().parent_path())
                             : std::nullopt;
    // With no join to wait for, the user is told now and without a length. This has to come before
    // the folder is removed below, as tellRecovered takes the recording's date from its chunk
    // files.
    if (recovered && !request) tellRecovered(row, std::nullopt);
    if (!row.fileDirectory) {
        return;
    }
    const std::filesystem::path folder(*row.fileDirectory);
    if (row.concatenatedVideoURL) {
        OVFileManager::removeItemIfExists(folder);
        return;
    }
    // That run ended before its join: the stored chunks are joined now, and the folder goes
    // only once the joined copy is verified.
    if (!request) {
        return;
    }
    std::weak_ptr<RecordingManager> weak = weak_from_this();
    join(std::move(*request), [weak, row, recovered, folder](const JoinResult& result) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (recovered) {
            // A failed join still tells the user, only without a length. It runs before the folder
            // is removed because the date comes from the chunk files.
            self->tellRecovered(row, result.succeeded() ? std::optional(result.durationSeconds) : std::nullopt);
        }
        const auto id = row.objectID;
        if (!result.succeeded()) {
            platform::log(platform::LogLevel::error, "recording",
                          "the local join of an earlier recording failed (" + result.message +
                              "); the chunks stay in " + folder.string());
            return;
        }
        // The copy is stored before the chunks go. In the reverse order, a run that ended between
        // the two steps would leave neither the chunks nor a record of the joined copy.
        LocalCopyJoin::storeResult(*self->env_.store, id, result);
        OVFileManager::removeItemIfExists(folder);
    });
}

void RecordingManager::tellRecovered(const platform::RecordConfiguration& row, std::optional<double> seconds) {
    std::optional<std::filesystem::file_time_type> recorded;
    if (env_.store) {
        auto chunks = env_.store->videoChunks(row.objectID);
        // The earliest chunk by offset whose file time can be read dates the recording. A chunk
        // whose file is missing sets the error code instead of throwing, and the next one is
        // tried; if none can be read, the name carries no date.
        std::sort(chunks.begin(), chunks.end(),
                  [](const auto& a, const auto& b) { return a.fileOffset < b.fileOffset; });
        std::error_code error;
        for (const auto& chunk : chunks) {
            const auto time = std::filesystem::last_write_time(chunk.fileURL, error);
            if (!error) {
                recorded = time;
                break;
            }
        }
    }
    const std::string name = recoveredRecordingName(recorded, seconds);
    const auto video = videoOf(row.objectID);
    platform::log(platform::LogLevel::info, "recording",
                  "recording " + std::to_string(row.objectID) + " was recovered and uploaded");
    std::weak_ptr<RecordingManager> weak = weak_from_this();
    MainQueue::async(
        [weak, name, url = video ? video->url : std::nullopt, shareURL = video ? video->shareURL : std::nullopt] {
            if (auto self = weak.lock())
                call(self->env_.system.showRecoveredRecordingNotification, url, shareURL, name);
        });
}

// Each part is added only when known, so the shortest result is "The recording". The C locale
// keeps the month names English whatever the user's language, while the time is local.
std::string RecordingManager::recoveredRecordingName(std::optional<std::filesystem::file_time_type> recorded,
                                                     std::optional<double> seconds) {
    std::string name = "The recording";
    if (recorded) {
        const auto system = std::chrono::file_clock::to_sys(*recorded);
        const auto when = QDateTime::fromSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count());
        name += " of " + QLocale::c().toString(when, QStringLiteral("d MMM yyyy 'at' HH:mm")).toStdString();
    }
    if (seconds && *seconds > 0) {
        // Rounded to whole seconds before splitting: 125.4 becomes 125, then 2 and 5, shown as
        // (2:05). Hours are not split off, so 3725 seconds show as (62:05).
        const auto whole = static_cast<long long>(std::llround(*seconds));
        const auto minutes = std::to_string(whole / 60);
        const auto rest = std::to_string(whole % 60);
        name += " (" + minutes + ":" + (rest.size() < 2 ? "0" : "") + rest + ")";
    }
    return name;
}

// Joins the chunks of an earlier run's recording while its upload still waits. Nothing starts if
// the recording has a handler, has a joined copy, has no folder or chunks, or is already being
// joined.
void RecordingManager::recordingWaitsForOwner(const platform::RecordConfiguration& configuration) {
    if (!env_.store || handlerFor(configuration.objectID)) {
        return; // a recording of this run is joined by its own handler
    }
    const auto row = env_.store->recordConfiguration(configuration.objectID);
    if (!row || row->concatenatedVideoURL || !row->fileDirectory ||
        std::find(earlierJoins_.begin(), earlierJoins_.end(), row->objectID) != earlierJoins_.end()) {
        return;
    }
    auto request = LocalCopyJoin::joinRequest(*env_.store, row->objectID, localCopyFolder().parent_path());
    if (!request || !request->videoChunks || request->videoChunks->empty()) {
        return;
    }
    // Marked before the join starts, so a repeated report while it runs returns at the check
    // above. The completion removes the mark on success and on failure alike, which lets a later
    // report retry a failed join.
    earlierJoins_.push_back(row->objectID);
    std::weak_ptr<RecordingManager> weak = weak_from_this();
    const std::filesystem::path folder(*row->fileDirectory);
    join(std::move(*request), [weak, id = row->objectID, folder](const JoinResult& result) {
        MainQueue::async([weak, id, folder, result] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            std::erase(self->earlierJoins_, id);
            if (!result.succeeded()) {
                platform::log(platform::LogLevel::error, "recording",
                              "the local join of a recording waiting for its account failed (" + result.message +
                                  "); the chunks stay in " + folder.string());
                return;
            }
            // The folder stays: its chunks are what the owner's upload sends.
            LocalCopyJoin::storeResult(*self->env_.store, id, result);
        });
    });
}

// A mergeChunks set in the environment takes the place of the FFmpeg join; it then has to call the
// completion itself, as the callers do their storing and removal there.
void RecordingManager::join(JoinRequest request, FFmpegHelper::Completion completion) const {
    if (env_.mergeChunks) {
        env_.mergeChunks(std::move(request), std::move(completion));
    } else {
        FFmpegHelper::mergeChunksAsync(std::move(request), std::move(completion));
    }
}

// True means done has been called or queued: at once with a recent copy, or later when the running
// join ends, with nullopt if it fails. False means done will not be called, and the caller must
// manage without a copy.
bool RecordingManager::whenJoined(platform::ObjectID configuration,
                                  std::function<void(std::optional<std::filesystem::path>)> done) {
    if (const auto handler = handlerFor(configuration); handler && !isTerminating()) {
        // The check and the push share one lock with the end of the join, which sets joinFinished
        // and takes the waiters together. A waiter therefore either gets into the list in time or
        // sees the join as finished; it cannot be left behind.
        std::lock_guard lock(handler->mutex);
        if (handler->lastChunkHanded && !handler->joinFinished) {
            handler->joinWaiters.push_back(std::move(done));
            return true;
        }
    }
    std::optional<std::filesystem::path> copy;
    {
        std::lock_guard lock(handlersMutex_);
        // No early exit, so if a configuration was joined more than once the newest copy wins.
        for (const auto& [id, path] : recentCopies_) {
            if (id == configuration) copy = path;
        }
    }
    if (!copy) return false;
    done(copy);
    return true;
}

// Runs when the join of a recording of this run ends. It publishes the result on the handler,
// stores it, answers the waiters and then lets the folder go if the upload is settled too; after a
// failure only the waiters are answered and the chunks stay.
void RecordingManager::deleteLocalFilesIfUploaded(const std::shared_ptr<RecordingOutputHandler>& handler,
                                                  const JoinResult& result) {
    std::vector<std::function<void(std::optional<std::filesystem::path>)>> waiters;
    {
        std::lock_guard lock(handler->mutex);
        handler->joinFinished = true;
        handler->joinVerified = result.succeeded();
        handler->joinedCopy = result.concatenatedVideoURL;
        // Moved out so that the waiters run with no lock held; one of them may call back into
        // whenJoined, which locks the same mutex.
        waiters.swap(handler->joinWaiters);
    }
    const auto tellWaiters = [&waiters, &result] {
        for (const auto& waiter : waiters) waiter(result.succeeded() ? result.concatenatedVideoURL : std::nullopt);
    };
    if (!result.succeeded()) {
        platform::log(
            platform::LogLevel::error, "recording",
            "the local join failed (" + result.message + "); the chunks stay in " + handler->folder().string());
        tellWaiters();
        return;
    }
    // An upload that finished while nobody listened still counts.
    if (auto video = videoOf(handler->configurationID())) {
        if (auto status = env_.store->uploadStatusOf(video->objectID); status && status->isUploaded) {
            std::lock_guard lock(handler->mutex);
            handler->uploadFinished = true;
        }
    }
    if (env_.store) {
        LocalCopyJoin::storeResult(*env_.store, handler->configurationID(), result);
    }
    if (result.concatenatedVideoURL) {
        std::lock_guard lock(handlersMutex_);
        recentCopies_.emplace_back(handler->configurationID(), *result.concatenatedVideoURL);
        // Keeps the eight newest copies: adding a ninth drops the oldest. They let whenJoined
        // answer after the handler has been erased.
        if (recentCopies_.size() > 8) recentCopies_.erase(recentCopies_.begin());
    }
    tellWaiters();
    removeFolderWhenDone(*handler);
}

// Reached from the end of the join, the end of the upload and the giving up. A verified join with
// the upload still running returns here; when uploadFinished is set later, that call removes the
// folder. Callers must hold their own shared pointer, since the erase below may drop the list's
// last reference.
void RecordingManager::removeFolderWhenDone(RecordingOutputHandler& handler) {
    {
        std::lock_guard lock(handler.mutex);
        if (handler.folderRemoved || !handler.joinVerified || !(handler.uploadFinished || handler.uploadGivenUp)) {
            return;
        }
        // Set under the same lock as the check, so of two threads arriving together only one
        // removes the folder. The lock ends before handlersMutex_ is taken, which keeps to the
        // order isWritingChunks uses.
        handler.folderRemoved = true;
    }
    OVFileManager::removeItemIfExists(handler.folder());
    std::lock_guard lock(handlersMutex_);
    std::erase_if(handlers_, [&handler](const auto& h) { return h.get() == &handler; });
}

} // namespace ov
