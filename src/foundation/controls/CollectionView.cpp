/*
 * Keeps the item views in index order in items_ and places them on a grid of equal cells. Both
 * reloadData and insertItems end in relayout, reusing the last minimum height so the view does not
 * shrink below it. Clicks are seen through an event filter on the items, and an item's place in
 * items_ is its index.
 */
#include "foundation/controls/CollectionView.h"

#include <QMouseEvent>

#include <algorithm>

namespace ov {

CollectionView::CollectionView(QWidget* parent) : platform::View(parent) {}

void CollectionView::adopt(QWidget* item) {
    item->setParent(this);
    item->installEventFilter(this);
    // Changing a widget's parent hides it, so it has to be shown again.
    item->show();
}

void CollectionView::reloadData() {
    for (QWidget* item : items_) {
        delete item;
    }
    items_.clear();
    const int count = dataSource ? dataSource->numberOfItems(*this) : 0;
    for (int i = 0; i < count; ++i) {
        QWidget* item = dataSource->makeItem(*this, i);
        adopt(item);
        items_.push_back(item);
    }
    relayout(width(), minimumHeight_);
}

void CollectionView::insertItems(const std::set<int>& indexes) {
    for (int index : indexes) {
        QWidget* item = dataSource->makeItem(*this, index);
        adopt(item);
        // Indexes are final positions and the set yields them in ascending order: inserting {0, 2}
        // into A, B gives new, A, new, B. An index past the end appends.
        items_.insert(items_.begin() + std::clamp<std::ptrdiff_t>(index, 0, std::ptrdiff_t(items_.size())), item);
    }
    relayout(width(), minimumHeight_);
}

void CollectionView::relayout(int width, int minimumHeight) {
    minimumHeight_ = minimumHeight;
    if (itemSizeForWidth) itemSize = itemSizeForWidth(width);
    const int usable = std::max(1, width - sectionInset.left() - sectionInset.right());
    // n columns need only n - 1 gaps, so one gap is added before dividing. At width 500 with the
    // default sizes, usable is 480 and 490 / 160 gives 3 columns.
    const int columns = std::max(1, (usable + interitemSpacing) / (itemSize.width() + interitemSpacing));
    int y = sectionInset.top();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const int column = int(i) % columns;
        const int row = int(i) / columns;
        y = sectionInset.top() + row * (itemSize.height() + lineSpacing);
        items_[i]->setGeometry(sectionInset.left() + column * (itemSize.width() + interitemSpacing), y,
                               itemSize.width(), itemSize.height());
    }
    // y is still the top of the last row here. Four default items in 3 columns end at 140 + 120 =
    // 260, or 270 with the inset.
    int bottom = items_.empty() ? sectionInset.top() : y + itemSize.height();
    bottom += sectionInset.bottom();
    if (dataSource) {
        const QSize footer = dataSource->footerSize(*this);
        QWidget* view = dataSource->footerView(*this);
        if (view) {
            view->setParent(this);
            view->setGeometry(0, bottom, footer.width(), footer.height());
            view->setVisible(!footer.isEmpty());
        }
        bottom += std::max(0, footer.height()); // no footer: an empty (invalid) size
    }
    resize(width, std::max(bottom, minimumHeight_));
}

bool CollectionView::eventFilter(QObject* watched, QEvent* event) {
    if (isSelectable && event->type() == QEvent::MouseButtonRelease) {
        auto it = std::find(items_.begin(), items_.end(), watched);
        if (it != items_.end() && didSelectItem) {
            didSelectItem(int(it - items_.begin()));
        }
    }
    // The event is passed on, so the item still gets its release.
    return platform::View::eventFilter(watched, event);
}

} // namespace ov
