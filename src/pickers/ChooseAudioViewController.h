#pragma once

#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/NSLabel.h"
#include "foundation/controls/NoDataView.h"
#include "foundation/controls/OVButton.h"
#include "foundation/controls/ScrollView.h"
#include "pickers/AudioPreview.h"
#include "pickers/ChooseAudioCell.h"
#include "platform/ui/View.h"
#include "templates/MusicTableView.h"
#include "templates/SelectAudioViewModel.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace ov {

// The track picker of one genre: Back, "Select Audio" and the genre's tracks under the "No Music"
// row, each with a round preview button (one track previews at a time; its ring shows how much
// has played). A click on a row hands that track (or no music) to the model's handler and closes
// the picker. It shows a spinner while the tracks load and the error with Retry when the load
// fails. Made by the genre picker over itself, sharing its model. Make it with makeView.
class ChooseAudioViewController : public platform::View {
    Q_OBJECT
public:
    static constexpr QSize defaultSize{650, 300};
    static constexpr int headerHeight = 40;
    static constexpr std::chrono::milliseconds progressInterval{100};

    // Resets the model for a fresh list (no tracks, no previewed row).
    explicit ChooseAudioViewController(std::shared_ptr<SelectAudioViewModel> viewModel, QWidget* parent = nullptr);
    ~ChooseAudioViewController() override;
    void setupView() override;

    const std::shared_ptr<SelectAudioViewModel>& viewModel() const { return viewModel_; }
    // Run after Back, and after a choice.
    std::function<void()> backClickHandler;
    std::function<void()> ClickHandler;

    // Back: stops the preview and closes the picker (hidden, then deleted).
    Q_INVOKABLE void dismissVC();
    // A click in the list: one row chooses its track; anything else nothing.
    void tableViewSelectionDidChange(const std::vector<int>& rows);

    // --- The preview
    // Plays the track of `row` (stopping another row's preview first).
    void playAudio(const Audio& track, int row);
    // Stops the preview; the row's ring empties unless `keepRing`.
    void stopAudio(int row, bool keepRing);
    void addProgressObserver(int row);
    void updateProgress(int row, double time);
    void storeTrackDuration(std::int64_t trackID, int row, std::optional<double> duration);
    AudioPreviewPlayer* audioPlayer() const { return audioPlayer_.get(); }
    bool hasProgressObserver() const { return static_cast<bool>(audioPlayerOberverToken_); }

    // --- Loading
    void showAudios();
    void showError(const OVError& error);
    void retryFetch();

    // --- Parts
    MusicTableView* tableView() const { return tableView_; }
    ScrollView* scrollView() const { return scrollView_; }
    // The cell of a row, or null when the table has none for it.
    ChooseAudioCell* cell(int row) const;
    OVButton* backButton() const { return backButton_; }
    NSLabel* titleLabel() const { return titleLabel_; }
    ActivityIndicator* activityIndicator() const { return activityIndicator_; }
    NoDataView* noDataView();
    bool isShowingError() const { return noDataView_ && noDataView_->isVisible(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeCell(int row);
    void removeView();

    std::shared_ptr<SelectAudioViewModel> viewModel_;
    std::unique_ptr<AudioPreviewPlayer> audioPlayer_;
    std::unique_ptr<QTimer> audioPlayerOberverToken_;
    MusicTableView* tableView_ = nullptr;
    ScrollView* scrollView_ = nullptr;
    NSLabel* titleLabel_ = nullptr;
    OVButton* backButton_ = nullptr;
    ActivityIndicator* activityIndicator_ = nullptr;
    NoDataView* noDataView_ = nullptr;
};

} // namespace ov
