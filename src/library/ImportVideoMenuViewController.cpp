/*
 * Shows a small menu of import sources as a column of clickable rows with a close button above
 * them. The owner calls setupView to build the table, rows and button, then present to attach the
 * menu to a widget and show it. A click travels from the row's callback through selectRow to the
 * owner's handler, after which the menu hides. Layout is done by hand in the resize handlers,
 * which are also called directly with a null event when content changes without a resize.
 */
#include "library/ImportVideoMenuViewController.h"

#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"
#include "foundation/controls/ImageButton.h"
#include "foundation/controls/NSLabel.h"
#include "platform/ui/ColorAssets.h"
#include "platform/ui/ImageAssets.h"
#include "platform/ui/ImageView.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ov {

std::string description(ImportOption option) {
    return option == ImportOption::phone ? "Import from Device" : "Import from Orbel Library";
}

std::string imageName(ImportOption option) {
    return option == ImportOption::phone ? "import_from_phone" : "import_from_orbel";
}

const std::vector<ImportOption>& allImportOptions() {
    static const std::vector<ImportOption> options{ImportOption::phone, ImportOption::orbelLibrary};
    return options;
}

namespace {
// A rectangle whose two bottom corners are rounded.
QPainterPath bottomRoundedPath(const QRectF& rect, qreal radius) {
    // The corner itself is the control point of each curve. For a 100 by 50 rectangle at the
    // origin with radius 10, the right edge stops at (100, 40) and bends to (90, 50).
    QPainterPath path;
    path.moveTo(rect.topLeft());
    path.lineTo(rect.topRight());
    path.lineTo(rect.right(), rect.bottom() - radius);
    path.quadTo(rect.bottomRight(), QPointF(rect.right() - radius, rect.bottom()));
    path.lineTo(rect.left() + radius, rect.bottom());
    path.quadTo(rect.bottomLeft(), QPointF(rect.left(), rect.bottom() - radius));
    path.closeSubpath();
    return path;
}
} // namespace

// --- Row

ImportVideoCell::ImportVideoCell(QWidget* parent) : platform::View(parent) {
    imageView1_ = platform::makeView<platform::ImageView>(this);
    imageView1_->setImageScaling(platform::ImageScaling::none);
    textField1_ = new QLabel(this);
    QFont font = textField1_->font();
    font.setPixelSize(14);
    textField1_->setFont(font);
    setTextColor(*textField1_, platform::namedColorAsset("primary_text_color").value_or(Qt::black));
    addTrackingRect();
}

void ImportVideoCell::configure(ImportOption option) {
    option_ = option;
    imageView1_->setImage(platform::namedImage(imageName(option)));
    textField1_->setText(QString::fromStdString(description(option)));
    // The new image may have another width, which moves the text; the null event means layout
    // only, without the base class.
    resizeEvent(nullptr);
}

void ImportVideoCell::resizeEvent(QResizeEvent* event) {
    if (event) platform::View::resizeEvent(event);
    // A 20 by 20 image in a row 200 wide and 40 high lands at (10, 10); the text starts at 40 and
    // is 150 wide. The width is held at zero or more for very narrow rows.
    const QSize image = imageView1_->imagePointSize().toSize();
    imageView1_->setGeometry(10, (height() - image.height()) / 2, image.width(), image.height());
    const int textLeft = 10 + image.width() + 10;
    textField1_->setGeometry(textLeft, (height() - 20) / 2, std::max(0, width() - textLeft - 10), 20);
}

void ImportVideoCell::enterEvent(QEnterEvent* event) {
    platform::View::enterEvent(event);
    // Hovering is enough to bring the row's window to the front and activate it.
    if (QWidget* w = window()) {
        w->raise();
        w->activateWindow();
    }
    setCursor(Qt::PointingHandCursor);
}

void ImportVideoCell::leaveEvent(QEvent* event) {
    platform::View::leaveEvent(event);
    unsetCursor();
}

