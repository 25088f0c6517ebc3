#pragma once

#include "foundation/WindowSizes.h"
#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/NSLabel.h"
#include "foundation/controls/OVButton.h"
#include "library/ImportVideoMenuViewController.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "recording_ui/RecordingOptionsView.h"
#include "templates/CardContentViews.h"
#include "templates/ProcessingScreens.h"
#include "templates/StepIndicator.h"
#include "templates/TemplateSettingsViewController.h"
#include "templates/VideoPlayer.h"
#include "templates/VideoTemplateMergeViewModel.h"
#include "templates/VirtualBackgroundOverlay.h"
#include "templates/VirtualBackgroundSession.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// What the media library picker is opened with (the picker lives above this layer; the
// application registers it in `libraryPickerFactory`).
struct LibraryPickRequest {
    enum class Kind { importImage, importVideo, virtualBackground } kind = Kind::importVideo;
    std::int64_t videoAssetID = 0; // the clip a background goes to
    // An import pick: the item, whether it is a picture, its address and the library's asset type
    // of the item (0 without one).
    std::function<void(const Video& item, bool isImage, const std::string& address, std::int64_t assetType)> picked;
    // An applied background: the new source, the video's asset id as text, the background's id.
    std::function<void(const std::string& source, const std::string& assetID, std::int64_t background)> applied;
};

// What the music volume sheet of a card is opened with.
struct VolumeSheetRequest {
    std::int64_t templateID = 0;
    std::int64_t volume = 0;             // percent
    std::optional<std::string> musicURL; // the chosen track, else the imported music
    std::function<void(std::int64_t)> audioLevelChanged;
};

// What the merge screen reaches outside itself. `standard()` fills it with the recording manager,
// the upload manager, the window manager and the desktop; tests give stand-ins.
struct MergeScreenServices {
    std::function<bool()> isRecordingInProgress;
    std::function<bool()> isUploading;
    std::function<bool()> hasMultipleScreens;
    // Whether a camera is connected (none: one is taken to be there).
    std::function<bool()> hasCamera;
    // Starts the recording from the stored preferences (one display).
    std::function<void()> startRecording;
    // Asks the user which display to record, then records it.
    std::function<void()> startRecordingChoosingDisplay;
    std::function<void()> hideVideoFlowsWindow;
    std::function<void()> showVideoFlowsWindow;
    // Orders out and forgets the Video Flows window and brings the main window back.
    std::function<void()> closeVideoFlows;
    // Puts the template list in the Video Flows window in place of the merge screen.
    std::function<void()> showTemplateList;
    std::function<bool()> isMainWindowVisible;
    std::function<void()> hideMainWindow;
    // Gives the running upload up ("Cancel Upload").
    std::function<void()> cancelUpload;
    // Opens the folder of the local copies ("Orbel Video" in the Movies folder).
    std::function<void()> openRecordingsFolder;
    std::function<int(platform::Alert&)> runAlert;
    std::function<void(std::string_view event)> track;
    // A disk file for a card: a picture or a clip (none when the user cancels).
    std::function<std::optional<std::filesystem::path>(bool picture)> chooseFile;
    // Where clips from disk are copied before they are uploaded.
    std::function<std::filesystem::path()> importedDirectory;
    // The hidden recording panel whose upload and processing values the screen follows.
    std::function<RecordingOptionsServices()> recordingPanelServices;
    // The merge processing screen's actions (opening the preview, ending the flow).
    std::function<ProcessingActions()> processingActions;
    // Between the status requests of a virtual background.
    std::chrono::milliseconds virtualBackgroundPollInterval = S3NetworkRequestManager::defaultPollInterval;
    // The model's environment (tests: a fast poll, their own uploader).
    VideoTemplateMergeViewModel::Environment modelEnvironment;

    static MergeScreenServices standard();
};

// The screen on which the user fills the cards (steps) of one template and has them merged: the
// template's name, the selected card's title, subtitle and content (the chooser of an empty card,
// the player of a clip, the tile of a picture), the step bar with the settings button, and
// "Merge & Save". A card records through the ordinary recording road (its upload and processing
// come back through a hidden recording panel) or takes a file from disk or the media library;
// the card's upload box shows the upload, and its errors with Retry. Make it with makeView.
class VideoTemplatesMergeViewController : public platform::View, public AudioDelegate {
    Q_OBJECT
public:
    static constexpr QSize viewSize = videoFlowsWindowSize.size();
    static constexpr int bottomBarHeight = 150;
    static constexpr int videoPlayerHeight = 250;

    // Opens the media library picker over `parent` (none opens nothing).
    static std::function<QWidget*(QWidget* parent, LibraryPickRequest request)>& libraryPickerFactory();
    // Opens the music volume sheet over `parent` (none opens nothing).
    static std::function<QWidget*(QWidget* parent, VolumeSheetRequest request)>& volumeSheetFactory();

