/*
 * Draws the teleprompter's script panel and turns clicks into calls on the view model, which holds
 * the scripts and sends the requests. Two pages lie on top of each other and one is shown at a
 * time: the list and the form. A fetch ends in showScripts or showError; a save or delete that
 * succeeds fetches again instead of changing the rows by hand. Rows know their script by its
 * position alone, so they are rebuilt whenever a new list arrives. Closing or choosing hides the
 * panel and reports a text to the delegate.
 */
#include "pickers/TPScriptsListView.h"

#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"
#include "foundation/EventNames.h"
#include "foundation/EventTracker.h"
#include "foundation/controls/ImageTint.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ImageAssets.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace ov {

namespace {

const QColor orange = NSColor::fromRGB(244, 122, 88);

QFont systemFont(int size, bool bold = false) {
    QFont font;
    font.setPixelSize(size);
    font.setBold(bold);
    return font;
}

// Without a background the layer gets no fill, so the caller can give the button an outline
// instead, as the row's Edit button does.
platform::PushButton* titledButton(const QString& title, QColor textColor, std::optional<QColor> background,
                                   QWidget* parent) {
    auto* button = new platform::PushButton(parent);
    button->setBordered(false);
    button->setAttributedTitle(platform::PushButton::AttributedTitle{title, textColor, systemFont(13)});
    if (background) button->ensureLayer().backgroundColor = *background;
    button->ensureLayer().cornerRadius = 5;
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

NSLabel* whiteLabel(QWidget* parent, const QFont& font) {
    auto* label = new NSLabel(parent);
    label->setFont(font);
    setTextColor(*label, Qt::white);
    return label;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Row

MyTableCellView::MyTableCellView(const TPScript& script, int row, QWidget* parent) : BaseView(parent), row_(row) {
    // The script isn't kept: its texts are copied into the labels and the row remembers its
    // position alone. A missing title or content shows as empty text.
    setObjectName("MyTableCellView");
    setFixedHeight(TPScriptsListView::rowHeight);
    setCornerRadius(5);
    ensureLayer();
    titleTextField = whiteLabel(this, systemFont(13, true));
    titleTextField->setText(QString::fromStdString(script.title.value_or("")));
    expTextField = whiteLabel(this, systemFont(12));
    // simplified() turns line breaks and runs of spaces into single spaces, so a script of many
    // short lines still fills the excerpt.
    expTextField->setText(QString::fromStdString(script.content.value_or("")).simplified());
    editButton = titledButton("Edit", orange, std::nullopt, this);
    editButton->ensureLayer().borderColor = orange;
    editButton->ensureLayer().borderWidth = 1;
    deleteButton = new platform::PushButton(this);
    deleteButton->setBordered(false);
    deleteButton->setImage(tinted(platform::namedImage("delete"), orange));
    deleteButton->setImagePosition(platform::PushButton::ImagePosition::imageOnly);
    deleteButton->setCursor(Qt::PointingHandCursor);
    // Starts in the look of a row without the pointer; setHovered shows both buttons.
    editButton->hide();
    deleteButton->hide();
}

void MyTableCellView::resizeEvent(QResizeEvent* event) {
    BaseView::resizeEvent(event);
    const int w = width();
    // Qt counts y from the top, so the offsets are taken from the height. In a row 60 high and 500
    // wide the title is at y 10 and the excerpt at y 30, both 400 wide, which leaves the right 100
    // for the buttons at x 405 and 455.
    const int h = height();
    // Placed from the row's bottom-left corner: title at 35-50, excerpt at 0-30.
    titleTextField->setGeometry(0, h - 50, w - 100, 15);
    expTextField->setGeometry(0, h - 30, w - 100, 30);
    expTextField->setText(expTextField->fontMetrics().elidedText(expTextField->text(), Qt::ElideRight, (w - 100) * 2));
    editButton->setGeometry(w - 95, h - 47, 30, 30);
    deleteButton->setGeometry(w - 45, h - 49, 30, 30);
}

// Both states set buttons, background and cursor in full, so repeated calls do no harm. Unsetting
// the cursor lets the parent's show again.
void MyTableCellView::setHovered(bool hovered) {
    editButton->setVisible(hovered);
    deleteButton->setVisible(hovered);
    setBackgroundColor(hovered ? std::optional<QColor>(NSColor::fromRGB(128, 125, 125, 0.5)) : std::nullopt);
    if (hovered) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

void MyTableCellView::enterEvent(QEnterEvent* event) {
    BaseView::enterEvent(event);
    setHovered(true);
}

void MyTableCellView::leaveEvent(QEvent* event) {
    BaseView::leaveEvent(event);
    setHovered(false);
}

// A press that is dragged off the row and let go there chooses nothing. Releases on Edit and
// delete go to those buttons and don't arrive here.
void MyTableCellView::mouseReleaseEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint()) && onChoose) {
        onChoose(row_);
    }
}

// ---------------------------------------------------------------------------------------------
// The list

TPScriptsListView::TPScriptsListView(QWidget* parent) : TpScriptList(parent) {
    setObjectName("TPScriptsListView");
    // Set before setupViews so that the alert is in place before the first request can fail. It
    // can be replaced from outside, and each alert of this view goes through it.
    runAlert = [this](const QString& message, const QString& informative, const QStringList& buttons) {
        return platform::Alert::runCritical(this, message, informative, buttons);
    };
    setupViews();
}

void TPScriptsListView::setupViews() {
    // Qt holds back the resize event of a widget that isn't shown yet, so resizeEvent, which uses
    // all the parts, first runs after they are built.
    resize(panelSize);
    allScript_ = new QWidget(this);
    addScriptView_ = new QWidget(this);
    addScriptView_->hide();

    titleLabel_ = whiteLabel(allScript_, systemFont(18, true));
    titleLabel_->setText("All Script");
    titleLabel_->setAlignment(Qt::AlignCenter);
    closeButton_ = titledButton("Cancel", Qt::white, orange, allScript_);
    connect(closeButton_, &QPushButton::clicked, this, [this] { closeButtonClicked(); });
    addScript_ = new platform::PushButton(allScript_);
    addScript_->setObjectName("addScript");
    addScript_->setBordered(false);
    addScript_->setImage(tinted(platform::namedImage("plus"), orange));
    addScript_->setImagePosition(platform::PushButton::ImagePosition::imageOnly);
    addScript_->imageScaling = platform::ImageScaling::axesIndependently;
    addScript_->setCursor(Qt::PointingHandCursor);
    connect(addScript_, &QPushButton::clicked, this, [this] { addScriptButtonClicked(); });

    tableContainer_ = new QScrollArea(allScript_);
    tableContainer_->setFrameShape(QFrame::NoFrame);
    tableContainer_->setWidgetResizable(true);
    tableContainer_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clears the scroll area, its viewport and the content widget, so the grid lines that
    // paintEvent draws on the panel beneath show through.
    tableContainer_->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    tableView_ = new QWidget;
    tableLayout_ = new QVBoxLayout(tableView_);
    tableLayout_->setContentsMargins(0, 0, 0, 0);
    tableLayout_->setSpacing(0);
    // The stretch stays the last item and pushes the rows to the top when they don't fill the
    // table; reloadData inserts its rows before it.
    tableLayout_->addStretch();
    tableContainer_->setWidget(tableView_);

    activityIndicator_ = platform::makeView<ActivityIndicator>(allScript_);
    activityIndicator_->setSize(ActivityIndicator::LayoutType::large);
    buildForm();

    // The callbacks are set before the first fetch, which comes last because its answer touches
    // the table, the indicator and the no-data view. They may hold `this` because the view model
    // is a member of this view.
    viewModel_.onScripts = [this] { showScripts(); };
    viewModel_.onError = [this](const OVError& error) { showError(error); };
    activityIndicator_->startAnimating();
    viewModel_.fetchScripts();
}

// Builds the form page with empty fields. Its page stays hidden until an add or edit click fills
// the fields and shows it.
void TPScriptsListView::buildForm() {
    backButton_ = new platform::PushButton(addScriptView_);
    backButton_->setObjectName("backButton");
    backButton_->setBordered(false);
    backButton_->setImage(tinted(platform::namedImage("back_button"), orange));
    backButton_->setAttributedTitle(platform::PushButton::AttributedTitle{"Back", orange, systemFont(13)});
    backButton_->setCursor(Qt::PointingHandCursor);
    connect(backButton_, &QPushButton::clicked, this, [this] { backButtonClicked(); });
    saveButton_ = titledButton("Save", Qt::white, orange, addScriptView_);
    saveButton_->setObjectName("saveButton");
    connect(saveButton_, &QPushButton::clicked, this, [this] { saveButtonClicked(); });

    const QString fieldStyle =
        "background: transparent; color: white; border: 0.5px solid white; border-radius: 5px; padding: 4px;";
    titleText_ = new QLineEdit(addScriptView_);
    titleText_->setPlaceholderText("Title");
    titleText_->setFont(systemFont(18));
    titleText_->setStyleSheet("QLineEdit { " + fieldStyle + " }");
    titleText_->setAttribute(Qt::WA_MacShowFocusRect, false);
    scriptText_ = new QPlainTextEdit(addScriptView_);
    scriptText_->setFont(systemFont(18));
    scriptText_->setStyleSheet("QPlainTextEdit { " + fieldStyle + " }");
}

void TPScriptsListView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(NSColor::secondaryTextColor(), 0.8));
    painter.setBrush(Qt::NoBrush);
    // Inset by 0.4, half the pen's width of 0.8, so the whole stroke falls inside the widget and
    // isn't cut at the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4), 3, 3);
    // Grid lines between the rows.
    if (allScript_->isVisible()) {
        painter.setPen(QPen(NSColor::secondaryTextColor(), 1));
        for (auto* row : rows_) {
            // The row's bottom edge in the panel's coordinates, with the scroll position already
            // counted in. Unscrolled, the first row ends at 32 + 60 = 92.
            const int y = row->mapTo(this, QPoint(0, row->height())).y();
            // Rows scrolled up behind the header or down past the panel's end get no line; without
            // this test lines would cross the title.
            if (y > tableContainer_->y() && y < height()) painter.drawLine(0, y, width(), y);
        }
    }
}

