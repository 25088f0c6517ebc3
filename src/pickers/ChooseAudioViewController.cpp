/*
 * Runs the track picker: it loads tracks through the shared model, shows them as table rows and
 * previews one at a time. setupView puts observers on the model before fetching, and the answer
 * comes back through showAudios or showError, which offers a retry. The previewed row lives in the
 * model's selectedIndexPath, where item -1 means none; playAudio and stopAudio write it and
 * makeCell reads it. Choosing a row or going back stops the preview and ends in removeView.
 */
#include "pickers/ChooseAudioViewController.h"

#include "Tessakit/Localized.h"
#include "foundation/controls/ImageTint.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/ImageAssets.h"
#include "templates/SheetStyle.h"

namespace ov {

ChooseAudioViewController::ChooseAudioViewController(std::shared_ptr<SelectAudioViewModel> viewModel, QWidget* parent)
    : platform::View(parent), viewModel_(std::move(viewModel)) {
    // The model is shared, so rows of an earlier list could otherwise appear here before the new
    // tracks arrive.
    viewModel_->resetForNewList();
    resize(defaultSize);
    setWindowTitle(QString::fromStdString(Tessakit::localized("ov.mobile.videoTemplates.audioPicker.selectAudio")));
    backButton_ = new OVButton(this);
    backButton_->setText("Back");
    backButton_->setTitleColor(sheet::systemOrange);
    backButton_->setImage(tinted(platform::namedImage("back_button"), sheet::systemOrange));
    backButton_->setImagePosition(platform::PushButton::ImagePosition::imageLeft);
    backButton_->setBordered(false);
    backButton_->setCornerRadius(10);
    backButton_->updateAttributedTitle();
    connect(backButton_, &QPushButton::clicked, this, &ChooseAudioViewController::dismissVC);
}

ChooseAudioViewController::~ChooseAudioViewController() {
    // The progress timer goes before the player it reads.
    audioPlayerOberverToken_.reset();
    if (audioPlayer_) audioPlayer_->pause();
    audioPlayer_.reset();
}

void ChooseAudioViewController::setupView() {
    setObjectName("ChooseAudioViewController");
    titleLabel_ = new NSLabel(this);
    titleLabel_->setText("Select Audio");
    titleLabel_->setFont(sheet::systemFont(18, true));
    titleLabel_->setAlignment(Qt::AlignCenter);
    setTextColor(*titleLabel_, Qt::black);

    scrollView_ = new ScrollView(this);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_ = new MusicTableView;
    tableView_->rowHeight = ChooseAudioCell::rowHeight;
    // The table pulls its rows from the model through these closures, so reloadData is enough to
    // show a new list.
    tableView_->numberOfRows = [this] { return static_cast<int>(viewModel_->audios.size()); };
    tableView_->viewForRow = [this](int row) { return makeCell(row); };
    tableView_->selectionDidChange = [this](const std::vector<int>& rows) { tableViewSelectionDidChange(rows); };
    scrollView_->setWidgetResizable(true);
    scrollView_->setWidget(tableView_);

    // The model can outlive this picker and keeps these observers, so they hold a guarded pointer
    // rather than a bare this.
    QPointer<ChooseAudioViewController> self(this);
    viewModel_->audiosBindable->observer = [self](const std::vector<Audio>&) {
        if (self) self->showAudios();
    };
    viewModel_->errorBindable->observer = [self](const OVError& error) {
        if (self) self->showError(error);
    };
    noDataView()->topViewMargin = -30;

    activityIndicator_ = platform::makeView<ActivityIndicator>(this);
    activityIndicator_->startAnimating();
    // The fetch comes last: showAudios and showError use the spinner and the table without a null
    // check, and the observers must be in place to hear the answer.
    viewModel_->fetchAudios();
}

// Built hidden on first use, then reused: the pointer is kept even after removeFromSuperview, so a
// later error configures the same view again.
NoDataView* ChooseAudioViewController::noDataView() {
    if (!noDataView_) {
        noDataView_ = platform::makeView<NoDataView>(this);
        noDataView_->hide();
    }
    return noDataView_;
}

void ChooseAudioViewController::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    // A resize that comes before setupView finds no parts to place.
    if (!scrollView_) return;
    backButton_->setGeometry(10, 10, 80, 37);
    titleLabel_->setGeometry(0, 10, width(), 35);
    // At the default height of 300 the list gets 260 points; a view lower than the header gives it
    // 0 rather than a negative height.
    scrollView_->setGeometry(0, headerHeight, width(), std::max(0, height() - headerHeight));
    const QSize indicator = activityIndicator_->sizeHint();
    // The spinner's centre is 10 points below the middle, so at y 160 for a height of 300.
    activityIndicator_->setGeometry((width() - indicator.width()) / 2, height() / 2 + 10 - indicator.height() / 2,
                                    indicator.width(), indicator.height());
    // The title spans the full width and was created after the button, so it would otherwise lie
    // over Back.
    backButton_->raise();
}

