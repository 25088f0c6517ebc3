#pragma once

#include "backend/AWSVideoProcessingStatus.h"
#include "backend/User.h"
#include "foundation/Bindable.h"
#include "foundation/OVError.h"
#include "foundation/PreferenceRecords.h"
#include "foundation/controls/DropDownListView.h"
#include "foundation/controls/DropDownView.h"
#include "foundation/controls/ImageButton.h"
#include "platform/NotificationCenter.h"
#include "platform/store/StoreEntities.h"
#include "platform/ui/Alert.h"
#include "platform/ui/View.h"
#include "recording_ui/RecordingOptionsModel.h"

#include <QLabel>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ov {

class AudioVisualisationView;
class CameraPreviewView;
class RecordingOptionToggleView;
class UploadProgressView;

// The screen that hosts the panel: it shows the window or display chooser and begins a
// custom-area recording.
class RecordingOptionsViewDelegate {
public:
    virtual ~RecordingOptionsViewDelegate() = default;
    virtual void showWindowSelection() = 0;
    virtual void showDisplaySelection() = 0;
};

// What the panel reaches outside itself. `RecordingOptionsServices::standard()` fills it with the
// application's recording manager, upload manager, window manager and previews; tests give fakes.
struct RecordingOptionsServices {
    // What the panel needs to know of the recording its status belongs to.
    struct CurrentRecording {
        std::uint64_t key = 0;                // tells the recording from every other one (`recordingKey`)
        std::optional<std::string> localCopy; // the joined copy, once made
        std::int64_t assetID = 0;             // the back end's id of its video (0: none)
        std::string place;                    // where it is on disk (joined copy, else its folder)
        platform::ObjectID configuration = 0; // its stored row
    };

    std::function<bool()> isUploading;
    std::function<bool()> hasMultipleScreens;
    std::function<void()> startRecording;
    std::function<bool()> hasRecorder;
    std::function<bool()> isRecordingInProgress;
    std::function<std::optional<CurrentRecording>()> currentRecording;
    // Gives the current upload up and keeps the recording's files.
    std::function<void()> cancelUploadKeepingFiles;
    // The folder of the local copies ("Orbel Video" in the Movies folder).
    std::function<void()> openRecordingsFolder;
    std::function<void(const std::string& localCopy, std::int64_t assetID)> showPreview;
    std::function<void(std::int64_t assetID)> openWebPage;
    // When the join of the recording into its local copy still runs: `done` gets the
    // copy once the join has ended (none when it failed), on the main thread; true. False (and
    // no call) when no join of it runs.
    std::function<bool(const CurrentRecording& recording,
                       std::function<void(std::optional<std::string> localCopy)> done)>
        awaitLocalCopy;
    // How long the end of processing waits for that join before the web page opens instead.
    std::chrono::milliseconds localCopyWaitLimit = std::chrono::minutes(2);
    std::function<bool()> isMainWindowVisible;
    std::function<void()> hideMainWindow;
    // Puts the main window back to its size under the tray icon.
    std::function<void()> resizeMainWindow;
    std::function<int(platform::Alert&)> runAlert;
    std::function<void(bool on)> setMicrophonePreview;
    std::function<void()> stopCameraPreview;
    // Whether a camera is connected; none: the panel takes one to be there.
    std::function<bool()> hasCamera;
    // Calls `changed` (on the main thread) when a camera may have come or gone, for as long as
    // the answer is kept.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watchCameras;
    // Connects a camera preview to the shared camera session and starts it.
    std::function<void(CameraPreviewView*)> attachCameraPreview;
    std::function<void(std::string_view event)> track;
    // The microphone's levels (0...1), delivered on the main queue.
    std::shared_ptr<Bindables<float>> levels;

    static RecordingOptionsServices standard();
    // What tells one recording from another: its folder (a new one for each recording) with its
    // stored row, whose id the store gives again once the row of a finished recording is gone.
    static std::uint64_t recordingKey(const platform::RecordConfiguration& configuration);
    // The preview's address of a joined copy: the store keeps a path, the preview a file address
    // (a path becomes "file://..." with its spaces, "#" and "?" encoded; an address stays as it is).
    static std::string previewAddress(const std::string& localCopy);
    // The web page of a finished video without a local copy, opened signed in and marked as
    // opened at the end of a recording ("tcv"); none without a user to sign in with.
    static std::optional<std::string> webPageAddress(std::int64_t assetID, const std::optional<User>& user);
};

