/*
 * Opens a list of choices as a pop-up window against an anchor and reports the chosen one. Opening
 * works out the window's frame first, then builds one row per item to that width, and then takes
 * the keyboard focus. A row's click and the Return key end in the same handler, which reports the
 * item before it closes the list. Closing goes through the hide event, where the open flag makes
 * sure that the owner hears of it once.
 */
#include "foundation/controls/DropDownListView.h"

#include "Tessakit/Palette.h"
#include "Tessakit/StringHelpers.h"
#include "Tessakit/ViewHelpers.h"
#include "foundation/controls/NSLabel.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ImageAssets.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace ov {

// DropDownPlacement

bool DropDownPlacement::opensBelow(const QRectF& anchor, const QRectF& room, qreal listHeight) {
    // With the anchor's low edge at 100, a list of 60 and the room starting at 20, 30 is more than
    // 20 and the list opens below. With that edge at 80 only 10 is left, so the space above
    // decides. Both tests are strict: exactly 10 to spare is not enough.
    if (anchor.top() - listHeight - 10 > room.top()) { // y up: top() is the lowest y
        return true;
    }
    return !(room.bottom() > listHeight + anchor.bottom() + 10);
}

QRectF DropDownPlacement::frame(const QRectF& anchor, qreal listHeight, bool below) {
    // With y up, a rectangle's y is its low edge. For an anchor from 100 to 130 and a list of 60,
    // below gives 40 to 100 and above gives 130 to 190.
    const qreal y = below ? anchor.top() - listHeight : anchor.bottom();
    return QRectF(anchor.x(), y, anchor.width(), listHeight);
}

// DropDownItemView

namespace {
void styleLabel(QLabel& label, int pixels, QFont::Weight weight, const QColor& color, Qt::Alignment alignment) {
    QFont font = label.font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    label.setFont(font);
    setTextColor(label, color);
    label.setAlignment(alignment | Qt::AlignVCenter);
    // The label lets the mouse through, so the row beneath it gets the clicks.
    label.setAttribute(Qt::WA_TransparentForMouseEvents);
}
} // namespace

DropDownItemView::DropDownItemView(QWidget* parent)
    : BaseNSControl(parent),
      label_(new QLabel(this)),
      imageView_(platform::makeView<platform::ImageView>(this)),
      secondaryActionLabel_(new QLabel(this)) {
    styleLabel(*label_, 11, QFont::Normal, Qt::black, Qt::AlignLeft);
    styleLabel(*secondaryActionLabel_, 10, QFont::DemiBold, NSColor::secondaryTextColor(), Qt::AlignRight);
    imageView_->setImageScaling(platform::ImageScaling::proportionallyDown);
    imageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    addTrackingRect();
    setCursor(Qt::PointingHandCursor);
}

// The layer starts with opacity 0, so making it changes nothing on screen until the row is
// highlighted.
platform::Layer& DropDownItemView::alphaLayer() {
    if (!alphaLayer_) {
        alphaLayer_ = std::make_unique<platform::Layer>();
        alphaLayer_->backgroundColor = QColor::fromRgbF(0, 0, 0, 0.05f);
        alphaLayer_->opacity = 0;
    }
    return *alphaLayer_;
}

// Keeps a copy of the item for the list to report later. A row that is not selected gives its
// check mark no width, which leaves more room for the name.
void DropDownItemView::configure(const DropDownListItem& item) {
    dropDownItem_ = item;
    label_->setText(item.name);
    imageViewWidth_ = item.isSelected ? 20 : 0;
    imageView_->setImage(item.isSelected ? platform::namedImage("checkmark") : QImage());
    if (item.additionalInfoButtonText) {
        // The width is rounded up because placeContent cuts it to an integer, which could
        // otherwise clip the last letter.
        secondaryLabelWidth_ =
            std::ceil(Tessakit::sizeWithFont(*item.additionalInfoButtonText, secondaryActionLabel_->font()).width());
        secondaryActionLabel_->setText(*item.additionalInfoButtonText);
    } else {
        secondaryActionLabel_->clear();
    }
    placeContent();
}

