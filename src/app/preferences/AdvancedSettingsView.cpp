/*
 * Builds a scrolling pane of three settings sections and keeps it in step with a model that holds
 * the rules. Construction makes two passes: the first creates and places the controls by hand, the
 * second sets texts, marks and enabled states from the model. After that a click goes to the
 * model, whose answer decides whether a corner takes the mark or a list opens. Enum values double
 * as array indexes, so enums and arrays must keep matching lengths and order. A press can close a
 * pop-up before its click arrives, so a short-lived record of that press links the two.
 */
#include "app/preferences/AdvancedSettingsView.h"

#include "Tessakit/Palette.h"
#include "app/ScreenHelpers.h"
#include "foundation/controls/Checkbox.h"
#include "foundation/controls/DropDownListView.h"
#include "foundation/controls/DropDownView.h"
#include "foundation/controls/ImageButton.h"
#include "foundation/controls/ScrollView.h"
#include "foundation/controls/WebcamSelectionView.h"
#include "platform/ui/ColorAssets.h"
#include "platform/ui/ImageAssets.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QStyleHints>

namespace ov {

namespace {

// All in pixels. Rows span x 24 to 396 (420 - 24), and a field takes the right-hand 200 of them,
// starting at 196.
constexpr int contentWidth = 420;
constexpr int sideMargin = 24;
constexpr int fieldWidth = 200;
constexpr int fieldHeight = 28;
constexpr int titleBarHeight = 48;

// Fades a label's text to 40% opacity. The dimmed labels are also disabled, and a disabled label
// paints from the Disabled colour group, so the colour has to reach that group too.
void dim(QLabel* label) {
    QColor color = namedColor("primary_text_color", Qt::black);
    color.setAlphaF(0.4);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, color);
    label->setPalette(palette);
}

// A translucent cover over a section whose source is off, with a short explanation.
QWidget* makeCover(QWidget* parent, const QString& text) {
    auto* cover = new QWidget(parent);
    cover->setAutoFillBackground(true);
    QPalette palette = cover->palette();
    // An alpha of 170 out of 255 lets about a third of what lies beneath show through.
    palette.setColor(QPalette::Window, QColor(255, 255, 255, 170));
    cover->setPalette(palette);
    auto* label = makeLabel(cover, text, systemFont(11, QFont::Medium), namedColor("secondary_text_color", Qt::gray),
                            Qt::AlignRight | Qt::AlignTop);
    label->setObjectName(QStringLiteral("coverLabel"));
    // The label ends at 420 - 24 = 396, so its right-aligned text lines up with the right end of
    // the section's separator.
    label->setGeometry(0, 4, contentWidth - sideMargin, 16);
    return cover;
}

} // namespace

// --- The pane

AdvancedSettingsView::AdvancedSettingsView(QWidget* parent, AdvancedSettingsHooks hooks)
    : QWidget(parent), model_(std::move(hooks)) {
    setObjectName(QStringLiteral("AdvancedSettingsView"));
    paintWhite(*this);
    // The order matters: reflect() dereferences the controls that build() creates.
    build();
    reflect();
}

// Defined here, where DropDownListView is a complete type: lists_ holds unique_ptrs to it, and the
// header only forward-declares it.
AdvancedSettingsView::~AdvancedSettingsView() = default;

// The view owns the list, so the pointer stays valid as long as the view does, and later calls for
// the same field return the same list.
DropDownListView* AdvancedSettingsView::dropDownList(Field field) {
    auto& list = lists_.at(static_cast<std::size_t>(field));
    if (!list) list = std::make_unique<DropDownListView>();
    return list.get();
}

