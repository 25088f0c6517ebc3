/*
 * Builds a list panel once in setupView, then keeps its layout and check marks in step with size
 * and selection. The widgets in rows_ stand in the order of menuItems, so one index serves the
 * item, its row and the number passed to the completion. A resize of the panel or of the scroll
 * area's viewport leads to layoutContent, which sizes the rows from their text and then refreshes
 * the marks. Clicks arrive through an event filter on the rows.
 */
#include "foundation/controls/ListPickerViewController.h"

#include "Tessakit/Palette.h"
#include "Tessakit/StringHelpers.h"
#include "Tessakit/ViewHelpers.h"
#include "foundation/WindowSizes.h"
#include "foundation/controls/ImageTint.h"
#include "foundation/controls/NSLabel.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ImageAssets.h"
#include "platform/ui/ImageView.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ov {

namespace {
constexpr int panelCornerRadius = 20;
QFont listFont(int pixels) {
    QFont font;
    font.setPixelSize(pixels);
    return font;
}
} // namespace

ListPickerViewController::ListPickerViewController(const QString& title, std::vector<ListPickerItem> items,
                                                   QWidget* parent)
    : platform::View(parent),
      menuItems(std::move(items)),
      tableViewCellSize(TableviewCellSize::heights[1]),
      scrollView_(new ScrollView(this)),
      tableView_(new QWidget) {
    setWindowTitle(title);
    resize(defaultContentSize.width, 300);
}

// Allows 50 per item for up to eight items: 3 give 150, while 12 give 400.
qreal ListPickerViewController::getViewControllerHeightWithNumberOfItems(qreal count) {
    return std::min<qreal>(8, count) * 50;
}

platform::PushButton* ListPickerViewController::closeButton() {
    if (!closeButton_) {
        closeButton_ = new platform::PushButton(this);
        closeButton_->setBordered(false);
        closeButton_->setImage(tinted(platform::namedImage("close"), QColor(255, 149, 0)));
        closeButton_->setImagePosition(platform::PushButton::ImagePosition::imageOnly);
        closeButton_->setCursor(Qt::PointingHandCursor);
        connect(closeButton_, &QPushButton::clicked, this, &ListPickerViewController::closeButtonClicked);
    }
    return closeButton_;
}

void ListPickerViewController::setupView() {
    // The button must exist before layoutContent runs, since that method returns at once without
    // it; resizes before set-up therefore do no layout.
    closeButton()->show();
    platform::Layer& layer = ensureLayer();
    layer.backgroundColor = NSColor::panelWhite();
    layer.shadow.opacity = 1;
    layer.shadow.radius = 5;
    layer.shadow.color = QColor::fromRgbF(0, 0, 0, 1.0f / 3);
    layer.shadow.offset = QPointF(0, 0);
    syncShadowEffect();
    scrollView_->setWidget(tableView_);
    scrollView_->setAutoFillBackground(false);
    scrollView_->viewport()->setAutoFillBackground(false);
    tableView_->setAutoFillBackground(true);
    QPalette p = tableView_->palette();
    p.setColor(QPalette::Window, Qt::white);
    tableView_->setPalette(p);
    // A permanent scroll bar keeps the viewport's width, and so the row heights worked out from
    // it, the same whether or not the rows overflow.
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollView_->viewport()->installEventFilter(this); // the rows follow the table's width
    const qreal n = qreal(menuItems.size());
    preferredContentSize_ = QSize(350, int(std::min<qreal>(450, std::min<qreal>(8, n) * 50)));
    buildRows();
    layoutContent();
}

void ListPickerViewController::buildRows() {
    for (std::size_t r = 0; r < menuItems.size(); ++r) {
        auto* cell = new QWidget(tableView_);
        auto* mark = platform::makeView<platform::ImageView>(cell);
        // updateMarks and layoutContent find the two children by their object names, so a change
        // here must be made there too.
        mark->setObjectName("mark");
        auto* label = new QLabel(menuItems[r].title, cell);
        label->setObjectName("title");
        label->setFont(listFont(15));
        setTextColor(*label, NSColor::textBlack());
        cell->setCursor(Qt::PointingHandCursor);
        cell->installEventFilter(this);
        cell->show();
        rows_.push_back(cell);
    }
}

