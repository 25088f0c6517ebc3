// The virtual background of a card's clip on the template merge screen: the button under the
// clip, the picker it opens, the progress of an applied background and its removal. Part of
// `VideoTemplatesMergeViewController`.
#include "Tessakit/Localized.h"
#include "platform/ui/ImageAssets.h"
#include "platform/ui/ImageView.h"
#include "templates/VideoTemplatesMergeViewController.h"

namespace ov {

namespace {

QString backgroundText(const char* key) { return QString::fromStdString(Tessakit::localized(key)); }

QFont backgroundFont(int size) {
    QFont font;
    font.setPixelSize(size);
    return font;
}

} // namespace

// Looks at the sessions of all cards, not just the selected one, so a background in progress on
// one card also blocks the button on the others. Slots can be null, since a session is made only
// when its card first needs one.
bool VideoTemplatesMergeViewController::busy() const {
    if (isProcessing_) return true;
    for (const auto& session : vbgSessions_) {
        if (session && session->isProcessing()) return true;
    }
    return false;
}

// Makes the card's session on first use and returns the same one afterwards. Asking for index 2
// with no sessions yet grows the vector to three slots and leaves 0 and 1 null. The sessions are
// held by pointer, so a reference to one stays valid when the vector grows later.
VirtualBackgroundSession& VideoTemplatesMergeViewController::vbgSession(std::size_t index) {
    if (vbgSessions_.size() <= index) vbgSessions_.resize(index + 1);
    auto& slot = vbgSessions_[index];
    if (slot) return *slot;
    slot = std::make_unique<VirtualBackgroundSession>(nullptr, services_.virtualBackgroundPollInterval);
    QPointer<VideoTemplatesMergeViewController> weak(this);
    // The card number comes back as an int, so it is checked for below zero and past the end
    // before it is used as an index. The result is stored for whichever card it names, but the
    // screen is redrawn only when that card is the selected one.
    slot->onApplied = [weak](int card, const std::string& source, std::int64_t background) {
        if (!weak || card < 0 || static_cast<std::size_t>(card) >= weak->backgrounds_.size()) return;
        weak->backgrounds_[static_cast<std::size_t>(card)] = CardBackground{background, source};
        if (static_cast<std::size_t>(card) == weak->selected()) weak->showCard(weak->selected(), false);
    };
    slot->onReverted = [weak](int card, const std::optional<std::string>&) {
        if (!weak || card < 0 || static_cast<std::size_t>(card) >= weak->backgrounds_.size()) return;
        // With the entry empty the button offers to add a background again.
        weak->backgrounds_[static_cast<std::size_t>(card)].reset();
        if (static_cast<std::size_t>(card) == weak->selected()) weak->showCard(weak->selected(), false);
    };
    // The raw session pointer is sound here because the session itself owns this callback.
    slot->onChange = [weak, session = slot.get()] {
        if (!weak) return;
        // A status answered (whatever it said): the status card collapses.
        if (!session->isProcessing()) weak->collapseProgressView();
        weak->refreshVirtualBackgroundOverlay();
    };
    return *slot;
}

void VideoTemplatesMergeViewController::collapseProgressView() {
    if (!progressView_) progressView_ = platform::makeView<VideoStatusProgressView>(contentView_);
    progressView_->setGeometry(progressView_->x(), progressView_->y(), progressView_->width(), 0);
    progressView_->hide();
}

// Drops the old overlay and builds a new one only if the selected card has a session that is not
// idle and the player is visible. Switching cards therefore never leaves another card's progress
// on screen.
void VideoTemplatesMergeViewController::refreshVirtualBackgroundOverlay() {
    const std::size_t index = selected();
    if (vbgOverlay_) vbgOverlay_->deleteLater();
    vbgOverlay_ = nullptr;
    if (index >= vbgSessions_.size() || !vbgSessions_[index] || !videoPlayer_ || !videoPlayer_->isVisible()) return;
    auto& session = *vbgSessions_[index];
    if (session.phase() == VirtualBackgroundSession::Phase::idle) return;
    vbgOverlay_ = platform::makeView<VirtualBackgroundOverlay>(session, contentView_);
    vbgOverlay_->setGeometry(videoPlayer_->geometry());
    vbgOverlay_->refresh();
}

// The result serves two purposes: whether it has a value decides if the button is shown, and the
// value is the asset id the background is applied to or removed from.
std::optional<std::int64_t> VideoTemplatesMergeViewController::virtualBackgroundAsset(
    const VideoMergeVideoTemplateCard& card) const {
    if (card.isLocked()) return std::nullopt; // the template's own clip
    switch (cardContentKind(card)) {
    case CardContentKind::recordedClip:
        // A recording of this flow, once the back end has it.
        if (card.localVideo && card.localVideo->assetID > 0) return card.localVideo->assetID;
        return std::nullopt;
    case CardContentKind::importedClip: {
        // A clip of the user's library, unless its asset type refused a background when it was
        // picked. A clip imported from disk never gets one.
        if (card.localVideo || !card.libraryVideo || card.libraryVideo->id.value_or(0) <= 0) return std::nullopt;
        // The refusal list is searched by the card's content id, while the id handed back is that
        // of the library video.
        const std::int64_t content = card.contentAssetID().value_or(0);
        if (std::find(templateVideoId_.begin(), templateVideoId_.end(), content) != templateVideoId_.end())
            return std::nullopt;
        return card.libraryVideo->id;
    }
    case CardContentKind::imageTile:
    case CardContentKind::chooser:
        break;
    }
    return std::nullopt;
}

// The button and its icons are made once, on the first call; later calls only update visibility,
// title and position. The click is connected in that same block, because connecting on each call
// would run vcViewClicked several times for one click.
void VideoTemplatesMergeViewController::updateVirtualBackgroundButton(const MergeCard& card) {
    const std::size_t index = selected();
    const bool offered = virtualBackgroundAsset(*card).has_value();
    if (!virtualContainerView_) {
        virtualContainerView_ = new OVButton(contentView_);
        virtualContainerView_->setObjectName(QStringLiteral("VirtualContainerView"));
        virtualContainerView_->setBordered(false);
        virtualContainerView_->setCornerRadius(10);
        virtualContainerView_->ensureLayer().backgroundColor = QColor::fromRgbF(0.97, 0.97, 0.97);
        connect(virtualContainerView_, &QAbstractButton::clicked, this,
                &VideoTemplatesMergeViewController::vcViewClicked);
        // The way in (a chevron) and the way out (a cross), one shown at a time.
        for (auto* icon : {&rightChevronImageView1_, &rightChevronImageView2_}) {
            *icon = new platform::ImageView(virtualContainerView_);
            (*icon)->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        rightChevronImageView1_->setObjectName(QStringLiteral("rightChevronImageView1"));
        rightChevronImageView1_->setImage(platform::namedImage("chevron.right"));
        rightChevronImageView2_->setObjectName(QStringLiteral("rightChevronImageView2"));
        rightChevronImageView2_->setImage(platform::namedImage("xmark"));
    }
    virtualContainerView_->setVisible(offered);
    // Runs before the early return, so that moving to a card without an offer also removes the
    // overlay.
    refreshVirtualBackgroundOverlay();
    if (!offered) return;
    const bool applied = index < backgrounds_.size() && backgrounds_[index];
    virtualContainerView_->setAttributedTitle(platform::PushButton::AttributedTitle{
        applied ? QStringLiteral("Remove Virtual Background") : QStringLiteral("Virtual Background"),
        QColor(244, 122, 88), backgroundFont(16)});
    rightChevronImageView1_->setVisible(!applied);
    rightChevronImageView2_->setVisible(applied);
    // QRect::bottom() is top + height - 1, hence the + 1: a frame with top 100 and height 200 has
    // bottom() 299, and the button starts at 315, 15 points below the frame. With a content width
    // of 400 the button is 370 wide, which puts the chevron at x 345 and the cross at x 340.
    const QRect frame = contentFrame();
    virtualContainerView_->setGeometry(15, frame.bottom() + 1 + 15, contentView_->width() - 30, 65);
    const int middle = (65 - 20) / 2;
    rightChevronImageView1_->setGeometry(virtualContainerView_->width() - 5 - 20, middle, 20, 20);
    rightChevronImageView2_->setGeometry(virtualContainerView_->width() - 10 - 20, middle, 20, 20);
    virtualContainerView_->raise();
}

// One button does both jobs: without a background on the card it opens the picker, with one it
// asks and then removes it. The offer is worked out again here instead of relying on the button
// having been visible.
void VideoTemplatesMergeViewController::vcViewClicked() {
    const std::size_t index = selected();
    const auto card = selectedCard();
    if (busy() || !card || index >= backgrounds_.size()) return;
    const auto offered = virtualBackgroundAsset(*card);
    if (!offered) return;
    const std::int64_t asset = *offered;
    if (!backgrounds_[index]) {
        auto& factory = libraryPickerFactory();
        if (!factory) return;
        QPointer<VideoTemplatesMergeViewController> weak(this);
        LibraryPickRequest request;
        request.kind = LibraryPickRequest::Kind::virtualBackground;
        request.videoAssetID = asset;
        // The index is captured at the click, so the background goes to the card it was picked for
        // even if another card is selected by then.
        request.applied = [weak, index](const std::string& source, const std::string& assetID,
                                        std::int64_t background) {
            if (!weak) return;
            // The back end took the background: the picker has done its part and goes, so the
            // card's progress shows and nothing is applied twice.
            weak->closeLibraryPicker();
            weak->vbgSession(index).didApplyVirtualBackground(static_cast<int>(index), source, assetID, background);
        };
        libraryController_ = factory(this, std::move(request));
        if (!libraryController_) return;
        libraryController_->setGeometry(rect());
        libraryController_->show();
        libraryController_->raise();
        return;
    }
    const int answer = runAlert(QStringLiteral("Alert"),
                                QStringLiteral("Are you sure you want to remove virtual background for this video?"),
                                {backgroundText("ov.mobile.common.cancel"), backgroundText("ov.mobile.common.delete")});
    // Only the second button, the delete one, goes on; every other answer leaves the background as
    // it is.
    if (answer != platform::Alert::secondButtonReturn) return;
    // The card's entry is not cleared here but in onReverted, so until the session reports the
    // removal the card still counts as having its background.
    vbgSession(index).revert(static_cast<int>(index), backgrounds_[index]->background, asset);
}

// The member is cleared first, so a second call finds nothing to close. The picker is hidden at
// once but freed with deleteLater, because this also runs from the picker's own applied callback,
// and deleting it there would destroy an object still in use.
void VideoTemplatesMergeViewController::closeLibraryPicker() {
    QWidget* picker = libraryController_.data();
    libraryController_ = nullptr;
    if (!picker) return;
    picker->hide();
    picker->deleteLater();
}

} // namespace ov
