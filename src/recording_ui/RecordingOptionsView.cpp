/*
 * Builds the recording options panel and runs it, from source choice to the finished video. Clicks
 * change the stored preferences first and the controls after them, and the start button passes
 * through the model's decision before a recorder or chooser is asked. Notifications then drive the
 * rest: begin settles which panel owns the recording, and upload and processing messages move the
 * progress strip or, for a template flow, go to observable values. The last step opens the local
 * preview or the web page, if need be after a wait for the joined copy. Widgets are used on the
 * main thread, to which observe() hands notifications over.
 */
#include "recording_ui/RecordingOptionsView.h"

#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"
#include "backend/SharableLinkBuilder.h"
#include "capture/CameraPreviewView.h"
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "foundation/controls/BaseView.h"
#include "foundation/controls/NSLabel.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/ImageAssets.h"
#include "platform/ui/WindowStacking.h"
#include "recording_ui/AudioVisualisationView.h"
#include "recording_ui/RecordingOptionToggleView.h"
#include "upload/UploadProgressView.h"

#include <QMouseEvent>
#include <QTimer>

namespace ov {

using platform::Notification;
using platform::ObserverQueue;

namespace {
// At the initial width of 420 the three tiles and two gaps take 3 * 112 + 2 * 18 = 372, exactly
// the content width of 420 - 2 * 24, so the tiles line up with the drop-down below them.
constexpr int margin = 24;
constexpr int tileWidth = 112;
constexpr int tileHeight = 119; // the drawn tile and the check box's lower half
constexpr int tileSpacing = 18;
constexpr int dropDownHeight = 44;
constexpr int buttonHeight = 48;
constexpr double progressTopOpen = 7.5;

// Gives the live record, so an assignment counts at once for every reader in the process;
// saveRecordingPreferences() must follow for it to be stored.
RecordingPreferences& recordingPreferences() { return PreferenceManager::shared().recordingPreferences; }
const AdvancedPreferences& advancedPreferences() { return PreferenceManager::shared().advancedPreferences; }
void saveRecordingPreferences() { PreferenceManager::shared().saveRecordingPreferences(recordingPreferences()); }
} // namespace

// Only the services and the panel's id are set here. The child views come from setupView, and
// until then layoutParts returns at once.
RecordingOptionsView::RecordingOptionsView(RecordingOptionsServices services, QWidget* parent)
    : platform::View(parent), services_(std::move(services)), panelID_(RecordingOwnership::shared().makePanelID()) {
    setObjectName(QStringLiteral("RecordingOptionsView"));
}

RecordingOptionsView::~RecordingOptionsView() {
    *alive_ = false;
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    // The list is made without a parent, so no Qt parent deletes it.
    if (dropDownList_) delete dropDownList_;
    // A preview view placed in a widget is deleted by that parent; one that was made but never
    // placed still belongs to the panel.
    if (cameraPreviewView_ && !cameraPreviewView_->parent()) delete cameraPreviewView_.data();
}

// The order matters: updateInternetSpeed already runs layoutParts, which uses the strip, the
// tiles, the drop-down, the speed parts and both buttons, so all of these must exist before step
// 5. Only the compositor note may come later, as layoutParts checks for it.
void RecordingOptionsView::setupView() {
    platform::View::setupView();
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    uploadProgressView_ = platform::makeView<UploadProgressView>(this);
    uploadProgressView_->hooks.runAlert = services_.runAlert;
    uploadProgressView_->hooks.cancelUpload = services_.cancelUploadKeepingFiles;
    uploadProgressView_->hooks.openFolder = services_.openRecordingsFolder;
    // Asked when the strip needs it, not stored now, because the place changes once the joined
    // copy exists.
    uploadProgressView_->hooks.recordingPlace = [this] {
        const auto current = currentRecording();
        return current ? current->place : std::string();
    };

    const auto makeTile = [this](const QString& caption, const char* picture, const char* action) {
        auto* tile = platform::makeView<RecordingOptionToggleView>(this);
        tile->setText(caption);
        tile->setImage(platform::namedImage(picture));
        // The action is a method's name given as text, so renaming one of the toggle methods means
        // changing the text in the makeTile calls too.
        tile->addTarget(action, this);
        return tile;
    };
    // 1. The tiles' actions.
    screenTile_ = makeTile(QStringLiteral("Screen"), "camera_option", "toggleScreenRecording");
    webcamTile_ = makeTile(QStringLiteral("Camera"), "webcam_on", "toggleWebcamRecording");
    dropDown_ = platform::makeView<DropDownView>(this);
    dropDown_->awakeFromNib();
    dropDown_->setIsDropDown(true);
    dropDown_->addTarget("screenRecordingDropDownClicked", this);
    speedIndication_ = platform::makeView<BaseView>(this);
    speedIndication_->setObjectName(QStringLiteral("internetSpeedIndication"));
    speedLabel_ = platform::makeView<NSLabel>(this);
    startButton_ = platform::makeView<ImageButton>(this);
    settingsButton_ = platform::makeView<ImageButton>(this);
    // 2. The buttons.
    styleButtons();
    // 3. The camera preview inside the camera tile.
    if (advancedPreferences().showWebcamPreview) webcamTile_->setCustomView(cameraPreviewView());
    // 4. The microphone tile and its level bar.
    micTile_ = makeTile(QStringLiteral("Microphone"), "mic_option", "toggleMic");
    // Owned by the panel until the tile shows it (a panel whose microphone is off never does).
    levelBar_ = platform::makeView<AudioVisualisationView>(this);
    levelBar_->hide();
    micTile_->setCustomView(levelBar_);
    // 5. The speed line.
    updateInternetSpeed(InternetSpeed::unmeasured);
    // 6. Full screen by default.
    if (advancedPreferences().makeFullScreenDefaultRecording) {
        // With this setting the stored mode is overwritten each time a panel is set up, so a
        // window or area chosen earlier does not survive.
        recordingPreferences().screenRecordingMode = ScreenRecordingMode::fullScreen;
        saveRecordingPreferences();
    }
    currentRecordingMode = recordingPreferences().screenRecordingMode;
    // 7. The stored mode in the drop-down.
    dropDown_->isUpperCased = true;
    QFont dropDownFont = font();
    dropDownFont.setPixelSize(12);
    dropDownFont.setWeight(QFont::Medium);
    dropDown_->setFont(dropDownFont);
    dropDown_->setTextColor(NSColor::secondaryTextColor());
    showStoredMode();
    // 8, 12. The tiles, the drop-down and the start button from the stored sources.
    applyStoredSources();
    // 9. The microphone's level, one step per level the preview reports.
    if (services_.levels) {
        // The level source may outlive the panel. The observer therefore holds no bare pointer:
        // once the token has expired or the bar is gone, a level report does nothing.
        std::weak_ptr<bool> alive = alive_;
        QPointer<AudioVisualisationView> bar(levelBar_);
        services_.levels->observers.push_back([alive, bar](const float& level) {
            if (!alive.expired() && bar) bar->update(level);
        });
    }
    // A camera connected or removed later changes the camera tile at once.
    if (services_.watchCameras) {
        std::weak_ptr<bool> alive = alive_;
        // The returned handle keeps the watch going, so it is held as a member for the panel's
        // lifetime. The token is checked before `this` is used.
        cameraWatch_ = services_.watchCameras([this, alive] {
            if (!alive.expired()) updateCameraAvailability();
        });
    }
    // 10. The drop-down's secondary button.
    dropDown_->buttonHandler = [this] { dropDownButtonTapped(); };
    // 11, 13. The notifications.
    registerObservers();
    // Where no compositor runs, the note on what that changes (it never stops a recording).
    compositorNotice_ = platform::makeView<NSLabel>(this);
    compositorNotice_->setObjectName(QStringLiteral("compositorNotice"));
    compositorNotice_->setWordWrap(true);
    compositorNotice_->setTextFormat(Qt::RichText);
    QFont noticeFont = font();
    noticeFont.setPixelSize(11);
    compositorNotice_->setFont(noticeFont);
    setTextColor(*compositorNotice_, NSColor::secondaryTextColor());
    connect(compositorNotice_, &QLabel::linkActivated, this, &RecordingOptionsView::dismissCompositorNotice);
    // The callback covers a compositor that starts or stops later; the direct call after it sets
    // the state for now.
    platform::onCompositorChanged(this, [this](bool) { updateCompositorNotice(); });
    updateCompositorNotice();
    resize(420, 509);
    layoutParts();
}

void RecordingOptionsView::dismissCompositorNotice() {
    platform::UserDefaults::standard().set(RecordingOptionsModel::compositorNoticeDismissedKey, true);
    updateCompositorNotice();
}

void RecordingOptionsView::updateCompositorNotice() {
    // A default that was never written reads as "not dismissed".
    const bool dismissed = platform::UserDefaults::standard()
                               .boolValue(RecordingOptionsModel::compositorNoticeDismissedKey)
                               .value_or(false);
    const auto notice = RecordingOptionsModel::compositorNotice(platform::hasCompositor(), dismissed);
    compositorNotice_->setText(notice.value_or(QString()));
    // Being wanted and being visible are kept apart: this flag says there is a note to show, and
    // layoutParts decides whether there is room for it.
    compositorNoticeWanted_ = notice.has_value();
    layoutParts();
}

void RecordingOptionsView::styleButtons() {
    startButton_->setIsUpperCased(false);
    startButton_->setText(QStringLiteral("Start Recording"));
    startButton_->setTextColor(Qt::white);
    QFont startFont = font();
    startFont.setPixelSize(16);
    startButton_->setTitleFont(startFont);
    startButton_->setImage(platform::namedImage("Frame"));
    startButton_->setBackgroundColor(NSColor::fromRGB(235, 96, 45));
    startButton_->setCornerRadius(12);
    startButton_->delaysMouseEvents = false;
    connect(startButton_, &ImageButton::clicked, this, &RecordingOptionsView::startRecordingButtonClicked);

    QFont settingsFont = font();
    settingsFont.setPixelSize(14);
    settingsButton_->setTitleFont(settingsFont);
    settingsButton_->setBackgroundColor(Qt::white);
    settingsButton_->setImage(platform::namedImage("more_options"));
    settingsButton_->imageView()->setImageScaling(platform::ImageScaling::proportionallyUpOrDown);
    settingsButton_->setCornerRadius(12);
    auto& layer = settingsButton_->ensureLayer();
    layer.borderWidth = 1;
    layer.borderColor = NSColor::textfieldBorderColor();
    connect(settingsButton_, &ImageButton::clicked, this, &RecordingOptionsView::advancedSettingsButtonClicked);
}

// Made on first use and then reused, so a second click on the drop-down finds the same list and
// can tell that it is open.
DropDownListView* RecordingOptionsView::screenRecordingDropDownListView() {
    if (!dropDownList_) dropDownList_ = new DropDownListView();
    return dropDownList_;
}

// The tile and the camera session must work on the same view, so every caller gets it from here,
// and the first call makes it.
CameraPreviewView* RecordingOptionsView::cameraPreviewView() {
    if (!cameraPreviewView_) cameraPreviewView_ = new CameraPreviewView();
    return cameraPreviewView_;
}

// Remembers the last answer, so that a late status still finds the asset id and the local copy
// when the service no longer reports a recording. The result is empty only until a first recording
// has been seen. Some callers use it just to refresh that memory.
std::optional<RecordingOptionsServices::CurrentRecording> RecordingOptionsView::currentRecording() {
    if (auto current = services_.currentRecording ? services_.currentRecording() : std::nullopt) {
        lastRecording_ = current;
    }
    return lastRecording_;
}

// Read from the preferences at each call, not kept with the recording, so the flag must stay
// unchanged from begin to the last status for all messages to take the same route.
bool RecordingOptionsView::fromVideoFlow() const { return recordingPreferences().isFromVideoFlow; }

bool RecordingOptionsView::multipleScreens() const {
    return services_.hasMultipleScreens && services_.hasMultipleScreens();
}

void RecordingOptionsView::track(std::string_view event) const {
    if (services_.track) services_.track(event);
}

bool RecordingOptionsView::ownsRecording() const { return RecordingOwnership::shared().owns(panelID_); }

// --- Sources

void RecordingOptionsView::applyStoredSources() {
    // Must come first: cameraOn() depends on the availability found here, and both the camera tile
    // and the start button depend on cameraOn().
    updateCameraAvailability();
    const auto& stored = recordingPreferences();
    screenTile_->setIsSelected(stored.isScreenRecordingEnabled);
    webcamTile_->setIsSelected(cameraOn());
    micTile_->setIsSelected(stored.micEnabled);
    dropDown_->setIsEnabled(stored.isScreenRecordingEnabled);
    updateStartButton();
}

// The choice that counts for the panel. With the camera stored as on but none connected it is
// false, while the stored value stays true.
bool RecordingOptionsView::cameraOn() const { return recordingPreferences().isCamEnabled && cameraAvailable_; }

void RecordingOptionsView::updateCameraAvailability() {
    // While no camera is connected the tile shows off and cannot be chosen; the user's stored
    // choice stays as it is and shows again when a camera comes back.
    cameraAvailable_ = !services_.hasCamera || services_.hasCamera();
    webcamTile_->setIsEnabled(cameraAvailable_);
    webcamTile_->setToolTip(cameraAvailable_ ? QString() : QString::fromLatin1(noCameraToolTip));
    webcamTile_->setIsSelected(cameraOn());
    // Losing the camera can take away the last source: with screen and microphone off, canStart
    // receives three times false and the button goes off.
    updateStartButton();
}

void RecordingOptionsView::updateStartButton() {
    const auto& stored = recordingPreferences();
    startButton_->setIsEnabled(
        RecordingOptionsModel::canStart(stored.isScreenRecordingEnabled, cameraOn(), stored.micEnabled));
}

void RecordingOptionsView::toggleScreenRecording(BaseNSControl* sender) {
    // The tile has already changed its selection when the action runs, so its state is the new
    // choice. A call without a sender reads the tile itself.
    const bool on = sender ? sender->isSelected() : screenTile_->isSelected();
    recordingPreferences().isScreenRecordingEnabled = on;
    saveRecordingPreferences();
    track(on ? "macOS_ScreenRecoding_Enabled" : "macOS_ScreenRecording_Disabled");
    // The mode matters only for a screen recording, so the drop-down follows the tile.
    dropDown_->setIsEnabled(on);
    updateStartButton();
}

void RecordingOptionsView::toggleWebcamRecording(BaseNSControl* sender) {
    const bool on = sender ? sender->isSelected() : webcamTile_->isSelected();
    recordingPreferences().isCamEnabled = on;
    saveRecordingPreferences();
    updateStartButton();
    track(on ? "macOS_WebCam_Recording_Enabled" : "macOS_WebCam_Recording_Disabled");
    // The session is attached only if the camera was switched on and the preview is wanted. In
    // both other cases it is stopped, so the camera does not keep running for a view nobody sees.
    if (on && advancedPreferences().showWebcamPreview) {
        if (services_.attachCameraPreview) services_.attachCameraPreview(cameraPreviewView());
    } else if (services_.stopCameraPreview) {
        services_.stopCameraPreview();
    }
}

void RecordingOptionsView::toggleMic(BaseNSControl* sender) {
    const bool on = sender ? sender->isSelected() : micTile_->isSelected();
    // The level preview follows the tile, so the bar gets levels only while the microphone is a
    // chosen source.
    if (services_.setMicrophonePreview) services_.setMicrophonePreview(on);
    track(on ? "macOS_MicRecording_Enabled" : "macOS_MicRecording_Disabled");
    recordingPreferences().micEnabled = on;
    saveRecordingPreferences();
    updateStartButton();
}

// Callable at any time: it does nothing without a connected and chosen camera or with the preview
// setting off. The screen calls it after each recording, and comesIntoView on each showing.
void RecordingOptionsView::startCameraPreviewIfWanted() {
    if (!cameraOn() || !advancedPreferences().showWebcamPreview) return;
    // The tile shows the preview in place of its picture.
    if (webcamTile_->customView() != cameraPreviewView()) applyCameraPreviewSetting();
    // Attached even if the tile already holds the view, because leavesView may have stopped the
    // session since.
    if (services_.attachCameraPreview) services_.attachCameraPreview(cameraPreviewView());
}

void RecordingOptionsView::comesIntoView() {
    startCameraPreviewIfWanted();
    // While a recorder exists the strip may be in use for its upload, so only without one is it
    // collapsed and the window fitted again.
    if (!services_.hasRecorder || !services_.hasRecorder()) resizeWindow();
}

void RecordingOptionsView::leavesView() {
    // During a recording the camera session must go on although the panel is hidden.
    if (services_.isRecordingInProgress && services_.isRecordingInProgress()) return;
    if (services_.stopCameraPreview) services_.stopCameraPreview();
}

// Changes only what the tile holds. Attaching the camera session is left to
// startCameraPreviewIfWanted and toggleWebcamRecording.
void RecordingOptionsView::applyCameraPreviewSetting() {
    if (advancedPreferences().showWebcamPreview) {
        webcamTile_->setCustomView(cameraPreviewView());
    } else {
        webcamTile_->removeCameraPreview();
        webcamTile_->setCustomView(nullptr);
    }
    webcamTile_->setIsSelected(cameraOn());
}

// --- Screen mode

void RecordingOptionsView::showSecondaryButton(ScreenRecordingMode mode) {
    // A mode without a button text hides the button left by the mode before; there may be none
    // yet, hence the check. Going from window to full screen with one display is such a case.
    if (const auto text = RecordingOptionsModel::secondaryButtonText(mode, multipleScreens())) {
        dropDown_->showAdditionalButton(*text);
    } else if (dropDown_->button()) {
        dropDown_->button()->hide();
    }
}

void RecordingOptionsView::showStoredMode() {
    // The item names live in the model, so the text is taken from the item marked as selected and
    // cannot differ from the one in the opened list.
    for (const auto& item : RecordingOptionsModel::screenModeItems(multipleScreens(), currentRecordingMode)) {
        if (item.isSelected) dropDown_->setText(item.name);
    }
    showSecondaryButton(currentRecordingMode);
}

// The one place where a choice by the user changes the mode. It keeps the member, which the
// secondary button reads, equal to the preference, which the list reads.
void RecordingOptionsView::storeMode(ScreenRecordingMode mode) {
    currentRecordingMode = mode;
    recordingPreferences().screenRecordingMode = mode;
    saveRecordingPreferences();
}

void RecordingOptionsView::screenRecordingDropDownClicked(BaseNSControl*) {
    track("macOS_ScreenRecoding_DropDown_Clicked");
    auto* list = screenRecordingDropDownListView();
    // A click while the list is open only closes it; the new handlers below are for an opening.
    if (list->isOpen()) {
        list->hide(); // closing runs the dismiss handler
        return;
    }
    // Keeps the border in its selected look while the list is open. The dismiss handler gives this
    // back, so it must be set before the list is presented.
    dropDown_->canRemoveFocus = false;
    dropDown_->animateSelectedBorder();
    QPointer<RecordingOptionsView> self(this);
    list->dismissHandler = [self] {
        if (!self) return;
        self->dropDown_->canRemoveFocus = true;
        self->dropDown_->animateUnselectedBorder();
    };
    list->didSelectedObject = [self](const DropDownListItem& item) {
        if (self) self->selectScreenRecordingMode(item);
    };
    // The items are made for each opening, so a display attached or removed in between is taken
    // into account.
    list->present(
        dropDown_, true,
        RecordingOptionsModel::screenModeItems(multipleScreens(), recordingPreferences().screenRecordingMode));
}

void RecordingOptionsView::selectScreenRecordingMode(const DropDownListItem& item) {
    dropDown_->setText(item.name);
    // The pointer form of any_cast gives null for a payload of another type instead of throwing;
    // nothing is stored then.
    const auto* mode = std::any_cast<ScreenRecordingMode>(&item.associatedObject);
    if (!mode) return;
    showSecondaryButton(*mode);
    // Stored before the delegate is called, because the recording manager starts from the stored
    // preferences and would otherwise use the mode chosen before.
    storeMode(*mode);
    switch (*mode) {
    case ScreenRecordingMode::fullScreen:
        track("macOS_FullScreen_ScreenRecordingOption");
        break;
    case ScreenRecordingMode::window:
        track("macOS_Window_ScreenRecordingOption");
        // Choosing a window or an area leads straight to the chooser. A panel without a delegate
        // only stores the mode.
        if (delegate) delegate->showWindowSelection();
        break;
    case ScreenRecordingMode::customSize:
        track("macOS_CustomSize_ScreenRecordingOption");
        if (delegate) delegate->showDisplaySelection();
        break;
    }
}

void RecordingOptionsView::dropDownButtonTapped() {
    switch (currentRecordingMode) {
    case ScreenRecordingMode::fullScreen:
        if (!delegate) return;
        // With several displays the user must pick one first, and a recording begun through that
        // chooser goes to the first candidate panel. The direct start below claims the recording
        // for this panel beforehand.
        if (recordingPreferences().isScreenRecordingEnabled && multipleScreens()) {
            delegate->showWindowSelection();
        } else if (services_.startRecording) {
            RecordingOwnership::shared().startPressed(panelID_);
            services_.startRecording();
        }
        break;
    case ScreenRecordingMode::window:
        if (delegate) delegate->showWindowSelection();
        break;
    case ScreenRecordingMode::customSize:
        if (delegate) delegate->showDisplaySelection();
        break;
    }
}

// --- Start

void RecordingOptionsView::startRecordingButtonClicked() {
    const bool uploading = services_.isUploading && services_.isUploading();
    // Missing services count as "no upload" and "one display". The model answers `nothing` without
    // a delegate, so the chooser branch below may use the delegate unchecked.
    const auto action = RecordingOptionsModel::startAction(
        uploading, delegate != nullptr, recordingPreferences().isScreenRecordingEnabled, multipleScreens());
    if (action == RecordingOptionsModel::StartAction::uploadInProgressAlert) {
        showUploadInProgressAlert();
        return;
    }
    // Counted after the alert branch, so a press refused because of a running upload is not
    // tracked as a start.
    track("macOS_Start_Recording");
    switch (action) {
    case RecordingOptionsModel::StartAction::showChooser:
        RecordingOwnership::shared().startPressed(panelID_);
        delegate->showWindowSelection();
        break;
    case RecordingOptionsModel::StartAction::startRecording:
        // The claim must come before the call: the recording may begin while the call runs, and
        // recordingDidBegin then already asks for the owner.
        RecordingOwnership::shared().startPressed(panelID_);
        if (services_.startRecording) services_.startRecording();
        break;
    default:
        break;
    }
}

// Both values go into one arg() call, which replaces them in a single pass. With two chained calls
// a folder name containing "%2" would be taken for the second placeholder.
QString RecordingOptionsView::uploadInProgressText(const std::string& place) {
    return QStringLiteral(
               "Please wait till it completes or cancel uploading to begin a new recording. \n\nIf you are "
               "still facing issues in uploading the video, you can find the recording at %1. \nYou can "
               "upload the video through our web application - %2")
        .arg(QString::fromStdString(place), QString::fromStdString(ProductURLBuilder::webAppBase()));
}

std::string RecordingOptionsView::currentRecordingPlace() {
    const auto current = currentRecording();
    return current ? current->place : std::string();
}

int RecordingOptionsView::showUploadInProgressAlert() {
    platform::Alert alert;
    alert.style = platform::Alert::Style::critical;
    alert.messageText = QStringLiteral("We are still uploading and processing your video.");
    alert.informativeText = uploadInProgressText(currentRecordingPlace());
    // The order of the buttons gives the answers their meaning: "Wait" is the first and changes
    // nothing, "Cancel Upload" is the second and "Open Folder" the third. Moving a button means
    // changing the checks below.
    alert.addButton(QStringLiteral("Wait"));
    alert.addButton(QStringLiteral("Cancel Upload"));
    alert.addButton(QStringLiteral("Open Folder"));
    // A given runAlert service answers in place of the modal dialog and must return the same
    // button codes.
    const int answer = services_.runAlert ? services_.runAlert(alert) : alert.runModal(window());
    if (answer == platform::Alert::secondButtonReturn || answer == platform::Alert::thirdButtonReturn) {
        // Both give the upload up and keep the recording's folder and joined copy; "Open Folder"
        // then shows the joined copies, so the next start records instead of asking again.
        if (services_.cancelUploadKeepingFiles) services_.cancelUploadKeepingFiles();
        // Told to all panels, not handled here directly, since the upload may belong to another
        // panel; the owner then collapses its strip or informs the template flow.
        platform::NotificationCenter::defaultCenter().post(NotificationName::uploadCancelled);
        if (answer == platform::Alert::thirdButtonReturn && services_.openRecordingsFolder) {
            services_.openRecordingsFolder();
        }
    }
    return answer;
}

void RecordingOptionsView::advancedSettingsButtonClicked() {
    track("macOS_AdvancedSettingsOption_Clicked");
    settingsButton_->fadeOutAlphaLayer();
    // The panel does not open the settings itself; whoever observes this notification does.
    platform::NotificationCenter::defaultCenter().post(NotificationName::advancedSettingsView);
}

// --- Speed

void RecordingOptionsView::updateInternetSpeed(InternetSpeed speed) {
    speed_ = speed;
    const auto line = RecordingOptionsModel::speedLine(speed);
    static_cast<BaseView*>(speedIndication_)->setBackgroundColor(line.color);
    QFont lineFont = font();
    lineFont.setPixelSize(10);
    speedLabel_->setFont(lineFont);
    speedLabel_->setTextFormat(Qt::RichText);
    // The label shows rich text, so the description is escaped, lest a character such as "<" be
    // read as markup.
    QString text = QStringLiteral("<span style=\"color:%1\">%2</span>")
                       .arg(NSColor::secondaryTextColor().name(), line.description.toHtmlEscaped());
    if (!line.rank.isEmpty()) {
        text += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(line.color.name(), line.rank);
    }
    // Without a description the label is emptied and the dot hidden; an empty span alone would
    // still leave text in the label.
    speedLabel_->setText(line.description.isEmpty() ? QString() : text);
    speedIndication_->setVisible(!line.description.isEmpty());
    layoutParts();
}

void RecordingOptionsView::showMeasuredSpeed(double megabitsPerSecond) {
    QPointer<RecordingOptionsView> self(this);
    platform::MainQueue::async([self, megabitsPerSecond] {
        if (self) self->updateInternetSpeed(RecordingOptionsModel::rankOfMeasuredSpeed(megabitsPerSecond));
    });
}

// --- Window and upload strip

void RecordingOptionsView::resizeWindow() {
    // A panel that is its own window has no main window around it to fit. The strip is collapsed
    // in either case, so callers use this as the way back to the resting state.
    if (window() != this && services_.resizeMainWindow) services_.resizeMainWindow();
    collapseUploadProgressView();
}

void RecordingOptionsView::openUploadProgressView() {
    // The height doubles as the open flag: callers compare it with 0 before opening, so collapsing
    // must set it to exactly 0.
    progressHeight_ = UploadProgressView::expandedHeight;
    progressTop_ = progressTopOpen;
    layoutParts();
}

void RecordingOptionsView::collapseUploadProgressView() {
    progressHeight_ = 0;
    progressTop_ = 0;
    layoutParts();
}

// --- Notifications

void RecordingOptionsView::observe(const std::string& name, ObserverQueue queue,
                                   std::function<void(RecordingOptionsView&, const Notification&)> handler) {
    // The observers hold a guarded pointer, and the handler receives the panel only after that
    // pointer was checked.
    QPointer<RecordingOptionsView> self(this);
    observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        name, queue, [self, handler](const Notification& notification) {
            // Posted on the main thread as a rule; a post from elsewhere is handed over.
            if (platform::MainQueue::isMainThread()) {
                if (self) handler(*self, notification);
                return;
            }
            // The check is repeated inside the posted work, because the panel may be deleted
            // between the post and its turn. The notification is captured by value, as the
            // caller's reference may have ended by then.
            platform::MainQueue::async([self, handler, notification] {
                if (self) handler(*self, notification);
            });
        }));
}

