#pragma once

#include "backend/Response.h"
#include "foundation/WindowSizes.h"
#include "library/PreviewModel.h"
#include "library/PreviewPlayback.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QMenu;
class QTimer;
class QLabel;
class QImage;
class QSlider;

namespace ov {

class ImageButton;
class MailViewController;
class OVButton;
class VideoLibraryRequestManager;
class VideoPlayerScrubber;
namespace platform {
class Player;
}

// The preview page: plays a video (the local copy after a recording, the back end's streaming
// address from the library), shows its title for editing, and carries the sharing buttons:
// "Copy Link", the share menu, " Send Mail" (the mail composer over the page, once the account
// can send mail) and " Preview In Browser". The buttons wait for the
// back end's preview record. When the page goes away it deletes its own local copy (only a
// regular file in the product's Movies folder).
class PreviewViewController final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize pageSize = previewWindowSize.size();
    static constexpr int bannerMs = 2000;

    struct Actions {
        std::function<void(const std::string& url)> openURL;
        std::function<void()> closeWindow;
        std::function<bool(const std::optional<std::string>& link)> copyLink;
        static Actions standard();
    };

    explicit PreviewViewController(PreviewModel::Arguments arguments, Actions actions = Actions::standard(),
                                   QWidget* parent = nullptr);
    ~PreviewViewController() override;

    const PreviewModel& model() const { return model_; }
    const PreviewPlayback& playback() const { return playback_; }
    platform::Player* player() const { return player_; }
    // The player with its inline controls (the picture, the play button over it, and the bar
    // under it: play/pause, the time line, the sound and full screen). It takes the focus when
    // the window opens: Space toggles play, as a click on the picture does.
    QWidget* playerView() const { return playerView_; }
    OVButton* playPauseButton() const { return playPauseButton_; }
    VideoPlayerScrubber* scrubber() const { return scrubber_; }
    OVButton* muteButton() const { return muteButton_; }
    QSlider* volumeSlider() const { return volumeSlider_; }
    OVButton* fullScreenButton() const { return fullScreenButton_; }
    QWidget* playerOverlayView() const { return playerOverlayView_; }
    QLineEdit* titleField() const { return titleField_; }
    ImageButton* saveButton() const { return saveButton_; }
    ImageButton* cancelButton() const { return cancelButton_; }
    OVButton* copyLinkButton() const { return copyLinkButton_; }
    OVButton* sendMailButton() const { return sendMailButton_; }
    OVButton* openInBrowserButton() const { return openInBrowserButton_; }
    ImageButton* shareButton() const { return shareButton_; }
    QMenu* shareMenu() const { return shareMenu_; }
    QLabel* messagelabel() const { return messagelabel_; }
    bool isBannerShown() const;
    // The composer over the page while a mail is written.
    MailViewController* mailComposer() const;

    void playButtonClicked();
    // Play or pause; after the end, play again from the start.
    void togglePlayback();
    void muteClicked();
    void fullScreenClicked();
    void saveTitleClicked();
    void cancelClicked();
    void copyLinkClicked();
    void shareButtonClicked();
    void openInBrowserClicked();
    void sendMailClicked();
    void copyLinkFromShareMenu();
    void copyLinkWithThumbnail();
    // The message banner; a message that something could not be done shows without the tick.
    void showPopUp(const QString& message, bool success = true);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void reloadPreview(bool first);
    void handlePreview(const VideoPreview& preview, bool first);
    void updateTitle(const std::string& title);
    void titleEdited();
    // Save and cancel show while the title is being edited.
    void updateTitleEditButtons();
    void playerTimeChanged(double current, double duration);
    void scrubberMoved();
    void playerRateChanged(double rate);
    void volumeMoved(int value);
    void showPlaybackState();
    void layoutPlayer();
    void playerReachedEnd();
    void openPlayback();
    void setBarEnabled(bool enabled);
    void layoutPage();
    void handleEmailSettings(const Response<bool>& response);
    void openMailComposer(const QImage& thumbnail);
    void returnFromMail(bool sent);
    void setBarButtonsVisible(bool visible);

    PreviewModel model_;
    Actions actions_;
    std::unique_ptr<VideoLibraryRequestManager> dataManager_;

    PreviewPlayback playback_;
    QWidget* playerView_ = nullptr;
    platform::Player* player_ = nullptr;
    QWidget* playerOverlayView_ = nullptr;
    OVButton* playButton_ = nullptr;
    QWidget* controlsView_ = nullptr;
    OVButton* playPauseButton_ = nullptr;
    VideoPlayerScrubber* scrubber_ = nullptr;
    OVButton* muteButton_ = nullptr;
    QSlider* volumeSlider_ = nullptr;
    OVButton* fullScreenButton_ = nullptr;
    QWidget* titleView_ = nullptr;
    QLineEdit* titleField_ = nullptr;
    ImageButton* saveButton_ = nullptr;
    ImageButton* cancelButton_ = nullptr;
    QWidget* stackView_ = nullptr;
    OVButton* openInBrowserButton_ = nullptr;
    OVButton* sendMailButton_ = nullptr;
    OVButton* copyLinkButton_ = nullptr;
    QWidget* lineView_ = nullptr;
    ImageButton* shareButton_ = nullptr;
    QMenu* shareMenu_ = nullptr;
    QWidget* popUpInfoMessageView_ = nullptr;
    QLabel* messagelabel_ = nullptr;
    QLabel* popUpTick_ = nullptr;
    QTimer* popUpViewTimer_ = nullptr;
    QPointer<MailViewController> mailComposer_;
};

// The "Video Preview" window: a titled window of 800 × 584 holding the page.
class PreviewWindow final : public QWidget {
    Q_OBJECT
public:
    explicit PreviewWindow(PreviewModel::Arguments arguments,
                           PreviewViewController::Actions actions = PreviewViewController::Actions::standard());
    PreviewViewController* page() const { return page_; }

private:
    PreviewViewController* page_ = nullptr;
};

// Registers the preview window's factory with the window manager.
void registerPreviewWindow();

} // namespace ov