    VideoTemplatesMergeViewController(std::int64_t templateID,
                                      MergeScreenServices services = MergeScreenServices::standard(),
                                      QWidget* parent = nullptr);
    ~VideoTemplatesMergeViewController() override;
    void setupView() override;

    const std::shared_ptr<VideoTemplateMergeViewModel>& viewModel() const { return viewModel_; }
    RecordingOptionsView* recordViewModel() const { return recordViewModel_; }

    // --- Parts (for the tests and the pictures)
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* contentTitle() const { return contentTitle_; }
    QLabel* contentSubtitle() const { return contentSubtitle_; }
    OVButton* mergeButton() const { return mergeButton_; }
    VideoTemplatesBottomBar* bottomBar() const { return bottomBar_; }
    VTChooseFileView* chooseFileView() const { return chooseFileView_; }
    VTVideoPlayer* videoPlayer() const { return videoPlayer_; }
    ImportedImageView* importedImageView() const { return importedImageView_; }
    VideoProcessingViewController* videoProcessingViewController() const { return videoProcessingViewController_; }
    VTProcessingMediaViewController* videoMergeProcessingViewController() const {
        return videoMergeProcessingViewController_;
    }
    TemplateSettingsViewController* settingsController() const { return controller_; }
    ImportVideoMenuViewController* importController() const { return importController_; }
    QWidget* libraryController() const { return libraryController_; }
    QWidget* crossFadeController() const { return crossFadecontroller_; }
    // What the shown card's content area holds now.
    QWidget* shownContent() const;
    bool isProcessing() const { return isProcessing_; }
    // A card's box is up or a virtual background is being applied: the card actions wait.
    bool busy() const;
    OVButton* virtualBackgroundButton() const { return virtualContainerView_; }
    // The button's icons: a chevron while it offers a background, a cross while it offers its
    // removal (none before the button is first needed).
    platform::ImageView* rightChevronImageView1() const { return rightChevronImageView1_; }
    platform::ImageView* rightChevronImageView2() const { return rightChevronImageView2_; }
    // "Back" (top left): leaves for the template list, after asking.
    OVButton* backButton() const { return backButton_; }
    // The status card of the screen: made when a virtual background's first status answers,
    // which collapses it (hidden, no height); none before.
    VideoStatusProgressView* progressView() const { return progressView_; }
    VirtualBackgroundOverlay* virtualBackgroundOverlay() const { return vbgOverlay_; }
    bool transitionEnabled() const { return transitionVal_; }
    bool isRetakeClicked() const { return isRetakeClicked_; }

    // --- Cards
    void selectCard(std::size_t index);
    void showCard(std::size_t index, bool useSelectedIndex);
    void updateCardContent(const MergeCard& card);
    void didChooseCardOption(VideoTemplateCard::OptionList option);
    void startCardRecording();
    void retakeCardVideo();
    // The delete buttons: confirm, then empty the selected card.
    void confirmDeleteCardContent(bool picture);
    void deleteCardContent();
    void showMusicVolume(std::int64_t volume);
    void musicVolumeDidChange(std::int64_t volume);

    // --- Imports
    void importVideoOptionSelected(ImportOption option);
    void importImageOptionSelected(ImportOption option);
    // A file from disk for the selected card.
    void importClipFromDisk(const std::filesystem::path& file);
    void importPictureFromDisk(const std::filesystem::path& file);
    // The library picker's pick for the selected card. Items of some asset types (see
    // `templateVideoId`) never get a virtual background.
    void didSelectLibraryItem(const Video& item, bool isImage, const std::string& address, std::int64_t assetType);
    // Ids of the library items picked so far whose asset type takes no virtual background: a card
    // whose clip has one of these ids is not offered the button.
    const std::vector<std::int64_t>& templateVideoId() const { return templateVideoId_; }

    // --- The card's upload box
    void showCardProcessing(std::size_t index);
    void retryCardUpload(std::size_t index);
    void closeCardProcessing(std::size_t index);
    // The box goes and the screen takes clicks again.
    void dismissCardBox();

    // --- Virtual background of a card's clip
    // The button under a recorded clip or a library clip: "Virtual Background" opens the library
    // picker in its background mode; "Remove Virtual Background" asks, then takes it off.
    void vcViewClicked();

