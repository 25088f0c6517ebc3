#pragma once

#include "capture/FFmpegHelper.h"
#include "capture/Recordable.h"
#include "capture/RecordingUiHooks.h"
#include "capture/SystemHooks.h"
#include "capture/VideoUploadManaging.h"
#include "foundation/PreferenceRecords.h"
#include "platform/NotificationCenter.h"
#include "platform/store/CoreDataDefault.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ov {

class RecordingOutputHandler;

// Everything the recording manager works with that lives outside it. `src/app` fills it
// with the real recorders, windows, upload manager and shell; tests give fakes.
struct RecordingManagerEnvironment {
    RecorderFactory recorders;
    std::shared_ptr<VideoUploadManaging> uploadManager;
    RecordingUiHooks ui;
    SystemHooks system = SystemHooks::defaults();

    // Creates and stores the record configuration of a new recording from the preferences and
    // the microphone's name; none when it could not be stored.
    std::function<std::optional<platform::RecordConfiguration>(const RecordingPreferences&, const AdvancedPreferences&,
                                                               const std::optional<std::string>& audioSource)>
        createRecordConfiguration;
    // The recording store; without one nothing of the recording is stored.
    platform::CoreDataDefault* store = nullptr;
    // Starts the local join of a finished recording (the shared join queue when unset).
    std::function<void(JoinRequest, FFmpegHelper::Completion)> mergeChunks;

    // The base folders: recordings go to "<library>/Orbel Video/<UUID>", joined copies to
    // "<movies>/Orbel Video". Empty: the user's folders.
    std::filesystem::path libraryFolder;
    std::filesystem::path moviesFolder;

    std::chrono::milliseconds countdownInterval{1000};
    std::chrono::milliseconds alertDelay{500};
    std::chrono::milliseconds showMainWindowDelay{5000};
};

// Where a recording is on its road. Only one recording is armed or recorded at a time: a start
// request is taken only in `idle` (or `choosing`, while a chooser is open).
enum class RecordingPhase {
    idle,             // nothing armed; a stopped recording may still be uploading and joining
    choosing,         // the window chooser, the cropper or the display picker is open
    storageAlert,     // the free-space alert runs
    waitingForBubble, // camera only: the bubble waits for its record button
    countdown,        // 3, 2, 1
    starting,         // "Recording did begin" posted, start sound playing
    recording,        // capture runs (or is paused)
};