void RecordingOptionsView::registerObservers() {
    observe(NotificationName::showWindowSelectionView.text(), ObserverQueue::posting, [](auto& panel, const auto&) {
        if (!panel.delegate) return;
        // The surrounding window is brought forward only if the panel sits in one and it is
        // visible, so the chooser request does not bring back a hidden window.
        if (QWidget* w = panel.window(); w != &panel && w->isVisible()) {
            w->raise();
            w->activateWindow();
        }
        panel.delegate->showWindowSelection();
    });
    observe(NotificationName::recordingDidBegin.text(), ObserverQueue::posting,
            [](auto& panel, const auto&) { panel.recordingDidBegin(); });
    observe(NotificationName::recordingDidEnd.text(), ObserverQueue::main,
            [](auto& panel, const auto&) { panel.recordingDidEnd(); });
    observe(NotificationName::showWebcamPreview.text(), ObserverQueue::posting,
            [](auto& panel, const auto&) { panel.applyCameraPreviewSetting(); });
    observe(NotificationName::uploadProgress.text(), ObserverQueue::main, [](auto& panel, const Notification& n) {
        // A payload of another type gives null here, and the message is ignored.
        if (const auto* fraction = n.objectAs<double>()) panel.handleUploadProgress(*fraction);
    });
    observe(NotificationName::processingVideoStatus.text(), ObserverQueue::main,
            [](auto& panel, const Notification& n) {
                if (const auto* status = n.objectAs<AWSVideoProcessingStatus>()) panel.handleProcessingStatus(*status);
            });
    observe(NotificationName::uploadError.text(), ObserverQueue::main, [](auto& panel, const Notification& n) {
        if (const auto* error = n.objectAs<OVError>()) panel.showUploadFailure(*error);
    });
    observe(NotificationName::uploadCancelled.text(), ObserverQueue::posting,
            [](auto& panel, const auto&) { panel.uploadCancelled(); });
}

