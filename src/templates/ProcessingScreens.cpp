/*
 * Shows progress on two screens, a box for a card's upload and a full screen for the merge, and
 * reports retry, close and cancel through handlers their owner sets. `setupView` has to run before
 * progress or errors arrive, as it creates the labels and the ring. An error view covers the
 * progress until a retry removes it. On the merge screen a success status leads to
 * `finishProcessing`, which opens the result and ends the flow; `finished_` then keeps a cancel
 * confirmed late from deleting the video. Effects outside the screen go through
 * `ProcessingActions`.
 */
#include "templates/ProcessingScreens.h"

#include "Tessakit/Localized.h"
#include "Tessakit/ViewHelpers.h"
#include "app/WindowManager.h"
#include "backend/SharableLinkBuilder.h"
#include "backend/UserManager.h"
#include "foundation/EventTracker.h"
#include "platform/system/Desktop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ImageAssets.h"

#include <QUrl>

#include <charconv>

namespace ov {

namespace {

QLabel* makeText(QWidget* parent, int size, const QColor& color, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    // Wrapping lets long translations take several lines; the screens then ask `heightForWidth`
    // for the room they need.
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(size);
    label->setFont(font);
    setTextColor(*label, color);
    return label;
}

QImage errorImage(ErrorType type) {
    // Every error type but a missing network shares the general picture.
    return platform::namedImage(type == ErrorType::noNetwork ? "internet" : "Something-went-wrong");
}

OVButton* makeCloseButton(QWidget* parent) {
    auto* button = new OVButton(parent);
    button->setObjectName(QStringLiteral("closeButton"));
    button->setBordered(false);
    button->setImage(platform::namedImage("xmark_large"));
    button->setImagePosition(platform::PushButton::ImagePosition::imageOnly);
    button->resize(25, 25);
    return button;
}

std::optional<std::int64_t> decimal(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, value);
    // Parsing stops at the first character that is no digit, so the end must be reached too: "123"
    // gives 123, while "12a", " 12" and a number too large for 64 bits give none.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

} // namespace

// --- The card's upload box

VideoProcessingViewController::VideoProcessingViewController(QWidget* parent) : platform::View(parent) {}

void VideoProcessingViewController::setupView() {
    ensureLayer().backgroundColor = QColor(0, 0, 0, int(0.4 * 255));
    containerView_ = platform::makeView<platform::View>(this);
    containerView_->setObjectName(QStringLiteral("containerView"));
    containerView_->ensureLayer().backgroundColor = QColor(Qt::white);
    containerView_->ensureLayer().cornerRadius = 10;
    containerView_->resize(containerSize);
    infoLabel_ = makeText(containerView_, 14, Qt::black,
                          QString::fromStdString(Tessakit::localized("ov.mobile.common.upload.preparingFile")));
    progressLoader_ = platform::makeView<VideoProcessingLoader>(containerView_);
    progressLoader_->infoTextFontSize = 12;
    progressLoader_->progressFontSize = 23;
    // Inside the box: the status line 15 points from the top, the ring's centre 10 points below
    // the box's centre.
    infoLabel_->setGeometry(10, 15, containerSize.width() - 20, infoLabel_->heightForWidth(containerSize.width() - 20));
    // The ring is 120 points wide and high; taking off 60, half of it, turns the wanted centre
    // into a top edge.
    progressLoader_->setGeometry((containerSize.width() - 120) / 2, containerSize.height() / 2 + 10 - 60, 120, 120);
}

void VideoProcessingViewController::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    // A resize can come before `setupView` has made the box.
    if (containerView_) {
        containerView_->move((width() - containerSize.width()) / 2, (height() - containerSize.height()) / 2);
    }
}

NoDataView* VideoProcessingViewController::noDataView() {
    // Made at the first error and kept, so later errors configure the same view again.
    if (!noDataView_) noDataView_ = platform::makeView<NoDataView>(containerView_);
    return noDataView_;
}

void VideoProcessingViewController::showError(const std::string& description, ErrorType type) {
    auto* view = noDataView();
    view->backgroundView()->ensureLayer().backgroundColor = QColor(Qt::white);
    // The handler may outlive the screen, so it holds a guarded pointer and does nothing once the
    // screen is gone.
    QPointer<VideoProcessingViewController> self(this);
    view->actionButtonHandler = [self](NoDataView*) {
        if (self) self->retry();
    };
    view->imageViewSize = 80;
    view->configure(containerView_,
                    NoDataView::Type2{errorImage(type), QString::fromStdString(description), QStringLiteral("Retry")});
    // The button is made and connected once. Connecting at each error would call the close handler
    // several times for one click.
    if (!closeButton_) {
        closeButton_ = makeCloseButton(containerView_);
        connect(closeButton_, &QAbstractButton::clicked, this, [this] { closeButtonClicked(); });
    }
    closeButton_->move(containerSize.width() - 10 - 25, 10);
    closeButton_->show();
    // The error view was just configured in the same box, so the button is brought above it to
    // stay clickable.
    closeButton_->raise();
}

