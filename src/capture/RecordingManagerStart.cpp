#include "capture/RecordingAlerts.h"
#include "capture/RecordingManager.h"
#include "capture/RecordingOutputHandler.h"
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/media/MediaError.h"
#include "platform/store/RecordingOwnerFile.h"
#include "platform/system/PrivateFiles.h"

#include <QUuid>

// The road from a start request to the first recorded frame: the choosers, the free-space
// check, the recorder and the overlays, the recording folder and its stored configuration, the
// upload, the countdown and the start of capture.

namespace ov {

namespace {

using platform::MainQueue;
using Phase = RecordingPhase;

constexpr int startSound = 1113;

// The torch ("Mouse Focus") is not one of them: Alt+F stays with the other applications (their
// File menus) during a recording too; the bar's torch button switches the torch.
const std::vector<std::string> screenHotKeys = {"Close Markup Tool", "Mouse Emphasis", "Clear Screen", "Eraser",
                                                "Highlight"};
const std::vector<std::string> recordingHotKeys = {"Pause/Resume Recording", "Cancel Recording"};

// The phases in which a new recording may be asked for.
constexpr std::initializer_list<Phase> startPhases = {Phase::idle, Phase::choosing};

} // namespace

void RecordingManager::startRecording(RecordingRequest request) {
    if (!allows(startPhases, "start") || isRecordingInProgress()) {
        return;
    }
    const auto& preferences = PreferenceManager::shared().recordingPreferences;
    if (preferences.isScreenRecordingEnabled) {
        const auto mode = request.mode.value_or(preferences.screenRecordingMode);
        if (mode == ScreenRecordingMode::fullScreen) {
            checkStorageAndStart(std::move(request));
            return;
        }
        if (!enter(Phase::choosing, startPhases)) {
            return;
        }
        request_ = request.completedBy(request_);
        request_.mode = mode;
        if (mode == ScreenRecordingMode::window) {
            post(NotificationName::showWindowSelectionView);
        } else {
            call(env_.ui.showScreenCropperWindow, preferredScreen(), std::nullopt, std::nullopt);
        }
        return;
    }
    if (preferences.isCamEnabled || preferences.micEnabled) {
        checkStorageAndStart(std::move(request));
    }
}

void RecordingManager::startRecordingFromShortcut() {
    const auto& preferences = PreferenceManager::shared().recordingPreferences;
    if (preferences.isScreenRecordingEnabled && env_.system.hasMultipleScreens && env_.system.hasMultipleScreens()) {
        if (!isRecordingInProgress() && enter(Phase::choosing, startPhases)) {
            post(NotificationName::showMultiDisplayScreen);
        }
        return;
    }
    startRecording();
}

void RecordingManager::checkStorageAndStart(RecordingRequest request) {
    if (!allows(startPhases, "start") || isRecordingInProgress()) {
        return;
    }
    request_ = phase() == Phase::choosing ? request.completedBy(request_) : std::move(request);
    if (freeDiskSpace() > 1.0f) {
        beginRecordingSession();
        return;
    }
    runStorageAlert();
}

void RecordingManager::runStorageAlert() {
    if (!enter(Phase::storageAlert, startPhases)) {
        return;
    }
    if (runAlert(RecordingAlerts::storage()) == RecordingAlert::firstButton) {
        beginRecordingSession();
    } else {
        cleanUp();
    }
}

bool RecordingManager::endArming() {
    if (!allows({Phase::choosing, Phase::waitingForBubble}, "ending the arming")) {
        return false;
    }
    setRecorder(nullptr);
    return cleanUp();
}

// ---------------------------------------------------------------------------------------------
// The recorder and the overlays

RecordingPreferences RecordingManager::effectiveRecordingPreferences() const {
    auto recording = PreferenceManager::shared().recordingPreferences;
    // The user's "camera on" stays stored while no camera is connected; this recording goes
    // without one, and a later one uses it again once a camera is back. A video flow's card asked
    // for the camera itself: its bubble says that there is none.
    if (recording.isCamEnabled && !recording.isFromVideoFlow && env_.system.defaultDevice && !request_.camera) {
        recording.isCamEnabled = false;
    }
    return recording;
}

void RecordingManager::beginRecordingSession() {
    if (!allows({Phase::idle, Phase::choosing, Phase::storageAlert}, "building the recording")) {
        return;
    }
    if (!request_.camera) request_.camera = chosenCamera_;
    if (!request_.microphone) request_.microphone = chosenMicrophone_;
    if (!request_.camera && env_.system.defaultDevice) {
        request_.camera = env_.system.defaultDevice(platform::MediaType::video);
    }
    if (!request_.microphone && env_.system.defaultDevice) {
        request_.microphone = env_.system.defaultDevice(platform::MediaType::audio);
    }
    const auto recording = effectiveRecordingPreferences();
    const auto advanced = PreferenceManager::shared().advancedPreferences;
    const bool toolBarWanted = advanced.showMarkupTools || advanced.showTimer;
    const auto screen = preferredScreen();

    call(env_.ui.hideMainWindow);
    call(env_.ui.setPreferredScreen, screen);

    if (recording.isScreenRecordingEnabled) {
        setRecorder(makeScreenRecorder());
        if (toolBarWanted && !(env_.ui.isMarkupToolWindowOpen && env_.ui.isMarkupToolWindowOpen())) {
            call(env_.ui.openMarkupToolWindow, screen);
        }
        if (recording.isCamEnabled) {
            call(env_.ui.showWebcamWindow, screen, true);
        }
        const auto mode = request_.mode.value_or(recording.screenRecordingMode);
        if (mode == ScreenRecordingMode::window) {
            call(env_.ui.showScreenCropperWindow, screen, captureRect().value_or(platform::CaptureRect{}), true);
        } else if (mode == ScreenRecordingMode::customSize) {
            call(env_.ui.setCropViewPreview, true);
        }
        if (mode != ScreenRecordingMode::fullScreen) {
            if (recording.isCamEnabled) {
                call(env_.ui.placeWebcamWindow, selectionFrame(), advanced.isWebcamInCentre);
            }
            if (env_.ui.isMarkupToolWindowOpen && env_.ui.isMarkupToolWindowOpen()) {
                call(env_.ui.positionMarkupToolBar, captureRect().value_or(platform::CaptureRect{}));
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
        call(env_.ui.showWebcamWindow, screen, false);
        enter(Phase::waitingForBubble, {Phase::idle, Phase::choosing, Phase::storageAlert});
        return;
    }
    if (recording.micEnabled) {
        call(env_.ui.showMarkupToolWindow, screen, true);
        setRecorder(makeAudioOnlyRecorder());
        prepareRecording();
        return;
    }
    cleanUp(); // nothing to record
}

void RecordingManager::applyMicrophone(Recordable& recorder) {
    if (PreferenceManager::shared().recordingPreferences.micEnabled) {
        recorder.setAudioDevice(audioDevice());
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
        recorder->setCaptureRect(captureRect());
        recorder->setDisplayID(displayDevice());
        recorder->setSessionQuality(PreferenceManager::shared().advancedPreferences.resolution);
    }
    return recorder;
}

std::shared_ptr<Recordable> RecordingManager::makeWebcamRecorder() {
    auto recorder = newRecorder(RecorderFactory::Kind::webcam);
    if (recorder) {
        recorder->setVideoDevice(videoDevice());
        recorder->setAspectRatio(AspectRatio::_16x9);
    }
    return recorder;
}

std::shared_ptr<Recordable> RecordingManager::makeAudioOnlyRecorder() {
    auto recorder = newRecorder(RecorderFactory::Kind::webcam);
    if (recorder) {
        recorder->setVideoDevice(videoDevice());
        recorder->setVideoEnabled(false);
    }
    return recorder;
}

// ---------------------------------------------------------------------------------------------
// Arming and the countdown

void RecordingManager::prepareRecording() {
    if (isRecordingInProgress()) {
        platform::log(platform::LogLevel::info, "recording", "arming refused, a recording is already under way");
        return;
    }
    if (!allows({Phase::idle, Phase::choosing, Phase::storageAlert, Phase::waitingForBubble}, "arming")) {
        return;
    }
    auto recorder = this->recorder();
    if (!recorder) {
        // Nothing to record with (no recorder could be built): the road ends here.
        cleanUp();
        return;
    }
    const bool screenRecording = PreferenceManager::shared().recordingPreferences.isScreenRecordingEnabled;
    enter(Phase::countdown, {Phase::idle, Phase::choosing, Phase::storageAlert, Phase::waitingForBubble});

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
    if (micOn && audioDevice()) {
        audioSource = audioDevice()->localizedName;
    }
    std::optional<platform::RecordConfiguration> configuration;
    if (env_.createRecordConfiguration) {
        configuration = env_.createRecordConfiguration(effectiveRecordingPreferences(),
                                                       PreferenceManager::shared().advancedPreferences, audioSource);
    }
    if (configuration) {
        configuration->fileDirectory = folder.string();
        updateConfiguration(configuration->objectID,
                            [&folder](platform::RecordConfiguration& row) { row.fileDirectory = folder.string(); });
        // The folder notes whose recording it is too: found again from its folder alone (the
        // store had to be replaced), it still waits for that account. Without the note it
        // would wait for an unknown owner; the row holds the owner all the same.
        platform::writeRecordingOwner(folder, {configuration->ownerUserID, configuration->ownerEmail});
    }

    auto handler =
        std::make_shared<RecordingOutputHandler>(weak_from_this(), nextRecordingID_++, configuration, folder);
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

    if (!PreferenceManager::shared().advancedPreferences.showCountdown) {
        time_ = 0; // the user asked for no countdown: capture begins at once
        endCountdown(screenRecording);
        return;
    }
    call(env_.ui.showCountdownWindow, preferredScreen());
    time_ = 3;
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
    if (phase() != Phase::countdown) {
        return; // a tick already due when the countdown ended
    }
    time_ -= 1;
    if (time_ > 0) {
        call(env_.ui.setCountdownLabel, std::to_string(time_));
        return;
    }
    invalidate(recordingTimer_);
    call(env_.ui.closeCountdownWindow);
    endCountdown(screenRecording);
}

void RecordingManager::endCountdown(bool screenRecording) {
    if (!enter(Phase::starting, {Phase::countdown})) {
        return;
    }
    const auto& advanced = PreferenceManager::shared().advancedPreferences;
    if (advanced.isWebcamInCentre && effectiveRecordingPreferences().isCamEnabled) {
        call(env_.ui.bringWebcamWindowFront);
    }
    post(NotificationName::recordingDidBegin);
    std::weak_ptr<RecordingManager> weak = weak_from_this();
    auto begin = [weak, screenRecording] {
        MainQueue::async([weak, screenRecording] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // The capture begins once the countdown has left the screen: no picture holds it.
            auto capture = [weak, screenRecording] {
                if (auto manager = weak.lock()) {
                    manager->beginCapture(screenRecording);
                }
            };
            if (self->env_.ui.afterCountdownLeftTheScreen) {
                self->env_.ui.afterCountdownLeftTheScreen(std::move(capture));
            } else {
                capture();
            }
        });
    };
    if (env_.system.playSound) {
        env_.system.playSound(startSound, begin);
    } else {
        begin();
    }
}

void RecordingManager::beginCapture(bool screenRecording) {
    // A stop, cancel or error while the start sound played has ended the road already.
    if (!enter(Phase::recording, {Phase::starting})) {
        return;
    }
    if (auto current = recorder()) {
        current->startRecording();
    }
    if (screenRecording) {
        call(env_.system.enableHotKeys, screenHotKeys);
    }
    call(env_.system.enableHotKeys, recordingHotKeys);
}

} // namespace ov