void RecordingOptionsView::recordingDidBegin() {
    // Remembered apart from the button, because showing the panel again sets the button from the
    // sources and must then turn it off once more.
    recording_ = true;
    startButton_->setIsEnabled(false);
    const auto current = currentRecording();
    // The shown panel is the candidate for an ordinary recording, the template flow's (never
    // shown, without a delegate) for a template recording.
    const bool candidate = fromVideoFlow() ? delegate == nullptr : delegate != nullptr;
    // Key 0 stands for a recording the service cannot describe; the panels still pass the same key
    // for one post, which the ownership rule needs. The first answer fixes the owner that the
    // later handlers ask for.
    const bool owns = RecordingOwnership::shared().recordingDidBegin(current ? current->key : 0, panelID_, candidate);
    if (owns && fromVideoFlow()) videoUploadDidBeginBindable->setValue(std::monostate{});
}

void RecordingOptionsView::recordingDidEnd() {
    recording_ = false;
    startButton_->setIsEnabled(true);
    // A recorder that still exists means the recording goes on to its upload, and the upload and
    // processing messages take over from here.
    if (services_.hasRecorder && services_.hasRecorder()) return;
    // Discarded: nothing will be uploaded.
    if (!ownsRecording()) return;
    if (fromVideoFlow()) {
        videoProcessErrorBindable->setValue(std::monostate{});
    } else {
        resizeWindow();
    }
}