// marksApplied_ forces the first pass, because shownSelection_ starts at −1 just as selectedIndex
// does. An index that matches no row leaves all of them unchecked.
void ListPickerViewController::updateMarks() {
    // The owner sets `selectedIndex` after making the picker: the marks follow it whenever the
    // rows are laid out or shown, as a table fills its rows when it appears.
    if (shownSelection_ == selectedIndex && marksApplied_) return;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        auto* mark = rows_[r]->findChild<platform::ImageView*>("mark");
        mark->setImage(int(r) == selectedIndex ? platform::namedImage("check")
                                               : tinted(platform::namedImage("uncheck"), NSColor::black30()));
    }
    shownSelection_ = selectedIndex;
    marksApplied_ = true;
}

// The table must already have its final width, because the text is measured within that width less
// 36. A title 20 tall with a subtitle 14 tall gives 20 + 14 + 10 + 30 = 74, used unless
// tableViewCellSize is larger. A row outside menuItems makes at() throw.
int ListPickerViewController::rowHeight(int row) const {
    const ListPickerItem& item = menuItems.at(std::size_t(row));
    const QSizeF bounds(tableView_->width() - 36, std::max(1, tableView_->height()));
    qreal h = Tessakit::heightWithConstrainedWidth(item.title, listFont(15), bounds).height();
    if (item.subtitle) {
        h += Tessakit::heightWithConstrainedWidth(*item.subtitle, listFont(11), bounds).height() + 10;
    }
    return int(std::max<qreal>(tableViewCellSize, std::ceil(h + 30)));
}

void ListPickerViewController::layoutContent() {
    if (!closeButton_) {
        return;
    }
    closeButton_->setGeometry(width() - 10 - 20, 10, 20, 20);
    // Worked out with y up from the bottom edge, converted once: the table leaves 30 points on top.
    const QRectF tableFrame = platform::FlippedSpace(height()).convert(QRectF(0, 0, width(), height() - 30));
    // A new size can resize the viewport and re-enter layoutContent through eventFilter. The
    // nested run sets the same geometry, so it goes no deeper, and the viewport's width is read
    // afterwards.
    scrollView_->setGeometry(tableFrame.toRect());
    const int width = scrollView_->viewport()->width();
    // The width has to be set before the loop, as rowHeight reads it; the full height is known
    // once the rows are stacked.
    tableView_->resize(width, std::max(1, tableView_->height()));
    int y = 0;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const int h = rowHeight(int(r));
        QWidget* cell = rows_[r];
        cell->setGeometry(0, y, width, h);
        // A container inset by 5, the mark 15 in and centred, the title 15 after the mark.
        const QRect container(5, 5, width - 10, h - 10);
        auto* mark = cell->findChild<platform::ImageView*>("mark");
        mark->setGeometry(container.left() + 15, container.center().y() - 11, 23, 23);
        auto* label = cell->findChild<QLabel*>("title");
        const int labelHeight = label->sizeHint().height();
        // QRect's right edge is inclusive, hence the + 1. In a table 336 wide the mark spans 20 to
        // 42, and the title starts at 58 and is 330 − 42 − 15 = 273 wide, ending at 330 with the
        // container.
        label->setGeometry(mark->geometry().right() + 1 + 15, mark->geometry().center().y() - labelHeight / 2,
                           std::max(0, container.right() - mark->geometry().right() - 15), labelHeight);
        y += h;
    }
    tableView_->resize(width, std::max(y, 1));
    updateMarks();
}

void ListPickerViewController::showEvent(QShowEvent* event) {
    platform::View::showEvent(event);
    updateMarks();
}

void ListPickerViewController::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    layoutContent();
}

void ListPickerViewController::paintEvent(QPaintEvent*) {
    // The panel: its top corners rounded, the bottom ones square.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QPainterPath path;
    path.addRoundedRect(r, panelCornerRadius, panelCornerRadius);
    // This rectangle starts 20 down and covers the lower rounded corners. The winding rule must be
    // set before simplified(), or the overlap of the two shapes would become a hole.
    path.addRect(r.adjusted(0, panelCornerRadius, 0, 0));
    path.setFillRule(Qt::WindingFill);
    painter.fillPath(path.simplified(), layer()->backgroundColor.value_or(Qt::white));
}

bool ListPickerViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scrollView_->viewport() && event->type() == QEvent::Resize) {
        layoutContent();
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        auto it = std::find(rows_.begin(), rows_.end(), watched);
        if (it != rows_.end()) {
            select(int(it - rows_.begin()));
            return true;
        }
    }
    return platform::View::eventFilter(watched, event);
}

void ListPickerViewController::select(int row) {
    // Hiding comes first, so the completion runs with the panel already out of view; an empty
    // completion is skipped.
    hide();
    if (completionHandler) {
        completionHandler(row);
    }
}

void ListPickerViewController::closeButtonClicked() { hide(); }

} // namespace ov