// The panel from which the user records: the upload strip (closed while no upload shows), the
// three source tiles, the screen-mode drop-down, the connection-speed line, the start button and
// the settings button. It edits the recording preferences, decides what start means, and
// reflects the recording's life: start disabled while recording, the upload's progress and
// errors, and the preview (or web page) once processing has finished.
class RecordingOptionsView final : public platform::View {
    Q_OBJECT
public:
    explicit RecordingOptionsView(RecordingOptionsServices services = RecordingOptionsServices::standard(),
                                  QWidget* parent = nullptr);
    ~RecordingOptionsView() override;
    void setupView() override;

    RecordingOptionsViewDelegate* delegate = nullptr;
    bool isUserInteractionEnabled = true;

    // --- Parts
    UploadProgressView* uploadProgressView() const { return uploadProgressView_; }
    RecordingOptionToggleView* screenRecordingToggleView() const { return screenTile_; }
    RecordingOptionToggleView* webcamToggleView() const { return webcamTile_; }
    static constexpr const char* noCameraToolTip = "No camera is connected";
    RecordingOptionToggleView* micToggleView() const { return micTile_; }
    DropDownView* screenRecordingDropDownView() const { return dropDown_; }
    DropDownListView* screenRecordingDropDownListView();
    QWidget* internetSpeedIndication() const { return speedIndication_; }
    QLabel* internetSpeedLabel() const { return speedLabel_; }
    // The note about a desktop without a compositor (hidden when there is nothing to say).
    QLabel* compositorNoticeLabel() const { return compositorNotice_; }
    // Shows or hides that note as the desktop is now; its link dismisses it for good.
    void updateCompositorNotice();
    ImageButton* startRecordingButton() const { return startButton_; }
    ImageButton* advancedSettingsButton() const { return settingsButton_; }
    CameraPreviewView* cameraPreviewView();
    AudioVisualisationView* audioVisualisationView() const { return levelBar_; }
    double uploadProgressViewHeight() const { return progressHeight_; }
    ScreenRecordingMode currentRecordingMode = ScreenRecordingMode::fullScreen;
    InternetSpeed internetSpeed() const { return speed_; }

    // --- The template flow's values (set only while its recording belongs to a template flow)
    std::shared_ptr<Bindable<std::monostate>> videoUploadDidBeginBindable = Bindable<std::monostate>::create();
    std::shared_ptr<Bindable<double>> videoUploadProgressBindable = Bindable<double>::create();
    std::shared_ptr<Bindable<OVError>> videoUploadErrorBindable = Bindable<OVError>::create();
    std::shared_ptr<Bindable<AWSVideoProcessingStatus>> videoProcessingBindable =
        Bindable<AWSVideoProcessingStatus>::create();
    std::shared_ptr<Bindable<std::pair<std::int64_t, std::optional<std::string>>>> videoProcessCompleteBindable =
        Bindable<std::pair<std::int64_t, std::optional<std::string>>>::create();
    std::shared_ptr<Bindable<std::monostate>> videoProcessErrorBindable = Bindable<std::monostate>::create();

    // --- Operations of the hosting screen
    // Back to 420 x 520 under the tray icon, the upload strip closed.
    void resizeWindow();
    void updateInternetSpeed(InternetSpeed speed);
    // Any thread.
    void showMeasuredSpeed(double megabitsPerSecond);
    // Whether this panel owns the newest recording (it acts on its notifications).
    bool ownsRecording() const;
    // The panel comes into view: the camera tile shows the camera when the camera is on and the
    // preview wanted, and the window takes the panel's size unless a recording is kept.
    void comesIntoView();
    // The panel leaves the view: the camera is let go unless a recording runs.
    void leavesView();
    // Starts the camera tile's preview when the camera is on and "Show webcam preview" is set.
    void startCameraPreviewIfWanted();