void RecordingOptionsView::handleUploadProgress(double fraction) {
    if (!ownsRecording()) return;
    // Called for its side effect: it refreshes the remembered recording.
    currentRecording(); // the local copy may have been made since
    if (fromVideoFlow()) {
        videoUploadProgressBindable->setValue(fraction);
        return;
    }
    // New progress after a failure means that the upload runs again, so the error gives way to the
    // bar.
    if (uploadProgressView_->isErrorInfoVisible) uploadProgressView_->errorContainerView()->hide();
    uploadProgressView_->progressContainerView()->show();
    // Progress made while the recording still runs is not shown.
    if (services_.isRecordingInProgress && services_.isRecordingInProgress()) return;
    if (progressHeight_ == 0) openUploadProgressView();
    // The notification carries a fraction and the strip takes a percentage: 0.42 is shown as 42.
    uploadProgressView_->updateProgress(std::nullopt, true, fraction * 100);
    if (fraction >= 1) platform::log(platform::LogLevel::info, "options panel", "the upload reached 100%");
}

void RecordingOptionsView::handleProcessingStatus(const AWSVideoProcessingStatus& status) {
    const auto current = currentRecording();
    // The model decides and this method only carries out the flags, which are independent of one
    // another. Without a known recording it is told that there is no local copy and that the asset
    // id is 0.
    const auto reaction = RecordingOptionsModel::reactionToStatus(
        status, ownsRecording(), fromVideoFlow(), current && current->localCopy, current ? current->assetID : 0);
    if (reaction.sendVideoFlowsSuccess) track("macOS_Recording_Success_VideoFlows");
    if (reaction.forwardStatus) videoProcessingBindable->setValue(status);
    if (reaction.forwardCompletion) {
        // The flow receives the asset id together with the local copy, either of which may be
        // absent: 0 and an empty optional.
        videoProcessCompleteBindable->setValue(
            std::make_pair(current ? current->assetID : 0, current ? current->localCopy : std::nullopt));
    }
    if (reaction.showProgress) {
        if (progressHeight_ == 0) openUploadProgressView();
        uploadProgressView_->updateProgress(QString::fromStdString(status.processingMessage), true,
                                            static_cast<double>(status.percentage));
    }
    if (!reaction.finishProcessing) return;
    platform::log(platform::LogLevel::info, "options panel", "processing finished");
    ++localCopyWait_; // a finish replaces any wait
    using Open = RecordingOptionsModel::StatusReaction::Open;
    // A preview can open at once, since its copy exists. In the other cases the copy may still be
    // in the making; if a wait begins, its end opens the result and nothing more happens here.
    if (reaction.open != Open::preview && current && waitForLocalCopy(*current)) return;
    // The arguments carry the decision: a copy for the preview, only the asset id for the web
    // page, neither for `nothing`. A web page for asset 42 thus arrives as no copy and 42.
    openFinishedRecording(reaction.open == Open::preview && current ? current->localCopy : std::nullopt,
                          reaction.open == Open::nothing || !current ? 0 : current->assetID);
}