    // --- Settings, merge, leaving
    void showTemplateSettings();
    void didChangeTemplateSettings(const std::optional<Audio>& audio, bool transition, MusicChange change) override;
    Q_INVOKABLE void mergeAndSaveButtonClicked();
    // Checks the cards and submits their merge as Merge & Save does, without the processing
    // screen. No control of the screen offers it.
    Q_INVOKABLE void previewButtonClicked();
    // "Back": unless a card is busy, asks whether the changes may go; OK deletes the cards' local
    // recordings and puts the template list in the Video Flows window in place of this screen.
    Q_INVOKABLE void dismissView();
    void resetVideoFlowFlags();
    // Whether the Video Flows window may close now (it asks, and closes the flow itself on OK).
    bool windowShouldClose();
    void deleteLocalCardFiles();
    int showUploadInProgressAlert();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void didReceiveTemplate();
    void setupTemplate();
    void installObservers();
    void layoutContent();
    QRect contentFrame() const;
    void hideContentViews();
    // The handlers of a card's delete and music buttons.
    std::function<void()> deleteHandler(bool picture);
    std::function<void()> musicButtonHandler(const MergeCard& card, bool pictureTile);
    void showTile(const MergeCard& card);
    void showPlayer(const MergeCard& card, bool recorded);
    void showChooser(const MergeCard& card);
    void showError(const QString& title, const QString& message);
    void openLibraryPicker(LibraryPickRequest::Kind kind);
    // Hides and deletes the media library picker, when one is open.
    void closeLibraryPicker();
    int runAlert(const QString& message, const QString& informative, const QStringList& buttons);
    void track(std::string_view event) const;
    void setFlowFlag(bool on);
    // A recording or an upload runs: says so and answers true.
    bool recordingBlocked();
    // A recording of the camera alone needs a camera: without one the user is told at once.
    bool cameraMissing();
    // Stores the camera and the screen (when given) and the microphone on, each at once.
    void storeSources(std::optional<bool> camera, std::optional<bool> screen);
    void didCompleteCardProcessing(std::int64_t assetID, const std::optional<std::string>& localCopy);
    void recordingEndedWithoutUpload();
    void didUpdateMergeStatus(const AWSVideoProcessingStatus& status);
    // Checks the cards and, when all are complete, submits the merge.
    bool startMerge();
    void showMergeProcessing();
    void reloadStep(std::size_t index);
    void updateVirtualBackgroundButton(const MergeCard& card);
    // The asset a virtual background of the card's clip goes to, when the card offers one.
    std::optional<std::int64_t> virtualBackgroundAsset(const VideoMergeVideoTemplateCard& card) const;
    VirtualBackgroundSession& vbgSession(std::size_t index);
    void refreshVirtualBackgroundOverlay();
    // A status of a virtual background answered: the status card collapses.
    void collapseProgressView();
    void updateMusicDot();
    std::size_t selected() const;
    MergeCard selectedCard() const;

    MergeScreenServices services_;
    std::shared_ptr<VideoTemplateMergeViewModel> viewModel_;
    RecordingOptionsView* recordViewModel_ = nullptr;
    QScrollArea* scrollView1_ = nullptr;
    QWidget* contentView_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* contentTitle_ = nullptr;
    QLabel* contentSubtitle_ = nullptr;
    OVButton* mergeButton_ = nullptr;
    VideoTemplatesBottomBar* bottomBar_ = nullptr;
    VTChooseFileView* chooseFileView_ = nullptr;
    QPointer<VTVideoPlayer> videoPlayer_;
    QPointer<ImportedImageView> importedImageView_;
    QPointer<VideoProcessingViewController> videoProcessingViewController_;
    std::optional<std::size_t> processingCard_; // the card the upload box belongs to
    QPointer<VTProcessingMediaViewController> videoMergeProcessingViewController_;
    QPointer<TemplateSettingsViewController> controller_;
    ImportVideoMenuViewController* importController_ = nullptr;
    QPointer<QWidget> libraryController_;
    QPointer<QWidget> crossFadecontroller_;
    bool isProcessing_ = false;
    bool isRetakeClicked_ = false;
    bool transitionVal_ = false;
    bool built_ = false;
    // Per card: the local file of its recording (deleted with the card or when the flow ends).
    std::vector<std::optional<std::filesystem::path>> recordingFiles_;
    // Per card: the background on its recording and the clip with it.
    struct CardBackground {
        std::int64_t background = 0;
        std::string source;
    };
    std::vector<std::optional<CardBackground>> backgrounds_;
    std::vector<std::unique_ptr<VirtualBackgroundSession>> vbgSessions_;
    std::vector<std::int64_t> templateVideoId_;
    QPointer<VirtualBackgroundOverlay> vbgOverlay_;
    QPointer<VideoStatusProgressView> progressView_;
    OVButton* virtualContainerView_ = nullptr;
    platform::ImageView* rightChevronImageView1_ = nullptr;
    platform::ImageView* rightChevronImageView2_ = nullptr;
    OVButton* backButton_ = nullptr;
};

} // namespace ov