    // --- Actions
    Q_INVOKABLE void toggleScreenRecording(ov::BaseNSControl* sender);
    Q_INVOKABLE void toggleWebcamRecording(ov::BaseNSControl* sender);
    Q_INVOKABLE void toggleMic(ov::BaseNSControl* sender);
    Q_INVOKABLE void screenRecordingDropDownClicked(ov::BaseNSControl* sender);
    void startRecordingButtonClicked();
    void advancedSettingsButtonClicked();
    void selectScreenRecordingMode(const DropDownListItem& item);
    // The alert shown when start is pressed while an upload runs; answers the button chosen.
    int showUploadInProgressAlert();
    // The informative text of "We are still uploading and processing your video.": wait or
    // cancel, where the recording is on disk (`place`) and the web application's address.
    static QString uploadInProgressText(const std::string& place);
    // Where the recording whose upload runs is on disk ("" without one).
    std::string currentRecordingPlace();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void styleButtons();
    void applyStoredSources();
    // Offers the camera tile only while a camera is connected: without one the tile shows off
    // and is disabled, and its tooltip says why; the stored choice is kept for when one returns.
    void updateCameraAvailability();
    // The camera as the tiles and the start button count it: stored on and connected.
    bool cameraOn() const;
    void updateStartButton();
    void showStoredMode();
    void showSecondaryButton(ScreenRecordingMode mode);
    void storeMode(ScreenRecordingMode mode);
    void dropDownButtonTapped();
    // The notice's "dismiss" link: the notice stays away from now on.
    void dismissCompositorNotice();
    void applyCameraPreviewSetting();
    void openUploadProgressView();
    void collapseUploadProgressView();
    void layoutParts();
    void registerObservers();
    void observe(const std::string& name, platform::ObserverQueue queue,
                 std::function<void(RecordingOptionsView&, const platform::Notification&)> handler);
    // The upload manager's current recording; once its upload has ended (the success of its
    // processing ends it before the status reaches the panel), the last one seen.
    std::optional<RecordingOptionsServices::CurrentRecording> currentRecording();
    bool fromVideoFlow() const;
    bool multipleScreens() const;
    void track(std::string_view event) const;

    // Notification handlers.
    void recordingDidBegin();
    void recordingDidEnd();
    void handleUploadProgress(double fraction);
    void handleProcessingStatus(const AWSVideoProcessingStatus& status);
    void showUploadFailure(const OVError& error);
    void uploadCancelled();
    // Processing has finished before the recording's local copy was joined: waits (within
    // `localCopyWaitLimit`, the strip saying so) for the join, then opens what there is. False
    // when no join runs.
    bool waitForLocalCopy(const RecordingOptionsServices::CurrentRecording& recording);
    // The end of processing: the panel back to its size, the preview of the local copy, else
    // the video's web page.
    void openFinishedRecording(const std::optional<std::string>& localCopy, std::int64_t assetID);

    RecordingOptionsServices services_;
    const std::uint64_t panelID_;
    UploadProgressView* uploadProgressView_ = nullptr;
    RecordingOptionToggleView* screenTile_ = nullptr;
    RecordingOptionToggleView* webcamTile_ = nullptr;
    RecordingOptionToggleView* micTile_ = nullptr;
    DropDownView* dropDown_ = nullptr;
    DropDownListView* dropDownList_ = nullptr;
    QWidget* speedIndication_ = nullptr;
    QLabel* speedLabel_ = nullptr;
    QLabel* compositorNotice_ = nullptr;
    bool compositorNoticeWanted_ = false; // there is a note to show (it shows where it fits)
    ImageButton* startButton_ = nullptr;
    ImageButton* settingsButton_ = nullptr;
    QPointer<CameraPreviewView> cameraPreviewView_;
    AudioVisualisationView* levelBar_ = nullptr;
    double progressHeight_ = 0;
    double progressTop_ = 0;
    bool recording_ = false;
    bool cameraAvailable_ = true;
    std::optional<RecordingOptionsServices::CurrentRecording> lastRecording_;
    std::uint64_t localCopyWait_ = 0; // the wait for a join that counts (a later one replaces it)
    InternetSpeed speed_ = InternetSpeed::unmeasured;
    std::vector<platform::ObserverToken> observers_;
    std::shared_ptr<void> cameraWatch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace ov
