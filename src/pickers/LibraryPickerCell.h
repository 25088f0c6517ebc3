#pragma once

#include "backend/MediaLibraryRecords.h"
#include "backend/Video.h"
#include "foundation/controls/NSLabel.h"
#include "pickers/VideoLibraryPickerModel.h"
#include "platform/ui/ImageView.h"

#include <optional>
#include <string>

namespace ov {

// One item of the picker's grid: the thumbnail with the kind's mark in its top-left corner, the
// title (or "New Recording") and, for a clip, its play count. A chosen background has a 2-point
// border.
class LibraryPickerCell : public platform::View {
    Q_OBJECT
public:
    // A library item, with the mark of its kind.
    explicit LibraryPickerCell(const Video& item, QWidget* parent = nullptr);
    // A background of the search sheet: no mark.
    explicit LibraryPickerCell(const LibrariesArray& item, QWidget* parent = nullptr);

    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }
    platform::ImageView* previewImage() const { return previewImage_; }
    platform::ImageView* overlay() const { return overlay_; }
    NSLabel* titleLabel() const { return titleLabel_; }
    NSLabel* playsLabel() const { return playsLabel_; }

protected:
    LibraryPickerCell(const std::optional<std::string>& title, std::int64_t plays, std::optional<LibraryItemKind> kind,
                      const std::optional<std::string>& thumbnail, QWidget* parent);
    void resizeEvent(QResizeEvent* event) override;

private:
    platform::ImageView* previewImage_;
    platform::ImageView* overlay_;
    NSLabel* titleLabel_;
    NSLabel* playsLabel_;
    QSize overlaySize_;
    bool highlighted_ = false;
};

} // namespace ov
