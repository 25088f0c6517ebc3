/*
 * Shows a sheet of genres and leads from a chosen genre to a track picker laid over the same
 * sheet. A row click stores the genre in the view model, which both pickers share, then asks a
 * registered factory for the track picker and hides the list; two callbacks handed to that picker
 * either bring the list back or close the whole sheet. The factories sit in one process-wide table
 * that must be filled before a track picker or volume sheet is requested; an empty slot logs a
 * warning and opens nothing.
 */
#include "templates/ChooseGenreViewController.h"

#include "platform/Log.h"
#include "platform/ui/ColorAssets.h"
#include "templates/MusicPickers.h"
#include "templates/SheetStyle.h"

namespace ov {

namespace {

using sheet::systemFont;

// A row of the genre list: the genre's name in black on white.
class GenreCell final : public QWidget {
public:
    explicit GenreCell(const QString& name) {
        // A child widget does not paint its palette's Window colour unless auto-fill is on, so the
        // white below depends on this.
        setAutoFillBackground(true);
        QPalette white = palette();
        white.setColor(QPalette::Window, Qt::white);
        setPalette(white);
        text_ = new NSLabel(this);
        text_->setObjectName("genreText");
        text_->setText(name);
        text_->setFont(systemFont(12));
        setTextColor(*text_, Qt::black);
        // Lets clicks on the text pass through to what lies beneath, so the label does not swallow
        // them.
        text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void resizeEvent(QResizeEvent*) override { text_->setGeometry(rect().adjusted(10, 0, -10, 0)); }

private:
    NSLabel* text_;
};

} // namespace

ChooseGenreViewController::ChooseGenreViewController(std::int64_t templateID, VideoTemplatesRequestManager& dataManager,
                                                     const std::optional<Audio>& current,
                                                     SelectAudioViewModel::SelectionHandler handler, QWidget* parent)
    : platform::View(parent), viewModel_(SelectAudioViewModel::make(templateID, dataManager)) {
    viewModel_->selectedAudio = current;
    viewModel_->audioSelectionHandler = std::move(handler);
    // openGenrePicker later keeps this height but stretches the sheet to its opener's width.
    resize(defaultSize);
}

void ChooseGenreViewController::setupView() {
    setObjectName("ChooseGenreViewController");
    cancelButton_ = new OVButton(this);
    cancelButton_->setText("Cancel");
    cancelButton_->setTitleColor(sheet::systemOrange);
    cancelButton_->setBordered(false);
    cancelButton_->setCornerRadius(10);
    cancelButton_->updateAttributedTitle();
    connect(cancelButton_, &QPushButton::clicked, this, &ChooseGenreViewController::dismissVC);

    titleLabel_ = new NSLabel(this);
    titleLabel_->setText("Choose Genre");
    titleLabel_->setFont(systemFont(18, true));
    titleLabel_->setAlignment(Qt::AlignCenter);
    setTextColor(*titleLabel_, Qt::black);

    scrollView_ = new ScrollView(this);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Made without a parent because the scroll view takes ownership in setWidget below. The table
    // therefore goes away with this view, which is what lets its callbacks capture a plain this.
    tableView_ = new MusicTableView;
    tableView_->rowHeight = itemHeight;
    tableView_->gridColor = platform::namedColorAsset("secondary_text_color");
    tableView_->numberOfRows = [this] { return static_cast<int>(viewModel_->genres.size()); };
    tableView_->viewForRow = [this](int row) { return makeRow(row); };
    tableView_->selectionDidChange = [this](const std::vector<int>& rows) { tableViewSelectionDidChange(rows); };
    scrollView_->setWidgetResizable(true);
    scrollView_->setWidget(tableView_);
    // Comes last, so that the row height and the callbacks are in place when the table loads.
    tableView_->reloadData();
}

// Does no range check: the row must be below the count that numberOfRows reports.
QWidget* ChooseGenreViewController::makeRow(int row) {
    const auto name = description(viewModel_->genres[static_cast<std::size_t>(row)]);
    return new GenreCell(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

void ChooseGenreViewController::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    // The children are null until setupView has run, and a resize before that has nothing to lay
    // out.
    if (!cancelButton_) return;
    cancelButton_->setGeometry(10, 10, 70, 37);
    titleLabel_->setGeometry(0, 10, width(), 35);
    // The title spans the full width so that its text is centred on the sheet, which makes it
    // overlap the button at x 10 to 80. Raising the button after the title keeps it on top and
    // clickable.
    titleLabel_->raise();
    cancelButton_->raise();
    // At the default height of 300 the list gets 260; a sheet shorter than the header gives 0
    // instead of a negative height.
    scrollView_->setGeometry(0, headerHeight, width(), std::max(0, height() - headerHeight));
    if (trackPicker_) trackPicker_->setGeometry(rect());
}

void ChooseGenreViewController::paintEvent(QPaintEvent*) { sheet::paintTopRoundedSheet(*this); }

void ChooseGenreViewController::dismissVC() { removeView(); }

// Deletion is deferred because this runs inside a click of the child Cancel button or a callback
// from the track picker; deleting at once would destroy objects whose code is still on the stack.
void ChooseGenreViewController::removeView() {
    hide();
    deleteLater();
}

// Reverses the three hide calls made when a track picker opens.
void ChooseGenreViewController::showGenreList() {
    scrollView_->show();
    cancelButton_->show();
    titleLabel_->show();
}

void ChooseGenreViewController::tableViewSelectionDidChange(const std::vector<int>& rows) {
    if (rows.size() != 1) return;
    const int row = rows.front();
    if (row < 0 || row >= static_cast<int>(viewModel_->genres.size())) return;
    // Set before the factory is called, so the track picker is built on a model that already holds
    // its genre.
    viewModel_->selectedGenre = viewModel_->genres[static_cast<std::size_t>(row)];
    const auto& make = musicPickerFactories().makeTrackPicker;
    if (!make) {
        platform::log(platform::LogLevel::warning, "music", "no track picker is registered");
        return;
    }
    // The callbacks may be kept longer than this sheet lives. The guarded pointer turns null on
    // deletion, and a late call then does nothing.
    QPointer<ChooseGenreViewController> self(this);
    auto back = [self] {
        if (self) self->showGenreList();
    };
    auto chosen = [self] {
        if (self) self->removeView();
    };
    // A picker left from an earlier choice is released before its pointer is overwritten, and
    // deferred in case its own code is still running.
    if (trackPicker_) trackPicker_->deleteLater();
    trackPicker_ = make(viewModel_, back, chosen, this);
    // The list is hidden further down, so a factory that makes nothing leaves the genres on
    // screen.
    if (!trackPicker_) return;
    trackPicker_->setGeometry(rect());
    scrollView_->hide();
    cancelButton_->hide();
    titleLabel_->hide();
    trackPicker_->show();
    trackPicker_->raise();
}

// --- Opening

MusicPickerFactories& musicPickerFactories() {
    // Built on the first call, so registration works even during static initialisation, and each
    // caller changes the same table.
    static MusicPickerFactories factories;
    return factories;
}

ChooseGenreViewController* openGenrePicker(QWidget* opener, std::int64_t templateID,
                                           VideoTemplatesRequestManager& dataManager,
                                           const std::optional<Audio>& current,
                                           SelectAudioViewModel::SelectionHandler handler) {
    auto* picker =
        platform::makeView<ChooseGenreViewController>(templateID, dataManager, current, std::move(handler), opener);
    const int h = ChooseGenreViewController::defaultSize.height();
    // Aligned to the opener's bottom edge: in an opener of 800 by 600 the sheet starts at y 300
    // and is 800 wide.
    picker->setGeometry(0, opener->height() - h, opener->width(), h);
    picker->show();
    picker->raise();
    return picker;
}

QWidget* openVolumeSheet(QWidget* opener, const QRect& frame, MusicVolumeRequest request) {
    const auto& make = musicPickerFactories().makeVolumeSheet;
    if (!make) {
        platform::log(platform::LogLevel::warning, "music", "no volume sheet is registered");
        return nullptr;
    }
    QWidget* sheet = make(std::move(request), opener);
    // The factory may decline; the caller gets null here just as when none is registered.
    if (!sheet) return nullptr;
    sheet->setGeometry(frame);
    sheet->show();
    sheet->raise();
    return sheet;
}

} // namespace ov
