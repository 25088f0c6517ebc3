#pragma once

#include "capture/FFmpegHelper.h"
#include "capture/Recordable.h"
#include "capture/RecordingRequest.h"
#include "capture/RecordingUiHooks.h"
#include "capture/SystemHooks.h"
#include "capture/VideoUploadManaging.h"
#include "foundation/PreferenceRecords.h"
#include "foundation/RecordingPhase.h"
#include "platform/NotificationCenter.h"
#include "platform/store/CoreDataDefault.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ov {

class RecordingOutputHandler;
struct RecordingAlert;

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

// The one owner of the current recording: builds the recorder from the preferences and the
// screen's request, opens the overlays, creates the recording folder and its stored
// configuration, prepares the upload, counts down and starts capture; then stops, pauses,
// cancels or discards it, passes the capture output's and the upload's reports on as
// notifications, and removes the recording folder once the upload and a verified local join are
// both done.
//
// For the screens: `phase()` says where the recording is, and every change of it is posted as
// "Recording Phase Changed" on the main thread. They start a recording with `startRecording`
// (or `checkStorageAndStart` from a chooser), give up a chooser or the waiting bubble with
// `endArming`, and drive the rest through the notifications "Start / Stop Recording",
// "Pause or Resume Recording" and "Cancel Recording". See docs/architecture/recording-manager.md.
//
// Driven on the main thread, except pause and sign-out, which act on the posting thread.
class RecordingManager final : public VideoUploadManagerDelegate,
                               public std::enable_shared_from_this<RecordingManager> {
public:
    // The application's one manager, made at start-up (`UploadStartup::makeRecordingManager`)
    // and kept by `main` for the whole run; none before start-up.
    static std::shared_ptr<RecordingManager> shared();
    // Makes `manager` the application's one manager (held weakly: its owner keeps it alive).
    static void setShared(const std::shared_ptr<RecordingManager>& manager);

    // A manager observing the app-wide notifications on the default centre.
    static std::shared_ptr<RecordingManager> create(RecordingManagerEnvironment environment);
    ~RecordingManager() override;
    RecordingManager(const RecordingManager&) = delete;
    RecordingManager& operator=(const RecordingManager&) = delete;

    // --- Starting (main thread). A start is taken only while idle or choosing.
    // Starts from the stored preferences: full screen checks the free space and arms; window
    // mode posts "Show WindowSelection View" and custom-size mode opens the cropper, and both
    // wait there (choosing) for `checkStorageAndStart`.
    void startRecording(RecordingRequest request = {});
    // The start/stop hot key: with several displays and screen recording on, posts "Show Multi
    // Display Screen" (choosing) for the display picker, which then calls `startRecording`.
    void startRecordingFromShortcut();
    // The chooser's or the cropper's start: checks the free space and arms.
    void checkStorageAndStart(RecordingRequest request = {});
    // A chooser closed, or the webcam bubble closed before its record button: back to idle
    // (nothing was created yet). Every road that ends before capture begins also ends a video
    // flow's card recording: the flag goes and the Video Flows window comes back. Answers
    // whether that happened.
    bool endArming();

    // --- State (main thread, except phase and the recorder's state: any thread)
    RecordingPhase phase() const { return phase_.load(); }
    // The recorder records or is paused (false during the countdown and after a stop).
    bool isRecordingInProgress() const;
    std::shared_ptr<Recordable> recorder() const;
    // The request of the recording being chosen, armed or recorded, completed with the
    // defaults once armed; empty while idle.
    const RecordingRequest& request() const { return request_; }
    std::optional<platform::CaptureRect> captureRect() const { return request_.captureRect; }
    // The display the overlays open on: the requested one, else the main display.
    std::optional<platform::DisplayInfo> preferredScreen() const;
    // The display to record; none: the main display.
    std::optional<DisplayID> displayDevice() const;
    // The camera and microphone of the recording, else the ones chosen for the next recordings
    // (none: the system's defaults at the start).
    std::optional<platform::CaptureDevice> videoDevice() const {
        return request_.camera ? request_.camera : chosenCamera_;
    }
    std::optional<platform::CaptureDevice> audioDevice() const {
        return request_.microphone ? request_.microphone : chosenMicrophone_;
    }
    // The devices every later recording uses unless its request names others, until the
    // application quits (the advanced settings; main thread).
    void setVideoDevice(std::optional<platform::CaptureDevice> device) { chosenCamera_ = std::move(device); }
    void setAudioDevice(std::optional<platform::CaptureDevice> device) { chosenMicrophone_ = std::move(device); }
    // Seconds left in the countdown (3 until it starts).
    std::int64_t time() const { return time_; }
    // Free space of the file system of the recordings' folder, in GiB (0 when unreadable).
    float freeDiskSpace() const;
    // captureRect moved into global screen coordinates.
    platform::CaptureRect selectionFrame() const;
    // The folder every recording folder goes in: "<library>/Orbel Video".
    std::filesystem::path recordingsFolder() const;
    // The folder the joined copies go in: "<movies>/Orbel Video".
    std::filesystem::path localCopyFolder() const;
    // When the join of that recording into its local copy has begun and not ended: `done` runs
    // once it ends (on the join's queue) with the copy, none when the join failed; true. When it
    // has ended with a copy lately, `done` runs at once with it; true. False (and no call)
    // otherwise.
    bool whenJoined(platform::ObjectID configuration,
                    std::function<void(std::optional<std::filesystem::path> localCopy)> done);
    // Stops and forgets the delayed return to the main window (the status item opens it).
    void invalidateShowHomeViewTimer();

    // --- Quitting (main thread)
    // The application quits: a recording being recorded or paused is stopped and kept, its last
    // chunk still written and handed to its upload, which the next start resumes and joins;
    // nothing is shown, told or joined now. An arming is thrown away. Ask `isWritingChunks`
    // until the last chunk has come.
    void stopForTermination();
    // A recording of this run still writes chunks (its last one has not come).
    bool isWritingChunks() const;
    bool isTerminating() const { return terminating_.load(); }

    // --- Upload reports
    void uploadProgressDidChange(double progress) override;
    void uploadDidFinish(const std::optional<platform::RecordConfiguration>& configuration) override;
    void processingStatusDidChange(const std::any& status) override;
    void uploadDidFail(const OVError& error) override;
    // A recording of another account (or of an unknown owner): joined into the local copy when
    // it has none yet; its folder stays for its own account's upload.
    void recordingWaitsForOwner(const platform::RecordConfiguration& configuration) override;

private:
    friend class RecordingOutputHandler;
    explicit RecordingManager(RecordingManagerEnvironment environment);
    void registerObservers();

    // --- Phase
    // Moves to `to` when the phase is one of `from` (staying put counts), posting the change;
    // otherwise logs the refused move and answers false. Any thread.
    bool enter(RecordingPhase to, std::initializer_list<RecordingPhase> from);
    // Whether `action` may run in the current phase; logs when it may not.
    bool allows(std::initializer_list<RecordingPhase> phases, std::string_view action) const;

    // --- Starting (RecordingManagerStart.cpp)
    // The stored recording preferences as this recording uses them: the camera off while the
    // system finds none (the stored choice is kept for later recordings).
    RecordingPreferences effectiveRecordingPreferences() const;
    void beginRecordingSession();
    std::shared_ptr<Recordable> newRecorder(RecorderFactory::Kind kind);
    std::shared_ptr<Recordable> makeScreenRecorder();
    std::shared_ptr<Recordable> makeWebcamRecorder();
    std::shared_ptr<Recordable> makeAudioOnlyRecorder();
    void applyMicrophone(Recordable& recorder);
    void setRecorder(std::shared_ptr<Recordable> recorder);
    void prepareRecording();
    void countdownTick(bool screenRecording);
    // The countdown has ended (or is not shown): "Recording did begin", the start sound, then capture.
    void endCountdown(bool screenRecording);
    void beginCapture(bool screenRecording);
    void runStorageAlert();
    void failArming(const std::string& reason);

    // --- Stopping (RecordingManagerStop.cpp)
    void handleStartStopNotification(bool stop);
    // The stop road; with a failure (a recording that could not go on) the user is also told what
    // happened and where what was recorded is.
    void stopRecording(const std::optional<platform::MediaError>& failure = std::nullopt);
    // Back to idle. Answers whether the road ended a video flow's card recording before anything
    // was recorded (then the Video Flows window came back in place of the main window).
    bool cleanUp();
    bool returnToVideoFlow();
    // A recording or paused recording moves to stopping: its output handler (none without one)
    // is marked stopped, the recorder stops and `cleanUp` runs. None when it was not recording.
    std::optional<std::shared_ptr<RecordingOutputHandler>> endCapture();
    void scheduleShowMainWindow(bool authorised);
    void showMainWindowAfterRecording();
    void runOfflineAlert(const std::shared_ptr<RecordingOutputHandler>& handler);
    void runUploadFailedAlert(const std::shared_ptr<RecordingOutputHandler>& handler);
    void giveUpUpload();
    std::string localCopyText(const std::shared_ptr<RecordingOutputHandler>& handler) const;
    // The recording folder is removed once the upload has finished (or been given up) and
    // the join of the same recording has been verified.
    void deleteLocalFilesIfUploaded(const std::shared_ptr<RecordingOutputHandler>& handler, const JoinResult& result);
    // Starts a join on the environment's join (the shared join queue when unset).
    void join(JoinRequest request, FFmpegHelper::Completion completion) const;
    // A recording of an earlier run whose upload has finished: its folder goes once its joined
    // copy is stored, made now when that run ended before its join.
    void finishEarlierRecording(const platform::RecordConfiguration& row);
    // Tells the user of a recovered recording, named by when it was recorded (its first chunk)
    // and its length when known (`seconds`).
    void tellRecovered(const platform::RecordConfiguration& row, std::optional<double> seconds);
    // "The recording of 18 Dec 2026 at 01:30 (0:42)"; without a time or a length, without them.
    static std::string recoveredRecordingName(std::optional<std::filesystem::file_time_type> recorded,
                                              std::optional<double> seconds);
    // Recordings of earlier runs being joined now (main thread), so that none is joined twice.
    std::vector<platform::ObjectID> earlierJoins_;
    void removeFolderWhenDone(RecordingOutputHandler& handler);
    std::shared_ptr<RecordingOutputHandler> handlerFor(platform::ObjectID configuration) const;

    // --- Pause, cancel, discard, errors, sign-out (RecordingManager.cpp)
    void togglePause();
    bool pause();
    bool resume();
    void confirmCancelRecording();
    void cancelRecording(const RecordingAlert& alert, bool resumeAfterwards);
    void scheduleDiscardRecording();
    void discardRecording();
    // `userInfo` may name the recording the error belongs to ("recording"); none: the current one.
    void showRecordingError(const platform::MediaError& error, const platform::UserInfo& userInfo);
    // What a failed recording kept, and where, for the error alert.
    std::string keptText(const std::shared_ptr<RecordingOutputHandler>& handler) const;
    std::shared_ptr<RecordingOutputHandler> handlerWithID(const std::string& id) const;
    // The recorder found no microphone: the recording goes on without sound; the user is told.
    void recordingHasNoSound(const RecordingOutputHandler& handler, const std::string& reason);
    void handleLogout();

    // Reads and changes the stored configuration of a recording; nothing without a store or a row.
    void updateConfiguration(platform::ObjectID configuration,
                             const std::function<void(platform::RecordConfiguration&)>& change) const;
    std::optional<platform::S3Video> videoOf(platform::ObjectID configuration) const;
    int runAlert(const RecordingAlert& alert) const;
    void runAlertLater(const RecordingAlert& alert);

    // Calls a hook of the environment when it is set.
    template <typename Hook, typename... Args> static void call(const Hook& hook, Args&&... args) {
        if (hook) {
            hook(std::forward<Args>(args)...);
        }
    }
    // Stops a timer; it is deleted on a later turn of the event loop, as it may be the one whose
    // tick is running now.
    static void invalidate(std::unique_ptr<QTimer>& timer);

    RecordingManagerEnvironment env_;
    std::vector<platform::ObserverToken> observers_;
    std::atomic<bool> terminating_{false};

    // Moves are made under phaseMutex_ (pause comes from any thread); reads need no lock.
    std::mutex phaseMutex_;
    std::atomic<RecordingPhase> phase_{RecordingPhase::idle};

    mutable std::mutex recorderMutex_;
    std::shared_ptr<Recordable> recorder_;

    // Main thread only.
    RecordingRequest request_;
    std::optional<platform::CaptureDevice> chosenCamera_;
    std::optional<platform::CaptureDevice> chosenMicrophone_;
    std::uint64_t nextRecordingID_ = 1;
    std::int64_t time_ = 3;
    std::unique_ptr<QTimer> recordingTimer_;
    std::unique_ptr<QTimer> showHomeViewTimer_;

    // The recording being armed or recorded, and every recording whose folder is not gone yet.
    std::shared_ptr<RecordingOutputHandler> current_;
    mutable std::mutex handlersMutex_;
    std::vector<std::shared_ptr<RecordingOutputHandler>> handlers_;
    // The copies of the last joins that succeeded, by recording (their handlers may be gone).
    std::vector<std::pair<platform::ObjectID, std::filesystem::path>> recentCopies_;
};

} // namespace ov