bool RecordingOptionsView::waitForLocalCopy(const RecordingOptionsServices::CurrentRecording& recording) {
    if (!services_.awaitLocalCopy) return false;
    const std::int64_t assetID = recording.assetID;
    // The number marks this wait. If it is 6, the first of the join and the time limit finds 6,
    // raises the counter to 7 and opens the result; the other then finds 7 and returns. A later
    // finished status raises the counter too and so cancels the wait.
    const std::uint64_t wait = ++localCopyWait_;
    QPointer<RecordingOptionsView> self(this);
    auto finish = [self, wait, assetID](const std::optional<std::string>& localCopy) {
        if (!self || self->localCopyWait_ != wait) return;
        ++self->localCopyWait_;
        if (!localCopy) {
            platform::log(platform::LogLevel::warning, "options panel", "no local copy to preview; the web page opens");
        }
        self->openFinishedRecording(localCopy, assetID);
    };
    // Refused, so no answer will come: the counter goes back and the caller opens the result
    // directly.
    if (!services_.awaitLocalCopy(recording, finish)) {
        --localCopyWait_;
        return false;
    }
    platform::log(platform::LogLevel::info, "options panel", "waiting for the local copy before the preview");
    if (progressHeight_ == 0) openUploadProgressView();
    // Keeps the strip open at 100 with a text of its own, so that the pause before the preview is
    // explained.
    uploadProgressView_->updateProgress(QStringLiteral("Preparing the preview..."), true, 100);
    // The limit ends the wait without a copy. With the panel as context Qt drops the timer when
    // the panel is deleted. An earlier answer does not stop it, but finish then ignores the call.
    QTimer::singleShot(services_.localCopyWaitLimit, this, [finish] { finish(std::nullopt); });
    return true;
}