void AdvancedSettingsView::build() {
    resize(contentWidth, 520);
    const QColor primary = namedColor("primary_text_color", Qt::black);
    const QColor separatorColor = namedColor("tertiary_separator_color", QColor(0xE5, 0xE5, 0xEA));

    auto* title =
        makeLabel(this, QStringLiteral("Advanced Settings"), systemFont(15, QFont::DemiBold), primary, Qt::AlignCenter);
    title->setGeometry(0, 0, contentWidth, titleBarHeight);
    backButton_ = platform::makeView<ImageButton>(this);
    backButton_->buttonType = ImageButton::ButtonType::imageOnly;
    backButton_->setImage(platform::namedImage("close"));
    backButton_->setBackgroundColor(Qt::transparent);
    backButton_->setPreferredCursor(QCursor(Qt::PointingHandCursor));
    backButton_->setGeometry(18, (titleBarHeight - 15) / 2, 15, 15);
    // The method is named by a string, so the compiler does not notice if closeButtonClicked is
    // renamed without changing it here.
    backButton_->addTarget("closeButtonClicked", this);

    scrollView_ = new ScrollView(this);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setGeometry(0, titleBarHeight, contentWidth, height() - titleBarHeight);
    // Has no parent yet: it is filled and sized first and handed to the scroll view at the end of
    // build().
    document_ = new QWidget;
    document_->setAutoFillBackground(true);
    document_->setPalette(palette());

    // The top of the next free row. The three lambdas below capture it by reference and move it
    // down, so the order of their calls is the order on screen.
    int y = 4;
    auto section = [&](const QString& text) {
        auto* label = makeLabel(document_, text, systemFont(12, QFont::Bold), primary);
        label->setGeometry(sideMargin, y, contentWidth - 2 * sideMargin, 16);
        y += 16 + 6;
        auto* line = new QWidget(document_);
        line->setAutoFillBackground(true);
        QPalette p = line->palette();
        p.setColor(QPalette::Window, separatorColor);
        line->setPalette(p);
        line->setGeometry(sideMargin, y, contentWidth - 2 * sideMargin, 1);
        y += 1 + 10;
    };
    // The label gets 420 - 48 - 200 - 8 = 164 pixels, which leaves a gap of 8 before the
    // drop-down. It is returned so that a caller can keep it and dim it later; the drop-down is
    // stored under the field's index.
    auto fieldRow = [&](const QString& text, Field field) {
        auto* label = makeLabel(document_, text, systemFont(13), primary);
        label->setGeometry(sideMargin, y, contentWidth - 2 * sideMargin - fieldWidth - 8, fieldHeight);
        auto* dropDown = platform::makeView<DropDownView>(document_);
        dropDown->setIsDropDown(true);
        dropDown->setGeometry(contentWidth - sideMargin - fieldWidth, y, fieldWidth, fieldHeight);
        // The field is captured by value, since the lambda runs long after this call has returned.
        connect(dropDown, &BaseNSControl::clicked, this, [this, field] { fieldClicked(field); });
        dropDowns_.at(static_cast<std::size_t>(field)) = dropDown;
        y += fieldHeight + 8;
        return label;
    };
    auto checkRow = [&](const QString& text) {
        auto* box = platform::makeView<Checkbox>(document_);
        box->setGeometry(sideMargin, y, contentWidth - 2 * sideMargin, 18);
        box->setText(text);
        y += 18 + 8;
        return box;
    };

    // Marks where the section starts so that its cover can span heading and rows. Here that is 4
    // to 151: 33 for the heading, 36 for the field and 3 times 26 for the check boxes.
    const int screenTop = y;
    section(QStringLiteral("Screen Capture"));
    fieldRow(QStringLiteral("Video resolution"), Field::resolution);
    checkboxes_[static_cast<std::size_t>(Check::showMarkupTool)] = checkRow(QStringLiteral("Show markup tools"));
    checkboxes_[static_cast<std::size_t>(Check::showTimer)] = checkRow(QStringLiteral("Show timer"));
    checkboxes_[static_cast<std::size_t>(Check::makeFullScreenRecording)] =
        checkRow(QStringLiteral("Make full screen the default recording"));
    // Made after the section's rows, when y tells how tall the cover must be. The 4 added below
    // stays outside it.
    screenRecordingDisabledView_ = makeCover(document_, QStringLiteral("Screen recording is off"));
    screenRecordingDisabledView_->setGeometry(0, screenTop, contentWidth, y - screenTop);
    y += 4;

    const int webcamTop = y;
    section(QStringLiteral("Webcam Settings"));
    fieldRow(QStringLiteral("Webcam source"), Field::webcamSource);
    webcamSizeLabel_ = fieldRow(QStringLiteral("Webcam size"), Field::webcamSize);
    webcamPositionLabel_ = makeLabel(document_, QStringLiteral("Webcam position"), systemFont(13), primary);
    webcamPositionLabel_->setGeometry(sideMargin, y, 160, 28);
    const QSize cornerSize(40, 28);
    // Four tiles and three gaps: 4 * 40 + 3 * 8 = 184. The tiles start at x = 420 - 24 - 184 = 212
    // and then 260, 308 and 356, so the last one ends at 396 like the fields.
    const int cornersWidth = 4 * cornerSize.width() + 3 * 8;
    // In the order the corners are laid out: bottom-left, top-left, top-right, bottom-right.
    for (auto position : allWebcamPositions) {
        auto* corner = platform::makeView<WebcamSelectionView>(document_);
        // The raw value is both the tile's place in the row and its index in corners_, where
        // cornerView() looks it up, so the values must run from 0 to 3.
        const int i = rawValue(position);
        corner->setPosition(i);
        corner->setGeometry(contentWidth - sideMargin - cornersWidth + i * (cornerSize.width() + 8), y,
                            cornerSize.width(), cornerSize.height());
        corners_.at(static_cast<std::size_t>(i)) = corner;
    }
    y += cornerSize.height() + 10;
    checkboxes_[static_cast<std::size_t>(Check::webcamInCentre)] = checkRow(QStringLiteral("Webcam in the centre"));
    showWebcamPreviewCheckbox_ = checkRow(QStringLiteral("Show webcam preview"));
    showWebcamPreviewCheckbox_->hide();
    // Takes back the height of the hidden preview box, so that the aspect ratio row sits where
    // that box would have been and no gap shows.
    y -= 18 + 8;
    aspectRatioLabel_ = fieldRow(QStringLiteral("Aspect ratio"), Field::aspectRatio);
    webcamDisabledView_ = makeCover(document_, QStringLiteral("Camera is off"));
    webcamDisabledView_->setGeometry(0, webcamTop, contentWidth, y - webcamTop);
    y += 4;

    const int audioTop = y;
    section(QStringLiteral("Audio Settings"));
    fieldRow(QStringLiteral("Audio source"), Field::audioSource);
    audioDisabledView_ = makeCover(document_, QStringLiteral("Microphone is off"));
    audioDisabledView_->setGeometry(0, audioTop, contentWidth, y - audioTop);
    y += 12;

    // y has now reached the full content height, 445 with the steps above, which fits in the 520 -
    // 48 = 472 pixels of the scroll view.
    document_->resize(contentWidth, y);
    scrollView_->setWidget(document_);
}

