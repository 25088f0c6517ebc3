/*
 * Stands in for the surroundings of a recording manager, so that tests can drive it without
 * devices, windows or a network. The harness builds an environment whose hooks write short event
 * strings to one shared log and hand out fake recorders and a fake upload manager. Recorder and
 * upload calls reach the same log, so a test can compare the order of steps across them. Chunks,
 * joins, alerts and sounds are played back when the test decides, mostly on other threads. The
 * harness owns the log and is captured by the hooks, so the manager must be gone before it.
 */
#pragma once

#include "capture/RecordingManager.h"
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "platform/store/CoreDataDefault.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ov::test {

// A thread-safe list of what happened, in order.
class EventLog {
public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Returns a copy taken under the lock, so the caller can walk it while other threads go on
    // adding.
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Compares whole strings: counting "upload:cancel" does not find "upload:cancel+remove", so a
    // test that rules out both has to ask for both.
    int count(const std::string& event) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(events_.begin(), events_.end(), event));
    }
    // Takes no lock itself, because count() does and the mutex is not recursive.
    bool contains(const std::string& event) const { return count(event) > 0; }
    // Position of the first occurrence, or -1.
    int indexOf(const std::string& event) const {
        // A missing event gives -1, which is less than any real position. A check that one event
        // comes before another therefore also holds when the first never happened, while a check
        // that it comes after a found one does not.
        std::lock_guard lock(mutex_);
        auto it = std::find(events_.begin(), events_.end(), event);
        return it == events_.end() ? -1 : static_cast<int>(it - events_.begin());
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// A recorder without a capture session: its status follows the calls, and at a stop it hands
// the chunk files `produceChunks` makes in its folder to its delegate on a thread of its own,
// the way the movie writer's callback queue does.
class FakeRecorder final : public Recordable {
public:
    // Preparing, recording, paused and cancelled follow the calls of the same meaning. A stop of a
    // running or paused recorder and a lost source lead to aboutToFinish, where the fake stays
    // until another call; a failed writer leads back to idle.
    enum class Status { idle, preparing, recording, paused, aboutToFinish, cancelled };

    explicit FakeRecorder(RecorderFactory::Kind kind, EventLog& log) : kind(kind), log_(log) {}
    ~FakeRecorder() override {
        // Destroying a thread that is still joinable ends the process, and the work of failWriter
        // uses this object, so the writer has to finish first. A test that blocks produceChunks
        // must release it before the recorder goes.
        if (writer_.joinable()) {
            writer_.join();
        }
    }

    const RecorderFactory::Kind kind;
    // Runs on the writer thread, and the order of the returned paths is the order of the reports.
    // It is copied when a stop or failure begins, so a test has to replace it before that; a later
    // change does not touch chunks already under way.
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path& folder)> produceChunks =
        [](const std::filesystem::path& folder) {
            std::vector<std::filesystem::path> files;
            for (const char* name : {"captured-01.mp4", "captured-02.mp4"}) {
                std::ofstream(folder / name) << "chunk";
                files.push_back(folder / name);
            }
            return files;
        };
    // Atomic because failWriter sets it from the writer thread while a test or the manager may be
    // reading it.
    std::atomic<Status> status{Status::idle};
    // When set, the stop hands every chunk as not the last one and then fails with this error,
    // as when the last chunk after the stop is empty or cannot be written.
    std::optional<platform::MediaError> lastChunkFailure;

    bool isAudioEnabled() const override { return audioEnabled_; }
    void setAudioEnabled(bool enabled) override { audioEnabled_ = enabled; }
    std::filesystem::path folderURL() const override { return folder_; }
    void setFolderURL(const std::filesystem::path& url) override {
        // The folder has to exist before produceChunks opens files in it. An existing folder is no
        // error here.
        std::filesystem::create_directories(url);
        folder_ = url;
    }
    bool canAllowChunkedRecording() const override { return chunked_; }
    void setCanAllowChunkedRecording(bool allow) override { chunked_ = allow; }
    bool isVideoEnabled() const override { return videoEnabled_; }
    void setVideoEnabled(bool enabled) override { videoEnabled_ = enabled; }
    std::optional<platform::CaptureDevice> videoDevice() const override { return videoDevice_; }
    void setVideoDevice(std::optional<platform::CaptureDevice> device) override { videoDevice_ = std::move(device); }
    std::optional<platform::CaptureDevice> audioDevice() const override { return audioDevice_; }
    void setAudioDevice(std::optional<platform::CaptureDevice> device) override { audioDevice_ = std::move(device); }
    std::optional<SessionQuality> sessionQuality() const override { return quality_; }
    void setSessionQuality(std::optional<SessionQuality> quality) override { quality_ = quality; }
    std::optional<DisplayID> displayID() const override { return displayID_; }
    void setDisplayID(std::optional<DisplayID> id) override { displayID_ = id; }
    std::optional<platform::CaptureRect> captureRect() const override { return rect_; }
    void setCaptureRect(std::optional<platform::CaptureRect> rect) override { rect_ = rect; }
    std::optional<AspectRatio> aspectRatio() const override { return aspect_; }
    void setAspectRatio(std::optional<AspectRatio> ratio) override { aspect_ = ratio; }
    bool isRecording() const override { return status == Status::recording; }
    bool isPaused() const override { return status == Status::paused; }
    std::shared_ptr<VideoFileOutputDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VideoFileOutputDelegate> delegate) override {
        // Logged so that a test can check the delegate is in place before the session is prepared;
        // prepareSession may report missing sound at once, and without a delegate that report
        // would be lost.
        log_.add("recorder:delegate");
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<VideoFileOutput> videoFileOutput() override { return nullptr; }

    // With `noMicrophone` the session is prepared without sound, as when there is no microphone.
    bool noMicrophone = false;

    void prepareSession() override {
        // The status changes before the delegate hears anything, and the report about sound comes
        // on the caller's thread, unlike the chunk reports.
        enter("recorder:prepareSession", Status::preparing);
        if (noMicrophone) {
            if (auto d = delegate_.lock()) {
                d->recordingHasNoSound("Unable to add audio input: there is no microphone.");
            }
        }
    }
    void startRecording() override { enter("recorder:start", Status::recording); }
    // Only a recording (or paused) one finishes its chunks, as the capture output does.
    void stopRecording() override {
        // Read before enter() overwrites the status. A stop while idle, preparing or already
        // finishing is logged but keeps its status and reports no chunks.
        const bool finishes = status == Status::recording || status == Status::paused;
        enter("recorder:stop", finishes ? Status::aboutToFinish : Status(status));
        if (finishes) {
            // Folder, producer and failure are captured by value, so what the test sets after the
            // stop does not change this recording's reports.
            onWriter([folder = folder_, produce = produceChunks,
                      failure = lastChunkFailure](const std::shared_ptr<VideoFileOutputDelegate>& d) {
                // Without a failure two chunks are reported as 01 not last, then 02 last. With
                // one, both are reported as not last and recordingDidFail follows, so the receiver
                // has to learn from the failure that no last chunk will come.
                reportChunks(*d, produce(folder), !failure);
                if (failure) {
                    d->recordingDidFail(*failure);
                }
            });
        }
    }
    // The writer fails while recording (a full disk): the chunks finished before are reported,
    // then the failure; nothing more comes.
    void failWriter(const platform::MediaError& error, int chunksBefore) {
        onWriter([this, folder = folder_, produce = produceChunks, error,
                  chunksBefore](const std::shared_ptr<VideoFileOutputDelegate>& d) {
            auto files = produce(folder);
            // The smaller of the two sizes keeps resize from adding empty paths. With two files
            // and chunksBefore 1, just captured-01.mp4 is reported, although both files are on the
            // disk; with chunksBefore 5, both are reported.
            files.resize(std::min(files.size(), static_cast<std::size_t>(chunksBefore)));
            reportChunks(*d, files, false);
            // Set before the failure is reported, so a delegate that looks at the recorder finds
            // it no longer recording.
            status = Status::idle;
            d->recordingDidFail(error);
        });
    }
    // A source is lost while recording (a device unplugged): the recording is finished as at a
    // stop, its last chunk reported, then the failure.
    void loseSource(const platform::MediaError& error) {
        // Changed on the caller's thread before the writer starts, so isRecording() is false as
        // soon as this call returns.
        status = Status::aboutToFinish;
        onWriter([folder = folder_, produce = produceChunks, error](const std::shared_ptr<VideoFileOutputDelegate>& d) {
            reportChunks(*d, produce(folder), true);
            d->recordingDidFail(error);
        });
    }
    void pauseRecording() override { enter("recorder:pause", Status::paused); }
    void resumeRecording() override { enter("recorder:resume", Status::recording); }
    void cancelRecording() override { enter("recorder:cancel", Status::cancelled); }

private:
    void enter(const char* event, Status next) {
        log_.add(event);
        status = next;
    }
    // Runs the writer's reports on a thread of its own, after the ones before.
    void onWriter(std::function<void(const std::shared_ptr<VideoFileOutputDelegate>&)> work) {
        // Waits for the earlier reports, which keeps them in order. It is also required by the
        // language, since assigning to a thread that is still joinable ends the process. The
        // caller is blocked for that time.
        if (writer_.joinable()) {
            writer_.join();
        }
        // The thread holds the delegate weakly until it runs: a delegate that has gone by then
        // gets no reports, and one that is found stays alive until the work is done. The delegate
        // is the one set when the work was queued.
        writer_ = std::thread([delegate = delegate_, work = std::move(work)] {
            if (auto d = delegate.lock()) {
                work(d);
            }
        });
    }
    static void reportChunks(VideoFileOutputDelegate& d, const std::vector<std::filesystem::path>& files,
                             bool lastEnds) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            // Comparing i + 1 with the size marks just the final file, and an empty list makes no
            // call at all, so no last chunk is announced then.
            d.chunkDidFinish(files[i], lastEnds && i + 1 == files.size());
        }
    }

    // Held by reference, so the log must outlive the recorder and its writer thread.
    EventLog& log_;
    bool audioEnabled_ = true;
    bool videoEnabled_ = true;
    bool chunked_ = false;
    std::filesystem::path folder_;
    std::optional<platform::CaptureDevice> videoDevice_;
    std::optional<platform::CaptureDevice> audioDevice_;
    std::optional<SessionQuality> quality_;
    std::optional<DisplayID> displayID_;
    std::optional<platform::CaptureRect> rect_;
    std::optional<AspectRatio> aspect_;
    std::weak_ptr<VideoFileOutputDelegate> delegate_;
    std::thread writer_;
};