// The strip is collapsed and the main window hidden before anything opens. A local copy has
// precedence over the web page, and with neither a copy nor a nonzero asset id nothing is opened.
void RecordingOptionsView::openFinishedRecording(const std::optional<std::string>& localCopy, std::int64_t assetID) {
    resizeWindow();
    if (services_.isMainWindowVisible && services_.isMainWindowVisible() && services_.hideMainWindow) {
        services_.hideMainWindow();
    }
    if (localCopy) {
        track("macOS_PreviewWindow_Opened");
        if (services_.showPreview) services_.showPreview(*localCopy, assetID);
    } else if (assetID != 0) {
        track("macOS_PreviewPage_Opened");
        if (services_.openWebPage) services_.openWebPage(assetID);
    }
}

void RecordingOptionsView::showUploadFailure(const OVError& error) {
    if (!ownsRecording()) return;
    if (fromVideoFlow()) {
        // The template flow shows its own error, so the strip stays as it is.
        videoUploadErrorBindable->setValue(error);
        return;
    }
    // The failure can arrive before any progress did, when the strip still has no height to show
    // the error in.
    if (progressHeight_ == 0) openUploadProgressView();
    uploadProgressView_->showError();
    platform::log(platform::LogLevel::warning, "options panel", "the upload failed; retry offered");
}

