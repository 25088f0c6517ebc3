#pragma once

#include "backend/AWSVideoProcessingStatus.h"
#include "foundation/OVError.h"
#include "foundation/WindowSizes.h"
#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/NoDataView.h"
#include "foundation/controls/OVButton.h"
#include "platform/ui/View.h"
#include "templates/VideoTemplateMergeViewModel.h"

#include <QLabel>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ov {

// The box over a card while its clip is prepared and uploaded: a progress ring and a status
// line on a white box over the dimmed card; an upload error turns it into an error box with
// Retry and a close button. Driven by its owner.
class VideoProcessingViewController : public platform::View {
    Q_OBJECT
public:
    static constexpr QSize containerSize{250, 250};

    explicit VideoProcessingViewController(QWidget* parent = nullptr);
    void setupView() override;

    QLabel* infoLabel() const { return infoLabel_; }
    VideoProcessingLoader* progressLoader() const { return progressLoader_; }
    platform::View* containerView() const { return containerView_; }
    NoDataView* noDataView();
    OVButton* closeButton() const { return closeButton_; }

    std::function<void()> retryHandler;
    std::function<void()> closeButtonHandler;

    // The error state: the error's text, an image by its kind, Retry and a close button.
    void showError(const std::string& description, ErrorType type);
    void retry();
    Q_INVOKABLE void closeButtonClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    platform::View* containerView_ = nullptr;
    QLabel* infoLabel_ = nullptr;
    VideoProcessingLoader* progressLoader_ = nullptr;
    NoDataView* noDataView_ = nullptr;
    OVButton* closeButton_ = nullptr;
};

// What the merge processing screen does outside itself (tests replace them).
struct ProcessingActions {
    // Opens the finished video in the preview window.
    std::function<void(const std::string& videoURL, std::int64_t assetID, std::optional<std::int64_t> salesPageID)>
        openPreview;
    // Opens the video's page in the browser.
    std::function<void(std::int64_t assetID)> openVideoPage;
    // Orders out and drops the Video Flows window (ending the flow) and a visible main window.
    std::function<void()> endFlow;
    // Asks whether to cancel the merge; true for "Cancel Merge".
    std::function<bool()> confirmCancel;

    static ProcessingActions standard();
};

// The full screen over the merge screen while the back end merges and processes the template
// video: its message and percentage, Cancel (after a confirmation); on success the preview opens
// (or the video's page, without an address) and the flow ends. A merge that fails shows its
// error with Retry and Close.
class VTProcessingMediaViewController : public platform::View {
    Q_OBJECT
public:
    static constexpr QSize viewSize = mainWindowSize.size();

    VTProcessingMediaViewController(std::int64_t templateID, bool showPreview, std::optional<std::int64_t> salesPageID,
                                    QWidget* parent = nullptr);
    void setupView() override;

    const std::int64_t templateID;
    const bool showPreview;
    const std::optional<std::int64_t> salesPageID;
    std::optional<std::string> assetID; // the merged video's, once the merge has answered
    std::function<void(const std::optional<std::string>& assetID)> deleteMergeVideoHandler;
    std::function<void()> retryHandler;
    std::function<void()> closeHandler;
    ProcessingActions actions = ProcessingActions::standard();
    VideoFlowFlags flags = VideoFlowFlags::standard();

    void updateProcessingStatus(const AWSVideoProcessingStatus& status);
    // The merge, its render or its processing failed: the error with Retry and Close.
    void showError(const OVError& error);
    Q_INVOKABLE void dismissVC();

    VideoProcessingLoader* progressIndicator() const { return progressIndicator_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* processingTextLabel() const { return processingText_; }
    OVButton* cancelButton() const { return cancelButton_; }
    NoDataView* noDataView();
    OVButton* closeButton() const { return closeButton_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void finishProcessing(const AWSVideoProcessingStatus& status);
    void leaveError();

    VideoProcessingLoader* progressIndicator_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* processingText_ = nullptr;
    OVButton* cancelButton_ = nullptr;
    QWidget* processingContainerView_ = nullptr;
    NoDataView* noDataView_ = nullptr;
    OVButton* closeButton_ = nullptr;
    bool finished_ = false; // processing succeeded and its video was opened
};

} // namespace ov