// Both pages cover the whole panel, and their parts are placed from its size. At 500 by 340 the
// table starts at y 32 and is 308 high, enough for five full rows of 60.
void TPScriptsListView::resizeEvent(QResizeEvent* event) {
    TpScriptList::resizeEvent(event);
    const int w = width();
    const int h = height();
    allScript_->setGeometry(rect());
    addScriptView_->setGeometry(rect());
    titleLabel_->setGeometry(0, 5, w, 27);
    // The width follows the button's own title, with 12 added for room at the sides.
    const int cancelWidth = closeButton_->sizeHint().width() + 12;
    closeButton_->setGeometry(10, 6, cancelWidth, 18);
    addScript_->setGeometry(w - 10 - 27, 5, 27, 27);
    tableContainer_->setGeometry(0, 32, w, h - 32);
    activityIndicator_->setGeometry(allScript_->rect());
    backButton_->setGeometry(10, 5, 50, 30);
    saveButton_->setGeometry(w - 10 - 50, 10, 50, 20);
    titleText_->setGeometry(10, 50, w - 20, 44);
    // Starts below the title field: 10 from the left, at y 50 + 44 + 20 = 114. At a height of 340
    // it is 216 high and ends 10 above the bottom.
    scriptText_->setGeometry(10, 50 + 44 + 20, w - 20, h - (50 + 44 + 20) - 10);
}