// An upload manager that only remembers what it was asked; the test plays its reports.
class FakeUploadManager final : public VideoUploadManaging {
public:
    explicit FakeUploadManager(EventLog& log) : log_(log) {}

    std::optional<platform::RecordConfiguration> recordConfiguration() const override {
        std::lock_guard lock(mutex_);
        return configuration_;
    }
    void prepareUpload(const platform::RecordConfiguration& configuration,
                       std::weak_ptr<VideoUploadManagerDelegate> delegate) override {
        log_.add("upload:prepare");
        std::lock_guard lock(mutex_);
        configuration_ = configuration;
        // Earlier recordings stay in this list while the configuration and delegate are replaced
        // by the newest. After recordings 1 and 2 are prepared, late chunks of 1 are still
        // accepted, but recordConfiguration() answers with 2.
        prepared_.push_back(configuration.objectID);
        delegate_ = std::move(delegate);
    }
    void cancelUpload(bool removeRecordingFolder) override {
        log_.add(removeRecordingFolder ? "upload:cancel+remove" : "upload:cancel");
        std::lock_guard lock(mutex_);
        // Acts on the most recently prepared recording. Its chunks are refused from now on, but
        // the configuration itself stays, so a test can still look up its row after a cancel.
        if (configuration_) {
            std::erase(prepared_, configuration_->objectID);
        }
        if (removeRecordingFolder && configuration_ && configuration_->fileDirectory) {
            std::filesystem::remove_all(*configuration_->fileDirectory);
        }
    }
    bool isError() const override { return error_; }
    void setIsError(bool value) override { error_ = value; }
    void setIsCancelled(bool value) override { cancelled = value; }
    bool addVideoChunk(const std::filesystem::path& url, bool isLast) override {
        // Gives "upload:chunk captured-01.mp4" for an ordinary chunk and "upload:chunk
        // captured-02.mp4 last" for the final one; tests match these strings whole.
        log_.add("upload:chunk " + url.filename().string() + (isLast ? " last" : ""));
        return true;
    }
    bool finishChunksOf(platform::ObjectID recording) override {
        log_.add("upload:finishChunks " + std::to_string(recording));
        return true;
    }
    // Every upload prepared and not cancelled takes its own recording's chunks.
    bool addVideoChunkOf(platform::ObjectID recording, const std::filesystem::path& url, bool isLast) override {
        {
            std::lock_guard lock(mutex_);
            // A recording that was never prepared, or was cancelled, is refused without a log
            // entry, so a refusal shows in the return value and not in the events.
            if (std::find(prepared_.begin(), prepared_.end(), recording) == prepared_.end()) {
                return false;
            }
            // Entries are never removed, so after several recordings a test has to pick out those
            // of its own recording by the ID.
            handed_.emplace_back(recording, url.filename().string());
        }
        return addVideoChunk(url, isLast);
    }
    // The chunks handed over so far: the recording's configuration and the file name.
    std::vector<std::pair<platform::ObjectID, std::string>> handed() const {
        std::lock_guard lock(mutex_);
        return handed_;
    }