// Runs for a cancellation from the alert as well as from elsewhere, since both arrive as the same
// notification. For a template flow it ends like a discarded recording.
void RecordingOptionsView::uploadCancelled() {
    if (!ownsRecording()) return;
    if (fromVideoFlow()) {
        videoProcessErrorBindable->setValue(std::monostate{});
    } else {
        resizeWindow();
    }
}

// --- Events and layout

void RecordingOptionsView::showEvent(QShowEvent* event) {
    platform::View::showEvent(event);
    // The preferences may have changed while the panel was hidden. This also sets the start button
    // from the sources, so the recording check has to come after it.
    applyStoredSources();
    if (recording_) startButton_->setIsEnabled(false);
}

void RecordingOptionsView::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    layoutParts();
}

void RecordingOptionsView::mouseReleaseEvent(QMouseEvent* event) {
    // A click on the panel itself is outside the list; the list gets the global position because
    // it has its own coordinates.
    if (dropDownList_ && dropDownList_->isOpen()) dropDownList_->dismissOnOutsideClick(event->globalPosition());
    platform::View::mouseReleaseEvent(event);
}

bool RecordingOptionsView::event(QEvent* event) {
    // While the settings cover it, the panel takes no clicks.
    if (!isUserInteractionEnabled) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return true;
        default:
            break;
        }
    }
    return platform::View::event(event);
}