// Works from the trailing edge inwards. In a selected row 200 wide with a secondary text of 40,
// the check mark starts at 175, the secondary text at 130, and the name gets the 120 from 10 to
// 130.
void DropDownItemView::placeContent() {
    const int h = height();
    const int imageSize = int(imageViewWidth_);
    const QRect image(width() - 5 - imageSize, (h - imageSize) / 2, imageSize, imageSize);
    imageView_->setGeometry(image);
    const int secondaryWidth = int(secondaryLabelWidth_);
    const QRect secondary(image.left() - 5 - secondaryWidth, 0, secondaryWidth, h);
    secondaryActionLabel_->setGeometry(secondary);
    label_->setGeometry(10, 0, std::max(0, secondary.left() - 10), h);
}

// Serves both the pointer and the keyboard. It changes the look of this row and leaves the list's
// own keyboard position alone.
void DropDownItemView::setHighlighted(bool highlighted) {
    alphaLayer().opacity = highlighted ? 1 : 0;
    update();
}

void DropDownItemView::enterEvent(QEnterEvent* event) {
    BaseNSControl::enterEvent(event);
    if (platform::isUncovered(*this, platform::hitTest(*this, event->globalPosition()), false)) {
        setHighlighted(true);
    } else {
        isInActive = true;
        unsetCursor();
    }
}

void DropDownItemView::leaveEvent(QEvent* event) {
    BaseNSControl::leaveEvent(event);
    setHighlighted(false);
}

void DropDownItemView::resizeEvent(QResizeEvent* event) {
    BaseNSControl::resizeEvent(event);
    placeContent();
}

void DropDownItemView::paintEvent(QPaintEvent* event) {
    BaseNSControl::paintEvent(event);
    // Qt paints child widgets after their parent, so the highlight lies under the texts and the
    // check mark.
    if (alphaLayer_) {
        QPainter painter(this);
        platform::paintLayer(painter, *alphaLayer_, QRectF(rect()));
    }
}

// DropDownListView

DropDownListView::DropDownListView() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoMouseReplay); // the click that closes the list goes nowhere else
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin);
    panel_ = platform::makeView<platform::View>();
    outer->addWidget(panel_);
    auto& panelLayer = NSView::ensureLayer(*static_cast<platform::View*>(panel_));
    panelLayer.backgroundColor = Qt::white;
    panelLayer.cornerRadius = cornerRadius;
    panelLayer.shadow.opacity = 1;
    panelLayer.shadow.radius = 2;
    panelLayer.shadow.color = QColor::fromRgbF(0, 0, 0, 1.0f / 3);
    panelLayer.shadow.offset = QPointF(0, 0);
    static_cast<platform::View*>(panel_)->syncShadowEffect();
    stackView_ = new QVBoxLayout(panel_);
    stackView_->setContentsMargins(0, 0, 0, 0);
    stackView_->setSpacing(0);
}

DropDownListView::~DropDownListView() = default;

void DropDownListView::present(QWidget* anchor, std::optional<bool> below,
                               const std::vector<DropDownListItem>& newItems) {
    const qreal h = qreal(newItems.size()) * rowHeight;
    // Worked out with y up in global coordinates of the anchor's screen, converted once.
    const QRectF screen = anchor->screen() ? QRectF(anchor->screen()->availableGeometry()) : QRectF();
    const platform::FlippedSpace yUp = platform::FlippedSpace::forScreen(screen);
    const QRectF anchorUp = yUp.convert(QRectF(anchor->mapToGlobal(QPointF(0, 0)), QSizeF(anchor->size())));
    // A placement given by the caller wins over the one worked out from the room.
    const bool opensBelow = below.value_or(DropDownPlacement::opensBelow(anchorUp, yUp.convert(screen), h));
    const QRect frame = yUp.convert(DropDownPlacement::frame(anchorUp, h, opensBelow)).toRect();
    // The window is larger than the list by the shadow margin on each side, so that the panel
    // itself lands on the frame: a list of 200 by 150 needs a window of 208 by 158. This has to
    // come before reloadItems, which takes the row width from the window's geometry.
    setGeometry(frame.adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin));
    items = newItems;
    reloadItems();
    open_ = true;
    show();
    raise();
    activateWindow();
    setFocus();
}