    std::shared_ptr<VideoUploadManagerDelegate> delegate() const {
        std::lock_guard lock(mutex_);
        return delegate_.lock();
    }
    // Plays "every chunk is up" on a thread of its own, as the uploader's completion does.
    void finishUpload() {
        // Delegate and configuration are read through the locking getters first, so the callback
        // runs with no lock held and may call back into this manager. It reports the newest
        // prepared recording; the end of an earlier one has to be played on the delegate directly.
        auto d = delegate();
        auto configuration = recordConfiguration();
        std::thread([d, configuration] {
            if (d) {
                d->uploadDidFinish(configuration);
            }
        }).join();
    }

    // Public so that a test can put the upload into its failed state directly, without a report to
    // the delegate.
    std::atomic<bool> error_{false};
    std::atomic<bool> cancelled{false};

private:
    EventLog& log_;
    mutable std::mutex mutex_;
    std::optional<platform::RecordConfiguration> configuration_;
    std::vector<platform::ObjectID> prepared_;
    std::vector<std::pair<platform::ObjectID, std::string>> handed_;
    std::weak_ptr<VideoUploadManagerDelegate> delegate_;
};

// The environment of one manager: fake recorders, windows, shell and upload manager around the
// real store, with every hook call written to `log` ("ui:countdown 2", "sound 1113", ...).
struct RecordingHarness {
    // Declared first because the upload manager below is built with a reference to it, and because
    // members are destroyed in reverse order: the log is still there when the recorders join their
    // writers.
    EventLog log;
    std::shared_ptr<FakeUploadManager> uploads = std::make_shared<FakeUploadManager>(log);
    // Keeps the recorders alive after the manager lets go of them, so that a test can still
    // inspect a stopped one. Clearing the list can wait for a writer thread.
    std::vector<std::shared_ptr<FakeRecorder>> recorders;
    std::deque<int> alertAnswers; // response codes, first asked first; none: the second button
    std::vector<RecordingAlert> alerts;
    // 50 GiB, or 53687091200 bytes. The cast comes before the shift because the result does not
    // fit in a 32-bit int.
    std::uintmax_t freeBytes = std::uintmax_t(50) << 30;
    bool online = true;
    bool notificationsAuthorised = false;
    // How long the main window waits after a stop when notifications are allowed.
    std::chrono::milliseconds showMainWindowDelay{30};
    // Holds the start sound until the test plays its end (`finishStartSound`).
    bool holdStartSound = false;
    // Keeps the countdown on the screen, as far as the capture's wait for it knows, until the
    // test lets it go (`countdownLeaves`).
    bool holdCountdownOnScreen = false;
    std::function<void()> countdownLeft;
    bool countdownLeaves() {
        // Emptied before the call, so a wait that begins during the callback is kept and not wiped
        // out. A second call with nothing held returns false.
        auto left = std::exchange(countdownLeft, {});
        if (left) left();
        return static_cast<bool>(left);
    }
    std::optional<std::string> clipboard;
    std::filesystem::path root;