void ImportVideoCell::mouseReleaseEvent(QMouseEvent* event) {
    platform::View::mouseReleaseEvent(event);
    // Releasing outside the row cancels the click, and a row without a callback ignores it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && selected) selected();
}

// --- Menu

ImportVideoMenuViewController::ImportVideoMenuViewController(QWidget* parent) : platform::View(parent) {}

// Has to run before the close button is requested, because the table made here is the button's
// parent. The translucent background lets whatever lies behind show through at the rounded
// corners.
void ImportVideoMenuViewController::setupView() {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(shadowBlurRadius * 2);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);
    tableView_ = new QWidget(this);
    tableView_->setGeometry(rect());
    reloadRows();
    // Called for its side effect: the button is created on first use, here after the rows so that
    // it lies above them.
    closeButton();
}

ImageButton* ImportVideoMenuViewController::closeButton() {
    if (!closeButton_) {
        closeButton_ = platform::makeView<ImageButton>(tableView_);
        closeButton_->setObjectName(QStringLiteral("closeButton"));
        closeButton_->buttonType = ImageButton::ButtonType::imageOnly;
        closeButton_->setBackgroundColor(Qt::transparent);
        closeButton_->setImage(platform::namedImage("close"));
        closeButton_->setTintColor(NSColor::orangeRight());
        closeButton_->setPreferredCursor(QCursor(Qt::PointingHandCursor));
        // The target is given by name, so the string and the method must be renamed together.
        closeButton_->addTarget("dismissVC", this);
        closeButton_->raise();
        // The button was not there at the last layout, so it is placed now instead of at the next
        // resize.
        resizeEvent(nullptr);
    }
    return closeButton_;
}

void ImportVideoMenuViewController::reloadRows() {
    // Rows are deleted at once, so this must not be called from within a row's own click callback.
    for (auto* row : rows_) delete row;
    rows_.clear();
    for (std::size_t i = 0; i < importOptions.size(); ++i) {
        auto* row = platform::makeView<ImportVideoCell>(tableView_);
        row->setGeometry(0, int(i) * itemHeight, tableView_->width(), itemHeight);
        row->configure(importOptions[i]);
        // The row keeps its index, not its option: the click reads the list as it is then, so a
        // changed list needs its rows rebuilt.
        row->selected = [this, index = int(i)] { selectRow(index); };
        row->show();
        rows_.push_back(row);
    }
    // New rows stack above older siblings and would cover the button.
    if (closeButton_) closeButton_->raise();
}

void ImportVideoMenuViewController::present(QWidget* owner, const QRect& frame) {
    // Changing the parent hides a widget, so the frame and the show call come afterwards.
    if (parentWidget() != owner) setParent(owner);
    setGeometry(frame);
    show();
    raise();
}

void ImportVideoMenuViewController::selectRow(int row) {
    // The list may have shrunk since the row was built.
    if (row < 0 || row >= int(importOptions.size())) return;
    const ImportOption option = importOptions[std::size_t(row)];
    // The handler runs while the menu is still visible, and the menu must outlive it because
    // hiding follows.
    if (importOptionHandler) importOptionHandler(option);
    hide();
}

void ImportVideoMenuViewController::dismissVC() { hide(); }

void ImportVideoMenuViewController::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(bottomRoundedPath(QRectF(rect()), cornerRadius), Qt::white);
}

void ImportVideoMenuViewController::resizeEvent(QResizeEvent* event) {
    if (event) platform::View::resizeEvent(event);
    // A resize can arrive before setupView has made the table.
    if (!tableView_) return;
    // The table follows the menu's size (the owner sets the frame after the menu is made).
    tableView_->setGeometry(rect());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i]->setGeometry(0, int(i) * itemHeight, width(), itemHeight);
    }
    // Keeps a 20 by 20 button 10 from the top and right edges: in a menu 300 wide it starts at
    // 270.
    if (closeButton_) closeButton_->setGeometry(width() - 10 - 20, 10, 20, 20);
}

} // namespace ov