// Built on first use and hidden until it is configured. Code that just wants to know whether one
// exists must test noDataView_, since calling this makes one.
NoDataView* TPScriptsListView::noDataView() {
    if (!noDataView_) {
        noDataView_ = platform::makeView<NoDataView>(allScript_);
        noDataView_->imageViewSize = 130;
        noDataView_->backgroundView()->ensureLayer().backgroundColor = Qt::transparent;
        noDataView_->hide();
    }
    return noDataView_;
}

// Replaces all rows with new ones for the view model's present list. The row pointers handed out
// by rows() are no longer valid after this.
void TPScriptsListView::reloadData() {
    // Deleting a row also takes it out of the layout, which is left with its stretch.
    for (auto* row : rows_) delete row;
    rows_.clear();
    int index = 0;
    for (const auto& script : viewModel_.allScripts) {
        auto* row = new MyTableCellView(script, index, tableView_);
        // The position is captured by value. It stays right because a new list leads straight to
        // new rows with new positions.
        connect(row->editButton, &QPushButton::clicked, this, [this, index] { editScriptButtonClicked(index); });
        connect(row->deleteButton, &QPushButton::clicked, this, [this, index] { deleteScriptButtonClicked(index); });
        row->onChoose = [this](int chosen) { chooseRow(chosen); };
        // Inserting at the row's own index keeps the list's order and leaves the stretch at the
        // end.
        tableLayout_->insertWidget(index, row);
        rows_.push_back(row);
        ++index;
    }
}

