/*
 * Shows a sheet with one row per content type and reports the chosen type to the delegate. Clicks
 * on the cross and the rows arrive through eventFilter, which leads to cancelImgClicked or
 * selectContentRow. The rows, marks, labels and checks are parallel arrays in the order of
 * rowTypes, and name_ holds the choice in force.
 */
#include "pickers/VBGFilterVc.h"

#include "Tessakit/Localized.h"
#include "foundation/controls/ImageTint.h"
#include "pickers/PickerStyle.h"
#include "platform/ui/ImageAssets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ov {

namespace {

// A row's index is its index here, so the order sets both what the sheet lists and what a click
// means.
constexpr std::array<MediaContentType, 3> rowTypes{MediaContentType::all, MediaContentType::videos,
                                                   MediaContentType::images};

} // namespace

VBGFilterVc::VBGFilterVc(std::optional<MediaContentType> current, QWidget* parent)
    : platform::View(parent), name_(current.value_or(MediaContentType::all)) {
    resize(650, sheetHeight);
}

void VBGFilterVc::setupView() {
    topTitle_ = pickers::makeLabel(this, QString::fromStdString(Tessakit::localized("Filter by")), 20, Qt::black);
    contentTypeLb_ =
        pickers::makeLabel(this, QString::fromStdString(Tessakit::localized("Content Type")), 16, Qt::black);
    cancelImg_ = platform::makeView<platform::ImageView>(this);
    cancelImg_->setImage(platform::namedImage("xmark"));
    cancelImg_->installEventFilter(this);
    cancelImg_->setCursor(Qt::PointingHandCursor);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i] = new QWidget(this);
        rows_[i]->installEventFilter(this);
        rows_[i]->setCursor(Qt::PointingHandCursor);
        checkImages_[i] = platform::makeView<platform::ImageView>(rows_[i]);
        // The mark and the label let the pointer through, so a click on them counts as a click on
        // the row that is being watched.
        checkImages_[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        labels_[i] = pickers::makeLabel(
            rows_[i], QString::fromStdString(Tessakit::localized(contentTypeTitle(rowTypes[i]))), 14, Qt::black);
        labels_[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        checked_[i] = rowTypes[i] == name_;
    }
    showChecks();
}

void VBGFilterVc::showChecks() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        checkImages_[i]->setImage(platform::namedImage(checked_[i] ? "check" : "uncheck"));
    }
}

void VBGFilterVc::paintEvent(QPaintEvent*) {
    // White, with the two top corners rounded (20).
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const qreal r = 20;
    path.moveTo(0, height());
    path.lineTo(0, r);
    // The control point is the corner itself, which bends the edge from 20 below it to 20 beside
    // it.
    path.quadTo(0, 0, r, 0);
    path.lineTo(width() - r, 0);
    path.quadTo(width(), 0, width(), r);
    path.lineTo(width(), height());
    path.closeSubpath();
    painter.fillPath(path, Qt::white);
    painter.setPen(QColor(0, 0, 0, 40));
    painter.drawPath(path);
}

void VBGFilterVc::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    // A resize may come before setupView has made the parts. The title is made first and stands
    // for all of them.
    if (!topTitle_) return;
    topTitle_->setGeometry(15, 20, width() - 80, 26);
    cancelImg_->setGeometry(width() - 15 - 38, 15, 38, 38);
    // bottom() is the last pixel inside, hence the + 1. The title covers y 20 to 45, so this label
    // starts at 61, and the rows follow at 96, 141 and 186.
    contentTypeLb_->setGeometry(15, topTitle_->geometry().bottom() + 1 + 15, width() - 30, 20);
    int y = contentTypeLb_->geometry().bottom() + 1 + 15;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i]->setGeometry(10, y, width() - 20, 40);
        checkImages_[i]->setGeometry(10, 10, 20, 20);
        labels_[i]->setGeometry(50, 10, rows_[i]->width() - 60, 20);
        y += 45;
    }
}

bool VBGFilterVc::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested first, since the cast is valid for mouse events alone.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == cancelImg_) {
            cancelImgClicked();
            return true;
        }
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (watched == rows_[i]) {
                selectContentRow(static_cast<int>(i));
                return true;
            }
        }
    }
    return platform::View::eventFilter(watched, event);
}

// Closes without telling the delegate, so the filter in force stays.
void VBGFilterVc::cancelImgClicked() { hide(); }

// The row must be 0 to 2; it isn't checked here. With all content chosen, a click on row 2 makes
// name_ images and marks that row alone.
void VBGFilterVc::selectContentRow(int row) {
    const auto index = static_cast<std::size_t>(row);
    if (checked_[index]) {
        // The chosen row again: its mark fades to grey and the choice stays what it was.
        checked_[index] = false;
        checkImages_[index]->setImage(tinted(platform::namedImage("uncheck"), QColor(Qt::lightGray)));
    } else {
        name_ = rowTypes[index];
        checked_ = {};
        checked_[index] = true;
        showChecks();
    }
    // Hidden before the delegate is told, and in both cases: each click on a row closes the sheet
    // and applies a type.
    hide();
    if (delegate) delegate->applyFilter(name_);
}

} // namespace ov