QRect DropDownListView::listFrame() const {
    return geometry().adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

void DropDownListView::reloadItems() {
    for (DropDownItemView* row : rows_) {
        delete row;
    }
    rows_.clear();
    // The highlight is an index into the rows just deleted, so it starts afresh.
    highlighted_ = -1;
    const int width = listFrame().width();
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto* row = platform::makeView<DropDownItemView>(panel_);
        row->setGeometry(0, 0, width, rowHeight);
        // The size is fixed before configure runs, because configure places the row's contents by
        // the current width.
        row->setFixedSize(width, rowHeight);
        row->addTarget("dropdownItemClicked", this);
        row->setProperty("tag", int(i));
        row->configure(items[i]);
        stackView_->addWidget(row);
        rows_.push_back(row);
    }
    // An empty list shows no panel at all.
    panel_->setVisible(!items.empty());
}

void DropDownListView::dropdownItemClicked(BaseNSControl* sender) {
    auto* row = qobject_cast<DropDownItemView*>(sender);
    if (!row || !row->dropDownItem()) {
        return;
    }
    // The item is copied out of the row, since reloadItems deletes the rows and their items with
    // them.
    const DropDownListItem item = *row->dropDownItem();
    if (didSelectedObject) {
        didSelectedObject(item);
    }
    dismiss();
}

// The shadow margin counts as outside, although it belongs to the window.
void DropDownListView::dismissOnOutsideClick(const QPointF& globalPosition) {
    if (open_ && !listFrame().contains(globalPosition.toPoint())) {
        dismiss();
    }
}

void DropDownListView::dismiss() {
    if (open_) {
        // The open flag must still be set here: hideEvent skips the handler once it is cleared.
        hide(); // hideEvent reports the close
    }
}

void DropDownListView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A pop-up also closes by itself on a click outside it: report every close once.
    if (open_) {
        // Cleared before the handler runs, so a handler that closes the list again does not get a
        // second report.
        open_ = false;
        if (dismissHandler) {
            dismissHandler();
        }
    }
}

void DropDownListView::highlight(int row) {
    if (rows_.empty()) {
        return;
    }
    // Moves past either end stay on the last row reached: with three rows, 3 becomes 2 and -1
    // becomes 0. The check for no rows above is needed because std::clamp requires a lower bound
    // that does not exceed the upper one.
    row = std::clamp(row, 0, int(rows_.size()) - 1);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i]->setHighlighted(int(i) == row);
    }
    highlighted_ = row;
}

void DropDownListView::keyPressEvent(QKeyEvent* event) {
    const int count = int(rows_.size());
    // Reads `items` by row number, so whoever changes `items` has to call reloadItems before the
    // next key press.
    auto selectedRow = [&] {
        for (int i = 0; i < count; ++i) {
            if (items[std::size_t(i)].isSelected) return i;
        }
        return -1;
    };
    // Without a highlight the keys start from the selected item: if that is row 1, Down goes to
    // row 2 and Return reports row 1 again. With neither, Down starts at the first row, Up at the
    // last, and Return does nothing.
    const int current = highlighted_ >= 0 ? highlighted_ : selectedRow();
    switch (event->key()) {
    case Qt::Key_Down:
        highlight(current < 0 ? 0 : current + 1);
        break;
    case Qt::Key_Up:
        highlight(current < 0 ? count - 1 : current - 1);
        break;
    case Qt::Key_Home:
    case Qt::Key_PageUp:
        highlight(0);
        break;
    case Qt::Key_End:
    case Qt::Key_PageDown:
        highlight(count - 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (current >= 0 && current < count) {
            dropdownItemClicked(rows_[std::size_t(current)]);
        }
        break;
    case Qt::Key_Escape:
        dismiss();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace ov
