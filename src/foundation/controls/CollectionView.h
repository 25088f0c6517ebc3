#pragma once

#include "platform/ui/View.h"

#include <QMargins>
#include <QSize>

#include <functional>
#include <set>
#include <vector>

namespace ov {

class CollectionView;

// What a collection view asks of its owner.
class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfItems(CollectionView& collectionView) = 0;
    // A new view for the item at `index`; the collection view owns it.
    virtual QWidget* makeItem(CollectionView& collectionView, int index) = 0;
    // The section footer: its size (empty for none) and its view (kept by the owner).
    virtual QSize footerSize(CollectionView&) { return {}; }
    virtual QWidget* footerView(CollectionView&) { return nullptr; }
};

// The document of a list shown as a grid: item views of one size flowing in rows across its
// width, then the section footer. It is as wide as its scroll area shows and as tall as its
// content; inserting items or a new width lays it out again without moving the scroll offset.
class CollectionView : public platform::View {
    Q_OBJECT
public:
    explicit CollectionView(QWidget* parent = nullptr);

    CollectionViewDataSource* dataSource = nullptr;
    QSize itemSize{150, 120};
    // When set, the item size follows the width the grid is laid out for (a flow layout's
    // prepare step), asked at every layout pass.
    std::function<QSize(int width)> itemSizeForWidth;
    int interitemSpacing = 10;
    int lineSpacing = 10;
    QMargins sectionInset{10, 10, 10, 10};
    bool isSelectable = false;
    std::function<void(int)> didSelectItem;

    // Asks the data source for every item again.
    void reloadData();
    // Makes views for the items newly at `indexes` and keeps the others.
    void insertItems(const std::set<int>& indexes);
    int numberOfItems() const { return int(items_.size()); }
    QWidget* item(int index) const { return items_.at(std::size_t(index)); }
    // Lays the items and the footer out for `width`; the view is at least `minimumHeight` high
    // (the height its scroll area shows).
    void relayout(int width, int minimumHeight = 0);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void adopt(QWidget* item);

    std::vector<QWidget*> items_;
    int minimumHeight_ = 0;
};

} // namespace ov