    // Joins handed to the manager; the test finishes them when it wants.
    struct PendingJoin {
        JoinRequest request;
        FFmpegHelper::Completion completion;
    };
    // Guards the joins list, which the manager may fill from a writer thread while the test looks
    // at it.
    std::mutex joinMutex;
    std::vector<PendingJoin> joins;
    bool fakeJoin = true;

    // The argument has been moved from when the store is built, so the path comes from the member
    // root. That works because root is declared before store and is therefore initialised first.
    explicit RecordingHarness(std::filesystem::path rootFolder)
        : root(std::move(rootFolder)), store(std::make_unique<platform::CoreDataDefault>(root / "store")) {}

    std::unique_ptr<platform::CoreDataDefault> store;
    // The account the rows are made under (none: nobody is signed in).
    platform::RecordingOwner owner;

    std::shared_ptr<FakeRecorder> lastRecorder() const { return recorders.empty() ? nullptr : recorders.back(); }

    // May be called again for the next manager; the log, recorders, uploads and store are then
    // shared, so a test running several cases clears what it counts. The hooks capture this
    // harness by address.
    RecordingManagerEnvironment environment() {
        RecordingManagerEnvironment env;
        env.recorders.makeRecorder = [this](RecorderFactory::Kind kind) {
            auto r = std::make_shared<FakeRecorder>(kind, log);
            recorders.push_back(r);
            return r;
        };
        env.uploadManager = uploads;
        env.libraryFolder = root / "Library";
        env.moviesFolder = root / "Movies";
        env.countdownInterval = std::chrono::milliseconds(40);
        env.alertDelay = std::chrono::milliseconds(10);
        // Copied now, so a test has to set it before making the manager. The same goes for
        // fakeJoin, whereas values such as online, freeBytes and owner are read by the hooks at
        // each call.
        env.showMainWindowDelay = showMainWindowDelay;
        env.store = store.get();
        env.createRecordConfiguration = [this](const RecordingPreferences& recording, const AdvancedPreferences&,
                                               const std::optional<std::string>& audioSource) {
            platform::RecordConfiguration row;
            row.isScreenRecord = recording.isScreenRecordingEnabled;
            row.audioSource = audioSource;
            row.ownerUserID = owner.userID;
            row.ownerEmail = owner.email;
            // The row goes into the real store, so tests can read back what the manager later
            // changes in it. The owner is whatever the test has set when the recording is armed.
            return store->insert(row);
        };
        // When false, mergeChunks keeps the environment's own default, and nothing arrives in the
        // joins list.
        if (fakeJoin) {
            env.mergeChunks = [this](JoinRequest request, FFmpegHelper::Completion completion) {
                log.add("join:start");
                std::lock_guard lock(joinMutex);
                joins.push_back({std::move(request), std::move(completion)});
            };
        }

        auto& ui = env.ui;
        ui.hideMainWindow = [this] { log.add("ui:hideMain"); };
        ui.isMarkupToolWindowOpen = [] { return false; };
        ui.openMarkupToolWindow = [this](const auto&) { log.add("ui:markup"); };
        ui.showMarkupToolWindow = [this](const auto&, bool audioOnly) {
            log.add(audioOnly ? "ui:markup audio" : "ui:markup");
        };
        ui.showWebcamWindow = [this](const auto&, bool screen) { log.add(screen ? "ui:webcam screen" : "ui:webcam"); };
        ui.placeWebcamWindow = [this](const platform::CaptureRect& r, bool centred) {
            log.add("ui:placeWebcam " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                    std::to_string(r.width) + "x" + std::to_string(r.height) + (centred ? " centred" : ""));
        };
        ui.showScreenCropperWindow = [this](const auto&, const std::optional<platform::CaptureRect>&,
                                            std::optional<bool> preview) {
            log.add(preview ? "ui:cropper preview" : "ui:cropper");
        };
        ui.setCropViewPreview = [this](bool) { log.add("ui:cropPreview"); };
        // The opening number is written here, as the window appears; the following ones come
        // through setCountdownLabel. A full countdown thus reads 3, 2, 1, closed in the log.
        ui.showCountdownWindow = [this](const auto&) { log.add("ui:countdown 3"); };
        ui.setCountdownLabel = [this](const std::string& text) { log.add("ui:countdown " + text); };
        ui.closeCountdownWindow = [this] { log.add("ui:countdown closed"); };
        ui.afterCountdownLeftTheScreen = [this](std::function<void()> then) {
            log.add("ui:wait for the countdown to leave");
            if (holdCountdownOnScreen) {
                countdownLeft = std::move(then);
            } else {
                // Runs inside the manager's own call, so without a hold the capture goes on with
                // no wait.
                then();
            }
        };
        ui.closeOverlayWindows = [this] { log.add("ui:closeOverlays"); };
        ui.activateApplication = [] {};
        ui.showVideoFlowsWindow = [this] { log.add("ui:videoFlows"); };
        ui.runAlert = [this](const RecordingAlert& alert) {
            log.add("alert:" + alert.messageText);
            alerts.push_back(alert);
            // An alert nobody prepared an answer for gets the second button. With one answer
            // queued, the first alert takes it and the next falls back to this.
            if (alertAnswers.empty()) {
                return RecordingAlert::secondButton;
            }
            int answer = alertAnswers.front();
            alertAnswers.pop_front();
            return answer;
        };

        auto& sys = env.system;
        sys.playSound = [this](int id, std::function<void()> finished) {
            log.add("sound " + std::to_string(id));
            if (id == 1113 && holdStartSound) {
                std::lock_guard lock(soundMutex);
                heldStartSound = std::move(finished);
                // The finished callback is kept and no thread is started, so the manager stays at
                // this point until finishStartSound() is called.
                return;
            }
            // Detached, but it carries its own copy of the callback and uses nothing of the
            // harness. The end of the sound therefore arrives on another thread, possibly before
            // playSound has returned.
            std::thread([finished] { finished(); }).detach();
        };
        sys.enableHotKeys = [this](const std::vector<std::string>& names) {
            for (const auto& n : names) {
                log.add("hotkey:" + n);
            }
        };
        sys.disableShortcuts = [this] { log.add("hotkeys:disabled"); };
        sys.showRecordingCompletedNotification = [this](const std::optional<std::string>& url,
                                                        const std::optional<std::string>&) {
            log.add("notify:completed");
            // Without a link the clipboard keeps its earlier content, so a test that checks for a
            // new link should reset it first.
            if (url) {
                clipboard = url;
            }
        };
        sys.showRecoveredRecordingNotification = [this](const std::optional<std::string>& url,
                                                        const std::optional<std::string>&,
                                                        const std::string& recording) {
            log.add("notify:recovered " + recording);
            if (url) {
                clipboard = url;
            }
        };
        sys.checkNotificationAuthorization = [this](std::function<void(bool)> answer) {
            // Answers at once on the caller's thread, so the manager's callback has run before
            // this hook returns.
            answer(notificationsAuthorised);
        };
        sys.openFolder = [this](const std::filesystem::path& p) { log.add("open:" + p.string()); };
        sys.showNotice = [this](const std::string& title, const std::string&) { log.add("notice:" + title); };
        sys.isNetworkAvailable = [this] { return online; };
        sys.hasMultipleScreens = [] { return false; };
        sys.mainScreen = [] {
            platform::DisplayInfo d;
            d.displayID = 1;
            d.bounds = {0, 0, 1920, 1080};
            return std::optional<platform::DisplayInfo>(d);
        };
        // Reports a camera and a microphone as connected. A test for a missing device replaces
        // this hook in the environment before it creates the manager.
        sys.defaultDevice = [](platform::MediaType type) {
            platform::CaptureDevice d;
            d.mediaType = type;
            d.localizedName = type == platform::MediaType::audio ? "Test Microphone" : "Test Camera";
            return std::optional<platform::CaptureDevice>(d);
        };
        sys.freeDiskSpace = [this](const std::filesystem::path&) { return std::optional<std::uintmax_t>(freeBytes); };
        sys.stopCameraPreview = [this] { log.add("cameraPreview:stop"); };
        sys.trackEvent = [this](const std::string& e) { log.add("track:" + e); };
        return env;
    }

