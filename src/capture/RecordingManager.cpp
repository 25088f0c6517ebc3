#include "capture/RecordingManager.h"

#include "Tessakit/Localized.h"
#include "capture/RecordingOutputHandler.h"
#include "foundation/NotificationNames.h"
#include "foundation/OVFileManager.h"
#include "foundation/PreferenceManager.h"
#include "platform/AppSettings.h"
#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/media/MediaError.h"
#include "platform/system/PrivateFiles.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace ov {

namespace {

using platform::MainQueue;
using Tessakit::localized;

constexpr int startSound = 1113;
constexpr int stopSound = 1114;

const std::vector<std::string> screenHotKeys = {"Close Markup Tool", "Mouse Emphasis", "Clear Screen", "Eraser",
                                                "Highlight"};
const std::vector<std::string> recordingHotKeys = {"Pause/Resume Recording", "Cancel Recording"};

std::mutex sharedMutex;
std::optional<RecordingManagerEnvironment> sharedEnvironment;

template <typename F> void call(const F& hook, auto&&... args) {
    if (hook) {
        hook(std::forward<decltype(args)>(args)...);
    }
}

// Stops a timer; it is deleted on a later turn of the event loop, as it may be the one whose
// tick is running now.
void invalidate(std::unique_ptr<QTimer>& timer) {
    if (timer) {
        timer->stop();
        timer.release()->deleteLater();
    }
}

// "2" and so on, after the "3" the window shows by itself.
std::string secondsText(std::int64_t seconds) { return std::to_string(seconds); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

std::shared_ptr<RecordingManager> RecordingManager::shared() {
    static std::shared_ptr<RecordingManager> instance = [] {
        std::lock_guard lock(sharedMutex);
        return create(sharedEnvironment ? std::move(*sharedEnvironment) : RecordingManagerEnvironment{});
    }();
    return instance;
}

void RecordingManager::setSharedEnvironment(RecordingManagerEnvironment environment) {
    std::lock_guard lock(sharedMutex);
    sharedEnvironment = std::move(environment);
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
    if (env_.system.mainScreen) {
        preferredScreen = env_.system.mainScreen();
    }
    if (env_.system.defaultDevice) {
        videoDevice = env_.system.defaultDevice(platform::MediaType::video);
        audioDevice = env_.system.defaultDevice(platform::MediaType::audio);
    }
}

RecordingManager::~RecordingManager() {
    for (auto token : observers_) {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
}

void RecordingManager::registerObservers() {
    auto self = shared_from_this();
    observers_.push_back(observe<RecordingManager>(
        NotificationName::startStopRecording, ObserverQueue::main, self,
        [](RecordingManager& m, const Notification& n) { m.handleStartStopNotification(n); }));
    observers_.push_back(
        observe<RecordingManager>(NotificationName::cancelRecording, ObserverQueue::main, self,
                                  [](RecordingManager& m, const Notification&) { m.confirmCancelRecording(); }));
    observers_.push_back(observe<RecordingManager>(NotificationName::pauseOrResumeRecording, ObserverQueue::posting,
                                                   self,
                                                   [](RecordingManager& m, const Notification&) { m.togglePause(); }));
    observers_.push_back(
        observe<RecordingManager>(NotificationName::recordingError, ObserverQueue::main, self,
                                  [](RecordingManager& m, const Notification& n) { m.showRecordingError(n); }));
    observers_.push_back(observe<RecordingManager>(NotificationName::logOut, ObserverQueue::posting, self,
                                                   [](RecordingManager& m, const Notification&) { m.handleLogout(); }));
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
    platform::CaptureRect rect = captureRect.value_or(platform::CaptureRect{});
    if (preferredScreen) {
        rect.x += preferredScreen->bounds.x;
        rect.y += preferredScreen->bounds.y;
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

void RecordingManager::invalidateShowHomeViewTimer() { invalidate(showHomeViewTimer_); }

// ---------------------------------------------------------------------------------------------
// Starting

bool RecordingManager::canStart() const {
    auto phase = phase_.load();
    if ((phase != RecordingPhase::idle && phase != RecordingPhase::choosing) || isRecordingInProgress()) {
        platform::log("recording: start refused, a recording is already under way");
        return false;
    }
    return true;
}

void RecordingManager::startRecording() {
    if (!canStart()) {
        return;
    }
    const auto& preferences = PreferenceManager::shared().recordingPreferences;
    if (preferences.isScreenRecordingEnabled) {
        switch (preferences.screenRecordingMode) {
        case ScreenRecordingMode::fullScreen:
            checkStorageAndStart();
            return;
        case ScreenRecordingMode::window:
            phase_ = RecordingPhase::choosing;
            post(NotificationName::showWindowSelectionView);
            return;
        case ScreenRecordingMode::customSize:
            phase_ = RecordingPhase::choosing;
            call(env_.ui.showScreenCropperWindow, preferredScreen, std::nullopt, std::nullopt);
            return;
        }
    }
    if (preferences.isCamEnabled || preferences.micEnabled) {
        checkStorageAndStart();
    }
}

void RecordingManager::startRecordingFromShortcut() {
    const auto& preferences = PreferenceManager::shared().recordingPreferences;
    if (preferences.isScreenRecordingEnabled && env_.system.hasMultipleScreens && env_.system.hasMultipleScreens()) {
        if (canStart()) {
            phase_ = RecordingPhase::choosing;
            post(NotificationName::showMultiDisplayScreen);
        }
        return;
    }
    startRecording();
}

void RecordingManager::checkStorageAndStart() {
    if (!canStart()) {
        return;
    }
    if (freeDiskSpace() > 1.0f) {
        beginRecordingSession();
        return;
    }
    runStorageAlert();
}

void RecordingManager::runStorageAlert() {
    phase_ = RecordingPhase::storageAlert;
    RecordingAlert alert;
    alert.messageText = localized("Insufficient Storage Space");
    alert.informativeText = localized(
        "Your storage is almost full. Recording could be interrupted due to less space. Do you wish to continue?");
    alert.buttons = {localized("Yes"), localized("Cancel")};
    alert.style = RecordingAlert::Style::warning;
    alert.raised = true;
    if (runAlert(alert) == RecordingAlert::firstButton) {
        beginRecordingSession();
    } else {
        cleanUp();
    }
}

void RecordingManager::beginRecordingSession() {
    auto phase = phase_.load();
    if (phase != RecordingPhase::idle && phase != RecordingPhase::choosing && phase != RecordingPhase::storageAlert) {
        return;
    }
    const auto recording = PreferenceManager::shared().recordingPreferences;
    const auto advanced = PreferenceManager::shared().advancedPreferences;
    const bool toolBarWanted = advanced.showMarkupTools || advanced.showTimer;

    call(env_.ui.hideMainWindow);
    call(env_.ui.setPreferredScreen, preferredScreen);

    if (recording.isScreenRecordingEnabled) {
        setRecorder(makeScreenRecorder());
        if (toolBarWanted && !(env_.ui.isMarkupToolWindowOpen && env_.ui.isMarkupToolWindowOpen())) {
            call(env_.ui.openMarkupToolWindow, preferredScreen);
        }
        if (recording.isCamEnabled) {
            call(env_.ui.showWebcamWindow, preferredScreen, true);
        }
        const auto mode = recording.screenRecordingMode;
        if (mode == ScreenRecordingMode::window) {
            call(env_.ui.showScreenCropperWindow, preferredScreen, captureRect.value_or(platform::CaptureRect{}), true);
        } else if (mode == ScreenRecordingMode::customSize) {
            call(env_.ui.setCropViewPreview, true);
        }
        if (mode != ScreenRecordingMode::fullScreen) {
            if (recording.isCamEnabled) {
                call(env_.ui.placeWebcamWindow, selectionFrame(), advanced.isWebcamInCentre);
            }
            if (env_.ui.isMarkupToolWindowOpen && env_.ui.isMarkupToolWindowOpen()) {
                call(env_.ui.positionMarkupToolBar, captureRect.value_or(platform::CaptureRect{}));
            }
        }
        prepareRecording();
        return;
    }
    if (recording.isCamEnabled) {
        auto webcam = makeWebcamRecorder();
        if (webcam) {
            webcam->setAspectRatio(advanced.aspectRatio);
        }
        setRecorder(std::move(webcam));
        call(env_.ui.showWebcamWindow, preferredScreen, false);
        phase_ = RecordingPhase::waitingForBubble;
        return;
    }
    if (recording.micEnabled) {
        call(env_.ui.showMarkupToolWindow, preferredScreen, true);
        setRecorder(makeAudioOnlyRecorder());
        prepareRecording();
        return;
    }
    phase_ = RecordingPhase::idle;
}

void RecordingManager::applyMicrophone(Recordable& recorder) {
    if (PreferenceManager::shared().recordingPreferences.micEnabled) {
        recorder.setAudioDevice(audioDevice);
        recorder.setAudioEnabled(true);
    } else {
        recorder.setAudioEnabled(false);
    }
}

// A recorder of the kind with its own defaults and the microphone of the recording; none when
// no recorder can be made.
std::shared_ptr<Recordable> RecordingManager::newRecorder(RecorderFactory::Kind kind) {
    auto recorder = env_.recorders.makeRecorder ? env_.recorders.makeRecorder(kind) : nullptr;
    if (recorder) {
        applyMicrophone(*recorder);
        recorder->setCanAllowChunkedRecording(true);
    }
    return recorder;
}

std::shared_ptr<Recordable> RecordingManager::makeScreenRecorder() {
    auto recorder = newRecorder(RecorderFactory::Kind::screen);
    if (recorder) {
        recorder->setCaptureRect(captureRect);
        recorder->setDisplayID(displayDevice);
        recorder->setSessionQuality(PreferenceManager::shared().advancedPreferences.resolution);
    }
    return recorder;
}

std::shared_ptr<Recordable> RecordingManager::makeWebcamRecorder() {
    auto recorder = newRecorder(RecorderFactory::Kind::webcam);
    if (recorder) {
        recorder->setVideoDevice(videoDevice);
        recorder->setAspectRatio(AspectRatio::_16x9);
    }
    return recorder;
}

std::shared_ptr<Recordable> RecordingManager::makeAudioOnlyRecorder() {
    auto recorder = newRecorder(RecorderFactory::Kind::webcam);
    if (recorder) {
        recorder->setVideoDevice(videoDevice);
        recorder->setVideoEnabled(false);
    }
    return recorder;
}

void RecordingManager::prepareRecording() {
    auto phase = phase_.load();
    if (phase == RecordingPhase::countdown || phase == RecordingPhase::starting || phase == RecordingPhase::recording ||
        isRecordingInProgress()) {
        platform::log("recording: arming refused, a recording is already armed");
        return;
    }
    auto recorder = this->recorder();
    if (!recorder) {
        // Nothing to record with (no recorder could be built): the road ends here.
        cleanUp();
        return;
    }
    const bool screenRecording = PreferenceManager::shared().recordingPreferences.isScreenRecordingEnabled;
    phase_ = RecordingPhase::countdown;

    // Each recording gets a folder of its own: "<library>/Orbel Video/<UUID>".
    const auto uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    // Readable by the user alone, as everything under it (the chunks are made inside it).
    const auto folder = recordingsFolder() / uuid;
    if (!platform::makePrivateFolder(folder)) {
        failArming("The recording folder " + folder.string() + " could not be created.");
        return;
    }
    recorder->setFolderURL(folder);

    std::optional<std::string> audioSource;
    const bool micOn = PreferenceManager::shared().recordingPreferences.micEnabled;
    if (micOn && audioDevice) {
        audioSource = audioDevice->localizedName;
    }
    std::optional<platform::RecordConfiguration> configuration;
    if (env_.createRecordConfiguration) {
        configuration = env_.createRecordConfiguration(PreferenceManager::shared().recordingPreferences,
                                                       PreferenceManager::shared().advancedPreferences, audioSource);
    }
    if (configuration) {
        configuration->fileDirectory = folder.string();
        updateConfiguration(configuration->objectID,
                            [&folder](platform::RecordConfiguration& row) { row.fileDirectory = folder.string(); });
    }

    auto handler = std::make_shared<RecordingOutputHandler>(weak_from_this(), configuration, folder);
    current_ = handler;
    {
        std::lock_guard lock(handlersMutex_);
        handlers_.push_back(handler);
    }
    if (configuration && env_.uploadManager) {
        env_.uploadManager->prepareUpload(*configuration, weak_from_this());
    }
    // The delegate is set before the session is prepared, so that an output the session cannot
    // add reaches the manager and ends the arming as a recording error.
    recorder->setDelegate(handler);
    recorder->prepareSession();

    call(env_.ui.showCountdownWindow, preferredScreen);
    time = 3;
    invalidate(recordingTimer_);
    recordingTimer_ = std::make_unique<QTimer>();
    recordingTimer_->setInterval(static_cast<int>(env_.countdownInterval.count()));
    std::weak_ptr<RecordingManager> weak = weak_from_this();
    QObject::connect(recordingTimer_.get(), &QTimer::timeout, [weak, screenRecording] {
        if (auto self = weak.lock()) {
            self->countdownTick(screenRecording);
        }
    });
    recordingTimer_->start();
}

void RecordingManager::failArming(const std::string& reason) {
    platform::MediaError error;
    error.domain = "com.tamsel.orbelVideo.ErrorDomain";
    error.localizedDescription = "Recording cannot be started";
    error.failureReason = reason;
    post(NotificationName::recordingError, error);
}

void RecordingManager::countdownTick(bool screenRecording) {
    if (phase_ != RecordingPhase::countdown) {
        return;
    }
    time -= 1;
    if (time > 0) {
        call(env_.ui.setCountdownLabel, secondsText(time));
        return;
    }
    invalidate(recordingTimer_);
    phase_ = RecordingPhase::starting;
    call(env_.ui.closeCountdownWindow);
    const auto& advanced = PreferenceManager::shared().advancedPreferences;
    if (advanced.isWebcamInCentre && PreferenceManager::shared().recordingPreferences.isCamEnabled) {
        call(env_.ui.bringWebcamWindowFront);
    }
    post(NotificationName::recordingDidBegin);
    std::weak_ptr<RecordingManager> weak = weak_from_this();
    auto begin = [weak, screenRecording] {
        MainQueue::async([weak, screenRecording] {
            if (auto self = weak.lock()) {
                self->beginCapture(screenRecording);
            }
        });
    };
    if (env_.system.playSound) {
        env_.system.playSound(startSound, begin);
    } else {
        begin();
    }
}

void RecordingManager::endArming() {
    if (phase_ != RecordingPhase::waitingForBubble) {
        return;
    }
    setRecorder(nullptr);
    cleanUp();
}

void RecordingManager::beginCapture(bool screenRecording) {
    // A stop, cancel or error while the start sound played has ended the road already.
    if (phase_ != RecordingPhase::starting) {
        return;
    }
    phase_ = RecordingPhase::recording;
    if (auto current = recorder()) {
        current->startRecording();
    }
    if (screenRecording) {
        call(env_.system.enableHotKeys, screenHotKeys);
    }
    call(env_.system.enableHotKeys, recordingHotKeys);
}

// ---------------------------------------------------------------------------------------------
// Stopping

void RecordingManager::handleStartStopNotification(const platform::Notification& notification) {
    const bool* stop = notification.objectAs<bool>();
    if (!stop) {
        platform::log("recording: \"Start / Stop Recording\" without a Bool is ignored");
        return;
    }
    if (!*stop) {
        // The webcam bubble's record button arms the camera recording it waits for.
        if (phase_ == RecordingPhase::waitingForBubble) {
            prepareRecording();
        } else {
            platform::log("recording: arming refused, no recording waits for its record button");
        }
        return;
    }
    stopRecording();
}

void RecordingManager::stopRecording() {
    const auto phase = phase_.load();
    if (phase == RecordingPhase::waitingForBubble || phase == RecordingPhase::countdown ||
        phase == RecordingPhase::starting) {
        // Nothing has been recorded yet: a stop ends the arming and leaves nothing behind.
        discardRecording();
        return;
    }
    if (phase != RecordingPhase::recording && !isRecordingInProgress()) {
        return;
    }
    auto current = recorder();
    if (current) {
        current->stopRecording();
    }
    auto handler = current_;
    cleanUp();
    call(env_.system.playSound, stopSound, [] {});

    const auto video = handler ? videoOf(handler->configurationID()) : std::nullopt;
    call(env_.system.showRecordingCompletedNotification, video ? video->url : std::nullopt,
         video ? video->shareURL : std::nullopt);

    if (env_.system.checkNotificationAuthorization) {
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
        updateConfiguration(handler->configurationID(),
                            [](platform::RecordConfiguration& row) { row.isStopped = true; });
    }
    post(NotificationName::recordingDidEnd);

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

void RecordingManager::scheduleShowMainWindow(bool authorised) {
    if (!authorised) {
        showMainWindowAfterRecording();
        return;
    }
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

void RecordingManager::showMainWindowAfterRecording() {
    if (PreferenceManager::shared().recordingPreferences.isFromVideoFlow) {
        call(env_.ui.showVideoFlowsWindow);
    } else {
        post(NotificationName::showMainWindow, true);
    }
}

// The upload is given up after a stop: the back end's video and the uploader go, but the
// folder stays for the join that may still be reading it; a verified join removes it.
void RecordingManager::giveUpUpload() {
    auto& uploads = env_.uploadManager;
    std::shared_ptr<RecordingOutputHandler> handler;
    if (uploads) {
        bool removeFolder = false;
        if (auto configuration = uploads->recordConfiguration()) {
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

void RecordingManager::runOfflineAlert(const std::shared_ptr<RecordingOutputHandler>& handler) {
    RecordingAlert alert;
    alert.messageText = localized("Network Connection appears to be disconnected. Video cannot be saved");
    alert.informativeText = localized("Turn on the internet connection or You can find the recording at ") +
                            localCopyText(handler) + ". \n" +
                            localized("You can upload the video through our web application - ") +
                            platform::AppSettings::value("web_app_host");
    alert.buttons = {localized("Wait"), localized("Cancel Upload"), localized("Open Folder")};
    alert.style = RecordingAlert::Style::critical;
    alert.raised = true;
    const int answer = runAlert(alert);
    if (answer == RecordingAlert::secondButton || answer == RecordingAlert::thirdButton) {
        giveUpUpload();
    }
    if (answer == RecordingAlert::thirdButton) {
        call(env_.system.openFolder, localCopyFolder());
    }
}

void RecordingManager::runUploadFailedAlert(const std::shared_ptr<RecordingOutputHandler>& handler) {
    RecordingAlert alert;
    alert.messageText = localized("Video Upload Failed");
    alert.informativeText = localized("You can find the recording at ") + localCopyText(handler) + ". \n" +
                            localized("You can upload the video through our web application - ") +
                            platform::AppSettings::value("web_app_host");
    alert.buttons = {localized("Ok"), localized("Open Folder")};
    alert.style = RecordingAlert::Style::critical;
    alert.raised = true;
    if (runAlert(alert) == RecordingAlert::secondButton) {
        giveUpUpload();
        call(env_.system.openFolder, localCopyFolder());
    }
}

void RecordingManager::cleanUp() {
    invalidate(recordingTimer_);
    call(env_.ui.closeOverlayWindows);
    call(env_.system.disableShortcuts);
    captureRect.reset();
    displayDevice.reset();
    preferredScreen = env_.system.mainScreen ? env_.system.mainScreen() : std::nullopt;
    time = 3;
    current_.reset();
    phase_ = RecordingPhase::idle;
    if (!PreferenceManager::shared().advancedPreferences.showWebcamPreview) {
        call(env_.system.stopCameraPreview);
    }
}

// ---------------------------------------------------------------------------------------------
// Pause, cancel, discard, errors, sign-out

void RecordingManager::togglePause() {
    auto current = recorder();
    if (!current) {
        return;
    }
    if (current->isPaused()) {
        current->resumeRecording();
    } else if (current->isRecording()) {
        current->pauseRecording();
    }
}

void RecordingManager::confirmCancelRecording() {
    RecordingAlert alert;
    alert.messageText = localized("Do you want to cancel your recording?");
    alert.informativeText = localized("You cannot undo this operation. Your recording will be lost forever");
    alert.buttons = {localized("Yes"), localized("Cancel")};
    alert.style = RecordingAlert::Style::critical;
    alert.raised = true;
    call(env_.ui.activateApplication);
    // Nothing is recorded while the user decides; a recording the user had paused stays paused
    // whatever the answer.
    bool pausedForAlert = false;
    if (auto current = recorder(); current && current->isRecording()) {
        current->pauseRecording();
        pausedForAlert = true;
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
        if (auto self = weak.lock()) {
            if (auto current = self->recorder(); current && current->isPaused()) {
                current->resumeRecording();
            }
        }
    });
}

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
    if (phase_ == RecordingPhase::idle && !isRecordingInProgress()) {
        platform::log("recording: nothing armed or recording to discard");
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
        std::lock_guard lock(handlersMutex_);
        std::erase(handlers_, handler);
    }
    cleanUp();
    call(env_.system.stopCameraPreview);
    post(NotificationName::recordingDidEnd);
    post(NotificationName::showMainWindow, true);
}

void RecordingManager::showRecordingError(const platform::Notification& notification) {
    scheduleDiscardRecording();
    std::string description;
    std::string reason;
    if (const auto* error = notification.objectAs<platform::MediaError>()) {
        description = error->localizedDescription;
        reason = error->failureReason;
    } else if (const auto* error = notification.objectAs<OVError>()) {
        description = error->localizedDescription;
    }
    RecordingAlert alert;
    alert.messageText = localized("Unable to proceed with your recording");
    alert.informativeText = description + ". " + reason;
    alert.buttons = {localized("Ok")};
    alert.style = RecordingAlert::Style::critical;
    alert.raised = false;
    std::weak_ptr<RecordingManager> weak = weak_from_this();
    MainQueue::asyncAfter(env_.alertDelay, [weak, alert] {
        if (auto self = weak.lock()) {
            self->runAlert(alert);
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
        // A recording under way is stopped and thrown away first, so that nothing writes into
        // the folder the upload's cancel removes; then the upload goes.
        if (self->phase_ != RecordingPhase::idle || self->isRecordingInProgress()) {
            self->discardRecording();
        }
        self->giveUpUpload();
        // Sign-out ends the uploads of the earlier recordings of this run too: their folders
        // go once their own joins are verified.
        std::vector<std::shared_ptr<RecordingOutputHandler>> handlers;
        {
            std::lock_guard lock(self->handlersMutex_);
            handlers = self->handlers_;
        }
        for (const auto& handler : handlers) {
            {
                std::lock_guard lock(handler->mutex);
                handler->uploadGivenUp = true;
            }
            self->removeFolderWhenDone(*handler);
        }
    };
    if (MainQueue::isMainThread()) {
        signOut();
    } else {
        MainQueue::async(signOut);
    }
}

// ---------------------------------------------------------------------------------------------
// Upload reports and the removal of the recording folder

void RecordingManager::uploadProgressDidChange(double progress) { post(NotificationName::uploadProgress, progress); }

void RecordingManager::processingStatusDidChange(const std::any& status) {
    post(NotificationName::processingVideoStatus, status);
}

void RecordingManager::uploadDidFail(const OVError& error) { post(NotificationName::uploadError, error); }

std::shared_ptr<RecordingOutputHandler> RecordingManager::handlerFor(platform::ObjectID configuration) const {
    if (configuration == 0) {
        return nullptr;
    }
    std::lock_guard lock(handlersMutex_);
    auto it = std::find_if(handlers_.begin(), handlers_.end(),
                           [configuration](const auto& h) { return h->configurationID() == configuration; });
    return it == handlers_.end() ? nullptr : *it;
}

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
    // A recording of an earlier run: its folder goes when its join has stored the local copy.
    auto row = env_.store ? env_.store->recordConfiguration(configuration->objectID) : std::nullopt;
    if (row && row->concatenatedVideoURL && row->fileDirectory) {
        OVFileManager::removeItemIfExists(std::filesystem::path(*row->fileDirectory));
    }
}

void RecordingManager::deleteLocalFilesIfUploaded(const std::shared_ptr<RecordingOutputHandler>& handler,
                                                  const JoinResult& result) {
    {
        std::lock_guard lock(handler->mutex);
        handler->joinFinished = true;
        handler->joinVerified = result.succeeded();
        handler->joinedCopy = result.concatenatedVideoURL;
    }
    if (!result.succeeded()) {
        platform::log("recording: the local join failed (" + result.message + "); the chunks stay in " +
                      handler->folder().string());
        return;
    }
    const auto copy = result.concatenatedVideoURL->string();
    updateConfiguration(handler->configurationID(),
                        [&copy](platform::RecordConfiguration& row) { row.concatenatedVideoURL = copy; });
    // An upload that finished while nobody listened still counts.
    if (auto video = videoOf(handler->configurationID())) {
        if (auto status = env_.store->uploadStatusOf(video->objectID); status && status->isUploaded) {
            std::lock_guard lock(handler->mutex);
            handler->uploadFinished = true;
        }
    }
    removeFolderWhenDone(*handler);
}

void RecordingManager::removeFolderWhenDone(RecordingOutputHandler& handler) {
    {
        std::lock_guard lock(handler.mutex);
        if (handler.folderRemoved || !handler.joinVerified || !(handler.uploadFinished || handler.uploadGivenUp)) {
            return;
        }
        handler.folderRemoved = true;
    }
    OVFileManager::removeItemIfExists(handler.folder());
    std::lock_guard lock(handlersMutex_);
    std::erase_if(handlers_, [&handler](const auto& h) { return h.get() == &handler; });
}

} // namespace ov