void VideoProcessingViewController::retry() {
    if (noDataView_) {
        // This drops the very handler that called `retry`; it touches nothing more after `retry`
        // returns.
        noDataView_->actionButtonHandler = nullptr;
        noDataView_->removeFromSuperview();
    }
    if (retryHandler) retryHandler();
    if (closeButton_) closeButton_->hide();
    progressLoader_->setProgress(0, false);
}

void VideoProcessingViewController::closeButtonClicked() {
    // The click is only reported: the box stays until its owner takes it down.
    if (closeButtonHandler) closeButtonHandler();
}

// --- The merge's processing screen

ProcessingActions ProcessingActions::standard() {
    ProcessingActions actions;
    actions.openPreview = [](const std::string& videoURL, std::int64_t assetID,
                             std::optional<std::int64_t> salesPageID) {
        EventTracker::track("macOS_PreviewWindow_Opened_VideoFlows");
        WindowManager::shared().showPreviewWindow({videoURL, assetID, false, true, salesPageID});
    };
    actions.openVideoPage = [](std::int64_t assetID) {
        const auto page = ProductURLBuilder::productVideoURL(assetID, UserManager::shared().currentUser(), false);
        // When no address can be built, nothing opens and the flow still ends as usual.
        if (const auto* address = page.value()) platform::Desktop::openURL(*address);
    };
    actions.endFlow = [] {
        auto& windows = WindowManager::shared();
        windows.closeWindow(WindowRole::videoFlows);
        // The main window is hidden as well, so that the preview or the web page is what remains
        // in front.
        if (windows.isMainWindowVisible()) windows.hideMainWindow();
    };
    actions.confirmCancel = [] {
        platform::Alert alert;
        alert.style = platform::Alert::Style::critical;
        alert.messageText = QString::fromStdString(Tessakit::localized("ov.mobile.videoTemplates.merge.cancel.title"));
        alert.addButton(QString::fromStdString(Tessakit::localized("ov.mobile.common.dismiss")));
        alert.addButton(
            QString::fromStdString(Tessakit::localized("ov.mobile.videoTemplates.merge.cancel.buttonTitle")));
        // Only this answer confirms the cancel; with any other the merge goes on. The call blocks
        // in a nested event loop, during which status updates can still arrive.
        return alert.runModal() == 1001;
    };
    return actions;
}

VTProcessingMediaViewController::VTProcessingMediaViewController(std::int64_t template_, bool preview,
                                                                 std::optional<std::int64_t> salesPage, QWidget* parent)
    : platform::View(parent), templateID(template_), showPreview(preview), salesPageID(salesPage) {
    resize(viewSize);
}

void VTProcessingMediaViewController::setupView() {
    ensureLayer().backgroundColor = QColor(Qt::white);
    processingContainerView_ = new QWidget(this);
    processingContainerView_->setObjectName(QStringLiteral("processingContainerView"));
    progressIndicator_ = platform::makeView<VideoProcessingLoader>(processingContainerView_);
    statusLabel_ = makeText(processingContainerView_, 16, QColor(28, 28, 28),
                            QString::fromStdString(Tessakit::localized("ov.mobile.commin.preparingMedia")));
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    processingText_ =
        makeText(processingContainerView_, 18, QColor(28, 28, 28),
                 QString::fromStdString(Tessakit::localized("ov.mobile.videoTemplates.merge.processingText")));
    cancelButton_ = new OVButton(this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setBordered(false);
    cancelButton_->setText(QStringLiteral("Cancel"));
    cancelButton_->setTitleColor(QColor(0xFF, 0x95, 0x00)); // orange
    cancelButton_->setCornerRadius(10);
    cancelButton_->ensureLayer().backgroundColor = QColor(Qt::transparent);
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] { dismissVC(); });
    // The children were just made and missed any earlier layout, so it is run by hand. The null
    // event tells `resizeEvent` to skip the base class, which expects a real one.
    resizeEvent(nullptr);
}

void VTProcessingMediaViewController::resizeEvent(QResizeEvent* event) {
    if (event) platform::View::resizeEvent(event);
    // The constructor already sets a size, so a resize may come before the children exist.
    if (!processingContainerView_) return;
    processingContainerView_->setGeometry(rect());
    // The ring 78 points from the top (15 % of the 520-point screen), the texts 30 and 60 points
    // under it.
    const int ringTop = int(viewSize.height() * 0.15);
    progressIndicator_->setGeometry((width() - 220) / 2, ringTop, 220, 220);
    // With the ring from 78 to 298, the status line starts at 328 and the text under it at 358.
    const int ringBottom = ringTop + 220;
    statusLabel_->setGeometry(10, ringBottom + 30, width() - 20, statusLabel_->heightForWidth(width() - 20));
    processingText_->setGeometry(10, ringBottom + 60, width() - 20, processingText_->heightForWidth(width() - 20));
    // At least 70 points wide, more when the title needs it.
    cancelButton_->setGeometry(10, 0, std::max(70, cancelButton_->sizeHint().width()), 33);
    if (closeButton_) closeButton_->move(width() - 10 - 25, 10);
}