void ChooseAudioViewController::paintEvent(QPaintEvent*) { sheet::paintTopRoundedSheet(*this); }

ChooseAudioCell* ChooseAudioViewController::cell(int row) const {
    return qobject_cast<ChooseAudioCell*>(tableView_->viewAtRow(row));
}

QWidget* ChooseAudioViewController::makeCell(int row) {
    // The index is not checked here: row must be below the count given by numberOfRows.
    const Audio& track = viewModel_->audios[static_cast<std::size_t>(row)];
    auto* cell = platform::makeView<ChooseAudioCell>();
    cell->resize(tableView_->width(), ChooseAudioCell::rowHeight);
    cell->setChecked(viewModel_->isChecked(static_cast<std::size_t>(row)));
    const auto& previewed = viewModel_->selectedIndexPath;
    // A cell rebuilt during a preview picks up its stop button and ring again. An item of -1
    // matches no row.
    const bool playing = audioPlayer_ && previewed && previewed->item == row;
    cell->configure(track, SelectAudioViewModel::isNoMusic(track), playing, false);
    if (playing) {
        cell->playButton->setProgress(playedFraction(audioPlayer_->currentTime(), audioPlayer_->duration()), true);
    } else {
        cell->playButton->setProgress(0, false);
    }
    QPointer<ChooseAudioViewController> self(this);
    // The state is the one after the click, so stop means that playing should begin. The track is
    // captured by copy and stays valid when the list is reloaded.
    cell->playButtonClicked = [self, row, track](AudioPlayButton::State state) {
        if (!self) return;
        if (state == AudioPlayButton::State::stop) {
            self->playAudio(track, row);
        } else {
            self->stopAudio(row, false);
        }
    };
    return cell;
}

// --- Loading

void ChooseAudioViewController::showAudios() {
    activityIndicator_->stopAnimating();
    // Tests the member instead of calling noDataView(), which would build a view only to remove
    // it.
    if (noDataView_) noDataView_->removeFromSuperview();
    tableView_->reloadData();
}

void ChooseAudioViewController::showError(const OVError& error) {
    activityIndicator_->stopAnimating();
    QPointer<ChooseAudioViewController> self(this);
    noDataView()->actionButtonHandler = [self](NoDataView*) {
        if (self) self->retryFetch();
    };
    const char* image = error.type == ErrorType::noNetwork ? "internet" : "Something-went-wrong";
    noDataView()->configure(
        scrollView_,
        NoDataView::Type2{platform::namedImage(image), QString::fromStdString(error.localizedDescription), "Retry"});
    // Keeps Back on top of whatever configure has just put in place.
    backButton_->raise();
}

void ChooseAudioViewController::retryFetch() {
    noDataView()->actionButtonHandler = nullptr;
    noDataView()->removeFromSuperview();
    activityIndicator_->startAnimating();
    activityIndicator_->raise();
    viewModel_->fetchAudios();
}

// --- Choosing

void ChooseAudioViewController::tableViewSelectionDidChange(const std::vector<int>& rows) {
    if (rows.size() != 1) return;
    const int row = rows.front();
    if (row < 0 || row >= static_cast<int>(viewModel_->audios.size())) return;
    // The handlers may close (even delete) the screens this picker lies on.
    QPointer<ChooseAudioViewController> self(this);
    // This copy keeps the model alive while chooseRow runs its handler, even if that handler
    // deletes the picker.
    const auto model = viewModel_;
    model->chooseRow(static_cast<std::size_t>(row));
    if (!self) return;
    // Called through a copy, so the function survives if it deletes the picker that owns the
    // original.
    if (auto chosen = ClickHandler) chosen();
    if (!self) return;
    stopAudio(row, true);
    if (auto* chosen = cell(row)) chosen->setChecked(true);
    removeView();
}