// Runs after each successful fetch. An empty list shows the placeholder over the table, and a list
// with scripts takes away a placeholder left by an earlier empty or failed fetch.
void TPScriptsListView::showScripts() {
    if (viewModel_.allScripts.empty()) {
        noDataView()->configure(tableContainer_, NoDataView::Type1{platform::namedImage("Empty-state"), "No scripts!",
                                                                   "No scripts shared with you currently"});
    } else if (noDataView_) {
        noDataView_->actionButtonHandler = nullptr;
        noDataView_->removeFromSuperview();
    }
    // Needed for an empty list too: it clears the rows of scripts that are gone.
    reloadData();
    activityIndicator_->stopAnimating();
}

// Runs when a fetch fails. The rows aren't rebuilt, since the view model keeps its last list; the
// message and a Retry button are placed over the table.
void TPScriptsListView::showError(const OVError& error) {
    activityIndicator_->stopAnimating();
    const char* image = error.type == ErrorType::noNetwork ? "internet" : "Something-went-wrong";
    noDataView()->configure(
        tableContainer_,
        NoDataView::Type2{platform::namedImage(image), QString::fromStdString(error.localizedDescription), "Retry"});
    // The field can be used directly here because the accessor call above has made the view. Retry
    // starts the same fetch again, which ends here or in showScripts.
    noDataView_->actionButtonHandler = [this](NoDataView*) { refetch(); };
}

// Each start of the indicator is matched by a stop in showScripts or showError, whichever answers
// the fetch.
void TPScriptsListView::refetch() {
    activityIndicator_->startAnimating();
    viewModel_.fetchScripts();
}

void TPScriptsListView::showList() {
    addScriptView_->hide();
    allScript_->show();
}

// --- Actions

void TPScriptsListView::chooseRow(int row) {
    if (row < 0 || std::size_t(row) >= viewModel_.allScripts.size()) {
        return;
    }
    // Leaves the add mode, so a later save can't be taken for a new script by a flag left over.
    viewModel_.isCreatingScript = false;
    hide();
    if (delegate) {
        const auto& content = viewModel_.allScripts[std::size_t(row)].content;
        // A script without content gives a single space, which the delegate can tell from the
        // empty text that Cancel sends.
        delegate->didSelectScript(content ? *content : " ");
    }
}

void TPScriptsListView::closeButtonClicked() {
    EventTracker::track(Events::cancelButtonClickedTeleprompter);
    hide();
    if (delegate) {
        delegate->didSelectScript("");
    }
    // Cancel also lets go of the delegate, so nothing more is reported until one is set again.
    // Choosing a row keeps it.
    delegate = nullptr;
}

void TPScriptsListView::addScriptButtonClicked() {
    EventTracker::track(Events::addScriptClicked);
    // Puts the view model into add mode with a blank script, so that no id from an earlier edit
    // goes along with the save.
    viewModel_.beginAdding();
    titleText_->clear();
    scriptText_->clear();
    allScript_->hide();
    addScriptView_->show();
}