NoDataView* VTProcessingMediaViewController::noDataView() {
    if (!noDataView_) noDataView_ = platform::makeView<NoDataView>(this);
    return noDataView_;
}

void VTProcessingMediaViewController::updateProcessingStatus(const AWSVideoProcessingStatus& status) {
    statusLabel_->setText(QString::fromStdString(status.processingMessage));
    // The status counts from 0 to 100 and the ring takes a fraction: 45 becomes 0.45.
    progressIndicator_->setProgress(status.percentage / 100.0, true);
    // Only success ends the screen here. Other states just change the text and the ring; a failure
    // is shown by `showError`.
    if (status.status == AWSVideoConvertionStatus::success) finishProcessing(status);
}

void VTProcessingMediaViewController::finishProcessing(const AWSVideoProcessingStatus& status) {
    // Without an asset id nothing is marked finished, so a later success status can still end the
    // flow once the id is set.
    if (!assetID) return;
    // An id that is no number does not stop the flow: the preview then gets 0, and the video page
    // is not opened.
    const std::optional<std::int64_t> id = decimal(assetID);
    std::optional<std::string> videoURL;
    // An empty or malformed address counts as none, which leads to the video page instead of the
    // preview.
    if (status.videoURL && !status.videoURL->empty() && QUrl(QString::fromStdString(*status.videoURL)).isValid()) {
        videoURL = status.videoURL;
    }
    // Set before the actions run: a cancel question may be open behind this call, and `dismissVC`
    // reads the flag when the question returns.
    finished_ = true;
    flags.set(false);
    // There are three ways out: with an address the preview opens, with only a numeric id the
    // video page does, and with neither the flow just ends.
    if (!videoURL) {
        if (id && actions.openVideoPage) actions.openVideoPage(*id);
    } else if (actions.openPreview) {
        actions.openPreview(*videoURL, id.value_or(0), salesPageID);
    }
    // This comes last because it closes the window that holds this screen; no member is used after
    // it.
    if (actions.endFlow) actions.endFlow();
}

void VTProcessingMediaViewController::dismissVC() {
    // The question is modal: the merge may end behind it, and the flow with this screen close.
    QPointer<VTProcessingMediaViewController> self(this);
    // Copied to a local because the screen, and `actions` with it, may be destroyed while the
    // question is open; the function being run must survive that.
    const auto confirm = actions.confirmCancel;
    if (!confirm || !confirm()) return; // "Dismiss": processing goes on
    // A cancel that comes after the merge ended cancels nothing: the merged video stays.
    if (!self || finished_) return;
    flags.set(false);
    // The id is passed even when it is still unset, so the handler must cope with a merge that has
    // none yet.
    if (deleteMergeVideoHandler) deleteMergeVideoHandler(assetID);
    hide();
    setParent(nullptr);
    // The call comes from the cancel button's own click, so the screen is hidden and detached now
    // but deleted only when control is back in the event loop.
    deleteLater();
}

void VTProcessingMediaViewController::showError(const OVError& error) {
    flags.set(false);
    auto* view = noDataView();
    QPointer<VTProcessingMediaViewController> self(this);
    view->actionButtonHandler = [self](NoDataView*) {
        // Leaving the error drops this handler: only locals are used after it.
        QPointer<VTProcessingMediaViewController> screen = self;
        if (!screen) return;
        // The error is taken down before the retry starts, so whatever the retry reports at once,
        // even a new error, stays on screen.
        screen->leaveError();
        if (screen->retryHandler) screen->retryHandler();
    };
    view->configure(this, NoDataView::Type2{errorImage(error.type), QString::fromStdString(error.localizedDescription),
                                            QStringLiteral("Retry")});
    if (!closeButton_) {
        closeButton_ = makeCloseButton(this);
        connect(closeButton_, &QAbstractButton::clicked, this, [this] {
            // The handler is looked up at the click, so it may be set or replaced after the button
            // was made.
            if (closeHandler) closeHandler();
        });
    }
    closeButton_->move(width() - 10 - 25, 10);
    closeButton_->show();
    closeButton_->raise();
    // The close button stands in for Cancel while the error shows; `leaveError` swaps them back.
    cancelButton_->hide();
}

void VTProcessingMediaViewController::leaveError() {
    // There is no null check: the only caller is the error view's own handler, so the view exists.
    // Call this from elsewhere only after `showError`.
    noDataView_->actionButtonHandler = nullptr;
    noDataView_->removeFromSuperview();
    if (closeButton_) closeButton_->hide();
    cancelButton_->show();
    progressIndicator_->setProgress(0, false);
    // The last status message would otherwise stay beside an empty ring until the retried merge
    // reports.
    statusLabel_->setText(QString::fromStdString(Tessakit::localized("ov.mobile.commin.preparingMedia")));
}

} // namespace ov