// Places the parts from the top down and the buttons from the bottom up. With the strip closed and
// a height of 509, the tiles start at 24, the drop-down at 24 + 119 + 24 = 167, the speed line at
// 167 + 44 + 16 = 227 and the buttons at 509 - 24 - 48 = 437.
void RecordingOptionsView::layoutParts() {
    if (!startButton_) return;
    const int contentWidth = width() - 2 * margin;
    uploadProgressView_->setGeometry(margin, static_cast<int>(16 + progressTop_), contentWidth,
                                     static_cast<int>(progressHeight_));
    uploadProgressView_->setVisible(progressHeight_ > 0);
    // An open strip pushes down everything above the buttons by its height and extra offset; the
    // buttons keep their place, so the space between shrinks.
    const int tilesTop = static_cast<int>(24 + progressTop_ + progressHeight_);
    const int tilesLeft = (width() - (3 * tileWidth + 2 * tileSpacing)) / 2;
    int x = tilesLeft;
    for (auto* tile : {screenTile_, webcamTile_, micTile_}) {
        tile->setGeometry(x, tilesTop, tileWidth, tileHeight);
        x += tileWidth + tileSpacing;
    }
    const int dropDownTop = tilesTop + tileHeight + 24;
    dropDown_->setGeometry(margin, dropDownTop, contentWidth, dropDownHeight);
    const int speedTop = dropDownTop + dropDownHeight + 16;
    speedIndication_->setGeometry(margin, speedTop + 4, 8, 8);
    // Half of the side of 8, which makes the square a round dot.
    static_cast<BaseView*>(speedIndication_)->setCornerRadius(4);
    speedLabel_->setGeometry(margin + 14, speedTop, contentWidth - 14, 16);
    const int buttonsTop = height() - margin - buttonHeight;
    if (compositorNotice_) {
        // Between the speed line and the buttons; where the upload strip leaves too little room
        // for the whole note, it waits until the strip closes.
        const int noticeTop = speedTop + 16 + 8;
        // With the strip closed and a height of 509 the note starts at 251, so the room is 437 - 6
        // - 251 = 180. The value can become negative in a low panel, hence the lower bound of 0
        // for the geometry.
        const int room = buttonsTop - 6 - noticeTop;
        const bool fits = room > 0 && compositorNotice_->heightForWidth(contentWidth) <= room;
        compositorNotice_->setGeometry(margin, noticeTop, contentWidth, std::max(0, room));
        compositorNotice_->setVisible(compositorNoticeWanted_ && fits);
    }
    settingsButton_->setGeometry(width() - margin - buttonHeight, buttonsTop, buttonHeight, buttonHeight);
    // Takes what the square settings button and a gap of 12 leave: 372 - 48 - 12 = 312 at the
    // initial width.
    startButton_->setGeometry(margin, buttonsTop, contentWidth - buttonHeight - 12, buttonHeight);
}

} // namespace ov
