/*
 * Builds one grid cell from a library item or a search-sheet background. Both public constructors
 * hand their fields to the protected one, which creates the children, styles the border and asks
 * for the thumbnail. The mark's size is chosen there and used later by resizeEvent, while
 * setHighlighted changes only the border.
 */
#include "pickers/LibraryPickerCell.h"

#include "library/ImageManager.h"
#include "pickers/PickerStyle.h"
#include "platform/ui/ImageAssets.h"

namespace ov {

namespace {

// Shared by the constructor and setHighlighted, so a cell that loses its highlight looks as it did
// when new.
const QColor restingBorder(0xdd, 0xdd, 0xdd);

} // namespace

LibraryPickerCell::LibraryPickerCell(const Video& item, QWidget* parent)
    : LibraryPickerCell(item.name, item.numberOfTimesPlayed, libraryItemKind(item), item.thumbnailURL, parent) {}

LibraryPickerCell::LibraryPickerCell(const LibrariesArray& item, QWidget* parent)
    : LibraryPickerCell(item.title, item.num_played, std::nullopt, item.thumb, parent) {}

LibraryPickerCell::LibraryPickerCell(const std::optional<std::string>& title, std::int64_t plays,
                                     std::optional<LibraryItemKind> kind, const std::optional<std::string>& thumbnail,
                                     QWidget* parent)
    : platform::View(parent),
      previewImage_(platform::makeView<platform::ImageView>(this)),
      overlay_(platform::makeView<platform::ImageView>(this)),
      titleLabel_(pickers::makeLabel(this, QString::fromStdString(title.value_or("New Recording")), 14,
                                     QColor(0x26, 0x26, 0x26))),
      playsLabel_(pickers::makeLabel(this, QString::number(plays) + " plays", 12, QColor(0x80, 0x80, 0x80))) {
    auto& layer = ensureLayer();
    layer.cornerRadius = 10;
    layer.borderWidth = 1;
    layer.borderColor = restingBorder;
    layer.backgroundColor = QColor(Qt::white);
    previewImage_->setImageScaling(platform::ImageScaling::proportionallyUpOrDown);
    if (kind) {
        overlay_->setImage(platform::namedImage(overlayImageName(*kind)));
        // Without a kind this size is never set, which does not matter as the mark is hidden.
        overlaySize_ = *kind == LibraryItemKind::gif ? QSize(30, 23) : QSize(30, 30);
        // Pictures and documents have no play count.
        playsLabel_->setVisible(*kind == LibraryItemKind::video || *kind == LibraryItemKind::gif);
    } else {
        overlay_->hide();
    }
    // A click anywhere on the cell is the cell's.
    for (QWidget* child : {static_cast<QWidget*>(previewImage_), static_cast<QWidget*>(overlay_),
                           static_cast<QWidget*>(titleLabel_), static_cast<QWidget*>(playsLabel_)}) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ImageManager::shared().loadImage(thumbnail, previewImage_);
}

void LibraryPickerCell::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    auto& layer = ensureLayer();
    // Passing false restores the constructor's values, width 1 and radius 10; keep the two places
    // in step.
    layer.borderWidth = highlighted ? 2 : 1;
    layer.cornerRadius = highlighted ? 4 : 10;
    layer.borderColor = highlighted ? QColor(34, 178, 0) : restingBorder;
    update();
}

void LibraryPickerCell::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    // The bottom 46 points hold the text. In a cell 160 high the image takes 114, the title runs
    // from 118 to 138 and the plays from 138 to 156. Below 46 the image height stays at 0.
    const int textHeight = 46;
    previewImage_->setGeometry(0, 0, width(), std::max(0, height() - textHeight));
    overlay_->setGeometry(QRect(previewImage_->geometry().topLeft(), overlaySize_));
    overlay_->raise();
    titleLabel_->setGeometry(8, height() - textHeight + 4, width() - 16, 20);
    playsLabel_->setGeometry(8, height() - textHeight + 24, width() - 16, 18);
}

} // namespace ov