    // Ends a held start sound; false when none is held.
    bool finishStartSound() {
        std::function<void()> finished;
        {
            std::lock_guard lock(soundMutex);
            // Swapping under the lock empties the slot, so the sound can end once only. The
            // callback then runs without the lock, since it may lead to code that takes soundMutex
            // again.
            finished.swap(heldStartSound);
        }
        if (!finished) {
            return false;
        }
        finished();
        return true;
    }
    bool startSoundHeld() {
        std::lock_guard lock(soundMutex);
        return static_cast<bool>(heldStartSound);
    }
    std::mutex soundMutex;
    std::function<void()> heldStartSound;

    // Finishes the pending joins with success (the joined copy is a file in Movies/Orbel Video).
    void finishJoins(bool succeed = true) {
        std::vector<PendingJoin> pending;
        {
            std::lock_guard lock(joinMutex);
            // Takes the list out under the lock so the completions run without it; a completion
            // that starts another join would otherwise block on the same mutex. Such a new join
            // waits for the next call, and a call with none pending does nothing.
            pending.swap(joins);
        }
        for (auto& j : pending) {
            JoinResult result;
            if (succeed) {
                auto folder = j.request.moviesFolder / "Orbel Video";
                std::filesystem::create_directories(folder);
                result.concatenatedVideoURL = folder / "Orbel Video - joined.mp4";
                // The name is the same for all joins, so a second success overwrites the file of
                // the first.
                std::ofstream(*result.concatenatedVideoURL) << "joined";
            } else {
                result.failure = JoinFailure::ffmpegFailed;
                result.message = "ffmpeg failed";
            }
            // The completion runs off the caller's thread, yet join() makes it finish before the
            // next one starts and before finishJoins returns. That is also why j can be captured
            // by reference.
            std::thread([&j, result] { j.completion(result); }).join();
        }
    }
    std::size_t pendingJoins() {
        std::lock_guard lock(joinMutex);
        return joins.size();
    }
};