// The one owner of the current recording: builds the recorder from the preferences, opens the
// overlays, creates the recording folder and its stored configuration, prepares the upload,
// counts down and starts capture; then stops, pauses, cancels or discards it, passes the
// capture output's and the upload's reports on as notifications, and removes the recording
// folder once the upload and a verified local join are both done. Driven on the main thread,
// except pause and sign-out, which act on the posting thread.
class RecordingManager final : public VideoUploadManagerDelegate,
                               public std::enable_shared_from_this<RecordingManager> {
public:
    // The one manager of the application, made on first use with the environment given to
    // `setSharedEnvironment` before.
    static std::shared_ptr<RecordingManager> shared();
    static void setSharedEnvironment(RecordingManagerEnvironment environment);

    // A manager observing the app-wide notifications on the default centre.
    static std::shared_ptr<RecordingManager> create(RecordingManagerEnvironment environment);
    ~RecordingManager() override;
    RecordingManager(const RecordingManager&) = delete;
    RecordingManager& operator=(const RecordingManager&) = delete;

    // --- Start
    void startRecording();
    void startRecordingFromShortcut();
    void checkStorageAndStart();
    void beginRecordingSession();
    void prepareRecording();
    // The webcam bubble's close button: a camera-only recording that waits for its record
    // button is given up (nothing was created for it yet).
    void endArming();

    // --- Stop, pause, cancel, errors, sign-out (the notification handlers)
    void handleStartStopNotification(const platform::Notification& notification);
    void togglePause();
    void confirmCancelRecording();
    void showRecordingError(const platform::Notification& notification);
    void handleLogout();
    void cleanUp();
    void discardRecording();
    void scheduleDiscardRecording();

    // --- State
    bool isRecordingInProgress() const;
    RecordingPhase phase() const { return phase_; }
    std::shared_ptr<Recordable> recorder() const;
    // Free space of the file system of the recordings' folder, in GiB (0 when unreadable).
    float freeDiskSpace() const;
    // captureRect moved into global screen coordinates.
    platform::CaptureRect selectionFrame() const;
    // The folder every recording folder goes in: "<library>/Orbel Video".
    std::filesystem::path recordingsFolder() const;
    // The folder the joined copies go in: "<movies>/Orbel Video".
    std::filesystem::path localCopyFolder() const;
    // Stops and forgets the delayed return to the main window (the status item opens it).
    void invalidateShowHomeViewTimer();

    // Set by the choosers and the display picker before they call checkStorageAndStart.
    std::optional<platform::CaptureRect> captureRect;
    std::optional<platform::DisplayInfo> preferredScreen;
    std::optional<DisplayID> displayDevice;
    std::optional<platform::CaptureDevice> videoDevice;
    std::optional<platform::CaptureDevice> audioDevice;
    // Seconds left in the countdown.
    std::int64_t time = 3;

    // --- Upload reports
    void uploadProgressDidChange(double progress) override;
    void uploadDidFinish(const std::optional<platform::RecordConfiguration>& configuration) override;
    void processingStatusDidChange(const std::any& status) override;
    void uploadDidFail(const OVError& error) override;

private:
    friend class RecordingOutputHandler;
    explicit RecordingManager(RecordingManagerEnvironment environment);
    void registerObservers();

    bool canStart() const;
    std::shared_ptr<Recordable> newRecorder(RecorderFactory::Kind kind);
    std::shared_ptr<Recordable> makeScreenRecorder();
    std::shared_ptr<Recordable> makeWebcamRecorder();
    std::shared_ptr<Recordable> makeAudioOnlyRecorder();
    void applyMicrophone(Recordable& recorder);
    void setRecorder(std::shared_ptr<Recordable> recorder);

    void countdownTick(bool screenRecording);
    void beginCapture(bool screenRecording);
    void stopRecording();
    void scheduleShowMainWindow(bool authorised);
    void showMainWindowAfterRecording();
    void cancelRecording(const RecordingAlert& alert, bool resumeAfterwards);
    void runStorageAlert();
    void runOfflineAlert(const std::shared_ptr<RecordingOutputHandler>& handler);
    void runUploadFailedAlert(const std::shared_ptr<RecordingOutputHandler>& handler);
    void giveUpUpload();
    std::string localCopyText(const std::shared_ptr<RecordingOutputHandler>& handler) const;
    void failArming(const std::string& reason);

    // The recording folder is removed once the upload has finished (or been given up) and
    // the join of the same recording has been verified.
    void deleteLocalFilesIfUploaded(const std::shared_ptr<RecordingOutputHandler>& handler, const JoinResult& result);
    // Starts a join on the environment's join (the shared join queue when unset).
    void join(JoinRequest request, FFmpegHelper::Completion completion) const;
    // A recording of an earlier run whose upload has finished: its folder goes once its joined
    // copy is stored, made now when that run ended before its join.
    void finishEarlierRecording(const platform::RecordConfiguration& row);
    void removeFolderWhenDone(RecordingOutputHandler& handler);
    std::shared_ptr<RecordingOutputHandler> handlerFor(platform::ObjectID configuration) const;

    // Reads and changes the stored configuration of a recording; nothing without a store or a row.
    void updateConfiguration(platform::ObjectID configuration,
                             const std::function<void(platform::RecordConfiguration&)>& change) const;
    std::optional<platform::S3Video> videoOf(platform::ObjectID configuration) const;
    int runAlert(const RecordingAlert& alert) const;

    RecordingManagerEnvironment env_;
    std::vector<platform::ObserverToken> observers_;
    std::atomic<RecordingPhase> phase_{RecordingPhase::idle};

    mutable std::mutex recorderMutex_;
    std::shared_ptr<Recordable> recorder_;

    std::unique_ptr<QTimer> recordingTimer_;
    std::unique_ptr<QTimer> showHomeViewTimer_;

    // The recording being armed or recorded, and every recording whose folder is not gone yet.
    std::shared_ptr<RecordingOutputHandler> current_;
    mutable std::mutex handlersMutex_;
    std::vector<std::shared_ptr<RecordingOutputHandler>> handlers_;
};

} // namespace ov