void ChooseAudioViewController::dismissVC() {
    // With keepRing true stopAudio looks up no cell, so -1 is fine for no preview.
    stopAudio(viewModel_->selectedIndexPath ? viewModel_->selectedIndexPath->item : -1, true);
    removeView();
    // removeView only schedules the deletion, so the handler can still be read here.
    if (auto back = backClickHandler) back();
}

void ChooseAudioViewController::removeView() {
    hide();
    // This is reached from signals of the picker's own children; deleting at once would destroy
    // the sender while it is still emitting.
    deleteLater();
}

// --- The preview

void ChooseAudioViewController::playAudio(const Audio& track, int row) {
    auto& previewed = viewModel_->selectedIndexPath;
    if (!previewed) previewed = IndexPath{};
    if (previewed->item != -1) {
        // Copied because stopAudio sets the item to -1. With row 2 previewing and row 5 clicked,
        // row 2's button is clicked and its preview dropped before the item becomes 5.
        const int other = previewed->item;
        if (auto* otherCell = cell(other)) otherCell->playButton->viewClicked();
        stopAudio(other, false);
    }
    previewed->item = row;
    auto& environment = AudioPreviewEnvironment::shared();
    audioPlayer_ = environment.makePlayer(track.url);
    QPointer<ChooseAudioViewController> self(this);
    // Playing and the progress timer wait until the player is ready. The row is read from the
    // model at that moment, so the item has to be set by then.
    audioPlayer_->onReadyToPlay = [self] {
        if (!self || !self->audioPlayer_) return;
        if (const auto& indexPath = self->viewModel_->selectedIndexPath) self->addProgressObserver(indexPath->item);
        self->audioPlayer_->play();
    };
    // The track's length, read from its file away from the main thread.
    platform::GlobalQueue::async([self, read = environment.readDuration, url = track.url, id = track.id, row] {
        std::optional<double> seconds = read ? read(url) : std::nullopt;
        platform::MainQueue::async([self, id, row, seconds] {
            if (self) self->storeTrackDuration(id, row, seconds);
        });
    });
}

// Stops the current player whatever row is passed: row only names the ring to empty. Without a
// player it still resets the item and, unless keepRing, the ring.
void ChooseAudioViewController::stopAudio(int row, bool keepRing) {
    if (audioPlayer_) {
        // Cleared first, so a player that becomes ready late cannot start the preview again.
        audioPlayer_->onReadyToPlay = nullptr;
        audioPlayer_->pause();
        audioPlayerOberverToken_.reset();
    }
    audioPlayer_.reset();
    if (auto& previewed = viewModel_->selectedIndexPath) previewed->item = -1;
    if (!keepRing) {
        if (auto* rowCell = cell(row)) rowCell->playButton->setProgress(0, false);
    }
}

void ChooseAudioViewController::addProgressObserver(int row) {
    // Assigning here destroys an earlier timer, so at most one runs. The timer has no parent; this
    // pointer alone owns it.
    audioPlayerOberverToken_ = std::make_unique<QTimer>();
    audioPlayerOberverToken_->setInterval(progressInterval);
    connect(audioPlayerOberverToken_.get(), &QTimer::timeout, this, [this, row] {
        if (audioPlayer_) updateProgress(row, audioPlayer_->currentTime());
    });
    audioPlayerOberverToken_->start();
}

void ChooseAudioViewController::updateProgress(int row, double time) {
    if (!audioPlayer_) return;
    // A row without a cell just skips the drawing, and the preview plays on.
    if (auto* rowCell = cell(row))
        rowCell->playButton->setProgress(playedFraction(time, audioPlayer_->duration()), true);
}

void ChooseAudioViewController::storeTrackDuration(std::int64_t trackID, int row, std::optional<double> duration) {
    // A length that could not be read leaves the track unchanged, and a list that has become
    // shorter may no longer have this row.
    if (!duration || row < 0 || row >= static_cast<int>(viewModel_->audios.size())) return;
    // The list may have been loaded again since: only the same track takes the length.
    Audio& track = viewModel_->audios[static_cast<std::size_t>(row)];
    if (track.id == trackID) track.duration = duration;
}

} // namespace ov