void TPScriptsListView::editScriptButtonClicked(int row) {
    EventTracker::track(Events::editScriptClicked);
    // A row outside the list, negative ones included since they become huge as size_t, gives an
    // empty form and a script without id.
    viewModel_.beginEditing(std::size_t(row));
    titleText_->setText(QString::fromStdString(viewModel_.formTitle()));
    scriptText_->setPlainText(QString::fromStdString(viewModel_.formText()));
    allScript_->hide();
    addScriptView_->show();
}

void TPScriptsListView::saveButtonClicked() {
    // Read before the save, because by the time the answer arrives Back or the answer's own
    // handling may have cleared the flag. The events for the click and for the success then name
    // the same kind of save.
    const bool creating = viewModel_.isCreatingScript;
    const QPointer<TPScriptsListView> self(this);
    // Off while the answer is awaited (an edit without id answers at once and turns it on again).
    saveButton_->setEnabled(false);
    const auto outcome = viewModel_.save(titleText_->text().toStdString(), scriptText_->toPlainText().toStdString(),
                                         [self, creating](const Response<bool>& response) {
                                             if (self) self->didSaveScript(response, creating);
                                         });
    if (outcome == TPScriptsListViewModel::SaveOutcome::refused) {
        // A refused save never calls the callback, so the button has to be turned on here. The
        // form stays open with the typed texts.
        saveButton_->setEnabled(true);
        runAlert("Please fill all the fields", "Enter title and script content to save the script", {"Ok"});
        return;
    }
    EventTracker::track(creating ? Events::saveScriptClickedAddNewScript : Events::saveScriptClickedEditScript);
}

// The button comes back on for success and failure alike. After a failure the form stays as typed
// so that the user can try again; after a success the list page returns and is fetched anew.
void TPScriptsListView::didSaveScript(const Response<bool>& response, bool creating) {
    saveButton_->setEnabled(true);
    if (const auto* error = response.result.error()) {
        showScriptErrorAlert(*error);
        return;
    }
    EventTracker::track(creating ? Events::addNewScriptSuccess : Events::editScriptSuccess);
    if (creating) viewModel_.isCreatingScript = false;
    showList();
    refetch();
}

void TPScriptsListView::backButtonClicked() {
    // The flag picks the event, so it is read before the next line clears it. A save already sent
    // isn't cancelled, and its answer still reaches didSaveScript.
    EventTracker::track(viewModel_.isCreatingScript ? Events::backClickedNewScript : Events::backClickedEditScript);
    viewModel_.isCreatingScript = false;
    showList();
}

void TPScriptsListView::deleteScriptButtonClicked(int row) {
    // The script is the one the user clicked, whatever the list holds once the alert is answered.
    const auto id = viewModel_.idOfRow(std::size_t(row));
    const int answer = runAlert("Are you sure you want to delete this script", "", {"Cancel", "Delete"});
    // Delete is the second button, code 1001; the answer 1000 for Cancel, like any other value,
    // ends here with nothing sent.
    if (answer != platform::Alert::secondButtonReturn) {
        return;
    }
    EventTracker::track(Events::deleteScriptClicked);
    const QPointer<TPScriptsListView> self(this);
    // A script without id sends no request: the callback gets an error at once, inside this call.
    viewModel_.deleteScript(id, [self](const Response<bool>& response) {
        if (self) self->didDeleteScript(response);
    });
}

// The row stays until the new list arrives, so after a failed delete the list still shows the
// script.
void TPScriptsListView::didDeleteScript(const Response<bool>& response) {
    if (const auto* error = response.result.error()) {
        showScriptErrorAlert(*error);
        return;
    }
    EventTracker::track(Events::deleteScriptSuccess);
    refetch();
}

void TPScriptsListView::showScriptErrorAlert(const OVError& error) {
    if (error.type == ErrorType::noData || error.type == ErrorType::timeOut || error.type == ErrorType::cancel) {
        return;
    }
    const QPointer<TPScriptsListView> self(this);
    // The text is copied out now, because the error is a reference that may no longer be valid
    // when the timer fires.
    const QString message = QString::fromStdString(error.localizedDescription);
    QTimer::singleShot(errorAlertDelay, this, [self, message] {
        if (self) self->runAlert(message, "", {});
    });
}

} // namespace ov