// Copies the model's state into the controls. It runs once, from the constructor, and also
// registers the click targets, so a second call would repeat those registrations.
void AdvancedSettingsView::reflect() {
    // Sections.
    screenRecordingDisabledView_->setVisible(!model_.isScreenRecordingEnabled());
    webcamDisabledView_->setVisible(!model_.isCamEnabled());
    audioDisabledView_->setVisible(!model_.isMicEnabled());
    // Raised above their siblings, the visible covers also take the mouse in place of the controls
    // beneath them.
    for (auto* cover : {screenRecordingDisabledView_, webcamDisabledView_, audioDisabledView_}) cover->raise();

    // The index is cast back to a Field, so each slot of dropDowns_ must have been filled by
    // build() under that same value.
    for (std::size_t i = 0; i < dropDowns_.size(); ++i) {
        const auto field = static_cast<Field>(i);
        dropDowns_[i]->setIsEnabled(!model_.isFieldDisabled(field));
        dropDowns_[i]->setText(QString::fromStdString(model_.fieldText(field)));
    }
    for (std::size_t i = 0; i < checkboxes_.size(); ++i) {
        const auto check = static_cast<Check>(i);
        Checkbox* box = checkboxes_[i];
        const bool enabled = model_.isCheckEnabled(check);
        // A box of a section whose source is off keeps its full-opacity disabled look (the cover
        // dims it); the centre box of a camera-only recording is dimmed itself.
        box->isDisabled = check == Check::webcamInCentre ? !model_.isCamEnabled() : !model_.isScreenRecordingEnabled();
        box->setIsEnabled(enabled);
        box->setIsSelected(model_.isChecked(check));
        box->addTarget("checkboxClicked", this);
    }
    // This box is hidden, stands outside checkboxes_ and gets no target, so it never reaches the
    // model.
    showWebcamPreviewCheckbox_->setIsSelected(false);
    for (WebcamSelectionView* corner : corners_) {
        corner->setIsEnabled(model_.areCornersEnabled());
        // Corners get their target only when they are enabled; otherwise the pane does not listen
        // to them at all.
        if (model_.areCornersEnabled()) corner->addTarget("webcamPositionChanged", this);
    }
    // One answer from the model governs both the size label and the position label.
    const bool cameraOnly = model_.isWebcamSizeLabelDimmed();
    webcamSizeLabel_->setEnabled(!cameraOnly);
    webcamPositionLabel_->setEnabled(!cameraOnly);
    if (cameraOnly) {
        dim(webcamSizeLabel_);
        dim(webcamPositionLabel_);
    }
    aspectRatioLabel_->setEnabled(!model_.isAspectRatioLabelDimmed());
    if (model_.isAspectRatioLabelDimmed()) dim(aspectRatioLabel_);

    // The bottom-left corner starts marked; the stored corner takes the mark.
    selectedWebcamPositionView_ = cornerView(WebcamPosition::bottomLeft);
    selectedWebcamPositionView_->setIsSelected(true);
    // If the stored corner is the bottom-left one, select() returns at once and the mark set above
    // stays. Otherwise it moves the mark.
    select(cornerView(model_.webcamPosition()));
}

