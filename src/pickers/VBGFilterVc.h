#pragma once

#include "foundation/controls/NSLabel.h"
#include "pickers/PickerDelegates.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

#include <array>
#include <optional>

namespace ov {

// The content-type sheet of the media library picker: "All Types", "Only Videos", "Only Images",
// the current one checked. Choosing a row hands its type back and closes the sheet; the close
// mark closes it without a choice. It lies over the bottom strip of the picker. Make it with
// makeView.
class VBGFilterVc : public platform::View {
    Q_OBJECT
public:
    static constexpr int sheetHeight = 250;

    // `current`: the picker's content type (none: all types).
    explicit VBGFilterVc(std::optional<MediaContentType> current, QWidget* parent = nullptr);
    void setupView() override;

    FilterDelegate* delegate = nullptr;
    // The type that will be handed back.
    MediaContentType name() const { return name_; }
    // Whether row `row`'s mark shows "check".
    bool isChecked(int row) const { return checked_[static_cast<std::size_t>(row)]; }
    QWidget* row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    platform::ImageView* checkImage(int index) const { return checkImages_[static_cast<std::size_t>(index)]; }
    platform::ImageView* cancelImg() const { return cancelImg_; }

    Q_INVOKABLE void cancelImgClicked();
    void selectContentRow(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showChecks();

    MediaContentType name_;
    std::array<bool, 3> checked_{};
    NSLabel* topTitle_ = nullptr;
    NSLabel* contentTypeLb_ = nullptr;
    platform::ImageView* cancelImg_ = nullptr;
    std::array<QWidget*, 3> rows_{};
    std::array<platform::ImageView*, 3> checkImages_{};
    std::array<NSLabel*, 3> labels_{};
};

} // namespace ov