// Records the names of the app-wide notifications as they are posted.
class PostedNotifications {
public:
    // Just the names listed here reach the log, as "post:" and the name. Others, such as the
    // request to pause or resume, leave no trace, so a test can post them and still expect an
    // empty log.
    explicit PostedNotifications(EventLog& log) {
        for (const auto& name :
             {NotificationName::recordingDidBegin.text(), NotificationName::recordingDidEnd.text(),
              NotificationName::recordingError.text(), NotificationName::uploadProgress.text(),
              NotificationName::uploadError.text(), NotificationName::uploadCancelled.text(),
              NotificationName::processingVideoStatus.text(), NotificationName::showMainWindow.text(),
              NotificationName::showWindowSelectionView.text(), NotificationName::showMultiDisplayScreen.text()}) {
            tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, platform::ObserverQueue::posting,
                [&log](const platform::Notification& n) { log.add("post:" + n.name); }));
        }
    }
    ~PostedNotifications() {
        // The notification centre is shared by the whole process and the handlers refer to the
        // log. They must be removed before the log goes, or a later post would use a destroyed
        // object.
        for (auto t : tokens_) {
            platform::NotificationCenter::defaultCenter().removeObserver(t);
        }
    }

private:
    std::vector<platform::ObserverToken> tokens_;
};

} // namespace ov::test
