#pragma once

#include "backend/Video.h"
#include "library/RecentVideosModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class QVariantAnimation;

namespace ov {

class ActivityIndicator;
class Button;
class ImageButton;
class NoDataView;
struct OVError;
namespace platform {
class ImageView;
}

// What the list's rows and buttons do outside the list; the defaults reach the real windows,
// browser, clipboard and back end. Tests replace them.
struct RecentVideosActions {
    std::function<void(const Video& video)> openPreview; // the preview window on its quick-preview address
    std::function<void(const std::string& url)> openURL; // the default browser
    std::function<void()> hideMainWindow;
    std::function<void(const Video& video)> sendMail; // asks whether e-mail is set up, then the composer
    std::function<bool(const Video& video)> copyLink; // the clipboard; false when nothing was written
    std::function<void()> startRecording;             // "Start Recording" of the empty state
    std::function<void(int page)> fetchVideos;        // empty: the list's own view model

    static RecentVideosActions standard();
};

// One row: thumbnail (with the duration), title, "Recorded on ..." and the mail and copy-link
// buttons. A click elsewhere on the row opens the video.
class RecentVideosItemView final : public QWidget {
    Q_OBJECT
public:
    explicit RecentVideosItemView(QWidget* parent = nullptr);

    void configure(const Video& video);
    const Video& video() const { return video_; }

    platform::ImageView* thumbnailImageView() const { return thumbnailImageView_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* descriptionLabel() const { return descriptionLabel_; }
    QLabel* durationLabel() const { return durationLabel_; }
    ImageButton* mailButton() const { return mailButton_; }
    ImageButton* copyLinkButton() const { return copyLinkButton_; }

    std::function<void()> selected;
    std::function<void()> mailButtonClicked;
    std::function<void()> copyLinkButtonClicked;

protected:
    void mouseReleaseEvent(class QMouseEvent* event) override;
    void paintEvent(class QPaintEvent* event) override;

private:
    Video video_;
    platform::ImageView* thumbnailImageView_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* descriptionLabel_ = nullptr;
    QLabel* durationLabel_ = nullptr;
    ImageButton* mailButton_ = nullptr;
    ImageButton* copyLinkButton_ = nullptr;
};

// The "Recent Videos" tab: the first page of the user's library as rows, with its loading,
// empty and error states, "Go to library" under a full page and the "Link copied" message.
class RecentVideosListView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int linkCopiedMessageMs = 2000;
    static constexpr int goToLibraryHeight = 40;

    explicit RecentVideosListView(RecentVideosActions actions = RecentVideosActions::standard(),
                                  QWidget* parent = nullptr);
    ~RecentVideosListView() override;

    // Empties the list, shows the loading indicator and asks for page 0.
    void reload();
    // The answers (the view model's observers call them).
    void videosArrived(const std::vector<Video>& videos);
    void loadFailed(const OVError& error);

    const RecentVideosListModel& model() const { return model_; }
    std::vector<RecentVideosItemView*> rows() const;
    ActivityIndicator* activityIndicator() const { return activityIndicator_; }
    NoDataView* noDataView() const { return noDataView_; }
    Button* seeAllVideosButton() const { return seeAllVideosButton_; }
    QWidget* linkCopiedToClipboardInfoMessageView() const { return linkCopiedMessage_; }
    // The message's opacity as shown (0 hidden, 1 shown).
    qreal linkCopiedMessageOpacity() const;
    QTimer* copyLinkViewTimer() const { return copyLinkViewTimer_; }

    // What a row's actions do.
    void openVideo(const Video& video);
    void copyLink(const Video& video);
    void sendMail(const Video& video);
    void copyLinkClicked();
    Q_INVOKABLE void goToLibraryButtonClicked();

protected:
    void resizeEvent(class QResizeEvent* event) override;

private:
    void showState();
    void layoutOverlays();
    void fadeLinkCopiedMessage(qreal to);

    RecentVideosActions actions_;
    RecentVideosListModel model_;
    std::unique_ptr<HomeViewControllerViewModel> viewModel_;
    QScrollArea* scrollView_ = nullptr;
    QWidget* tableView_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    ActivityIndicator* activityIndicator_ = nullptr;
    NoDataView* noDataView_ = nullptr;
    Button* seeAllVideosButton_ = nullptr;
    QWidget* linkCopiedMessage_ = nullptr;
    QTimer* copyLinkViewTimer_ = nullptr;
    QPointer<QVariantAnimation> messageFade_;
};

} // namespace ov