// Moves the single mark from the old corner to the new one, which must not be null. It only
// changes what is shown; telling the model is the caller's job.
void AdvancedSettingsView::select(WebcamSelectionView* corner) {
    if (corner == selectedWebcamPositionView_) return;
    if (selectedWebcamPositionView_) {
        selectedWebcamPositionView_->setIsSelected(false);
        selectedWebcamPositionView_->update();
    }
    selectedWebcamPositionView_ = corner;
    corner->setIsSelected(true);
    corner->update();
}

// Finds the setting by the sender's place in checkboxes_ and passes on the box's current state. A
// sender that is not in the array is ignored.
void AdvancedSettingsView::checkboxClicked(BaseNSControl* sender) {
    for (std::size_t i = 0; i < checkboxes_.size(); ++i) {
        if (checkboxes_[i] == sender) {
            model_.checkboxClicked(static_cast<Check>(i), sender->isSelected());
            return;
        }
    }
}

void AdvancedSettingsView::webcamPositionChanged(BaseNSControl* sender) {
    auto* corner = qobject_cast<WebcamSelectionView*>(sender);
    if (!corner) return;
    // A click toggled the corner's own mark; the group decides.
    corner->setIsSelected(corner == selectedWebcamPositionView_);
    // The mark moves only if the model accepts the position. After a refusal the previous corner
    // is still the marked one, thanks to the reset above.
    if (model_.webcamPositionChanged(corner->webcamPosition())) select(corner);
}

void AdvancedSettingsView::closeButtonClicked() { model_.close(); }

// Handles a click on a drop-down field: it either finishes a close that the press began, or asks
// the model for the choices and shows them.
void AdvancedSettingsView::fieldClicked(Field field) {
    // True only for the same field and within the double-click interval. With an interval of 400
    // ms, a click 120 ms after the press counts and one after 900 ms does not.
    const bool pressClosedIt = closedByPress_ == field && closedByPressTime_.isValid() &&
                               closedByPressTime_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // Cleared on both paths, so one recorded press can explain one click at most.
    closedByPress_.reset();
    if (pressClosedIt) {
        // This click's press already closed the field's list: the model closes it too.
        model_.fieldClicked(field);
        return;
    }
    const auto items = model_.fieldClicked(field);
    // Opening one list closes the other open lists.
    for (std::size_t i = 0; i < lists_.size(); ++i) {
        // Without items nothing is to be shown, so this field's own list goes as well. The point
        // passed on is far off any screen and so cannot fall inside a list.
        if (lists_[i] && lists_[i]->isOpen() && (static_cast<Field>(i) != field || !items)) {
            lists_[i]->dismissOnOutsideClick(QPointF(-1e6, -1e6));
        }
    }
    if (!items) return;
    DropDownView* anchor = dropDown(field);
    DropDownListView* list = dropDownList(field);
    std::vector<DropDownListItem> listItems;
    for (const auto& choice : *items) {
        listItems.push_back({QString::fromStdString(choice.id),
                             QString::fromStdString(choice.name),
                             std::nullopt,
                             choice.isSelected,
                             {}});
    }
    // Keeps the field looking focused while its list is open; the dismiss handler undoes both
    // steps.
    anchor->canRemoveFocus = false;
    anchor->animateSelectedBorder();
    // The handlers outlive this call. Guarded pointers become null when their widget is destroyed,
    // so each handler tests them before use.
    QPointer<AdvancedSettingsView> self = this;
    QPointer<DropDownView> field_ = anchor;
    list->dismissHandler = [self, field_, field] {
        if (field_) {
            field_->canRemoveFocus = true;
            field_->animateUnselectedBorder();
        }
        if (!self) return;
        // Asks whether the left button is down over the field itself, in global coordinates, which
        // means that this press caused the dismissal and a click will follow.
        const bool pressOnField = field_ && (QGuiApplication::mouseButtons() & Qt::LeftButton) &&
                                  QRect(field_->mapToGlobal(QPoint()), field_->size()).contains(QCursor::pos());
        if (pressOnField) {
            // The model is not told yet: the click that follows reaches fieldClicked(), which lets
            // the model close the field there.
            self->closedByPress_ = field;
            self->closedByPressTime_.start();
        } else if (self->model_.openField() == field) {
            // Reported only while the model still has this field open. If another field has been
            // opened meanwhile, the end of this list must not close that one.
            self->model_.listDismissed();
        }
    };
    list->didSelectedObject = [self, field_, field](const DropDownListItem& item) {
        if (field_) field_->setText(item.name);
        // The id is read as a decimal index into the choices, so "2" selects index 2. toInt()
        // gives 0 for text that is not a number.
        if (self) self->model_.didSelect(field, static_cast<std::size_t>(item.id.toInt()));
    };
    // Comes last, so that both handlers are in place before the list can be used.
    list->present(anchor, std::nullopt, listItems);
}

} // namespace ov
