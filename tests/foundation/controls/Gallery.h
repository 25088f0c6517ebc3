/*
 * Shared tools for putting one control in a window, moving the pointer over it and collecting
 * pictures of it. A `Stage` owns the window that the control is made in; its picture goes to a
 * `Gallery`, which writes it to disk at once and keeps it for a combined page. The page is drawn
 * when save() is called, so that call has to come after the last add(). The stage and the pointer
 * helpers work without a gallery and serve ordinary tests as well.
 */
#pragma once

#include "Screenshots.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ov::test {

// A stage for pictures of one control: a light window with the control placed at a margin, so
// that shadows and hanging labels show.
struct Stage {
    // Owns the window; a control created with it as parent is deleted with it, so pointers to
    // controls must not outlive the stage.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    explicit Stage(QSize size = {260, 90}, QColor backdrop = QColor(0xf4f4f4)) {
        window->resize(size);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, backdrop);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
    }
    void show() {
        window->show();
        // Handles the waiting show, layout and paint events now, so that the caller meets a
        // control that is laid out.
        QApplication::processEvents();
    }
    QImage picture() const { return window->grab().toImage(); }
};

// Sends the pointer into `widget` at `at` (its own coordinates), as the window system would.
inline void sendEnter(QWidget& widget, QPoint at = {5, 5}) {
    const QPointF global = widget.mapToGlobal(QPointF(at));
    // The event carries three positions: in the widget, in its window and on the screen. Going
    // through the screen position also works for nested widgets.
    QEnterEvent event(QPointF(at), widget.window()->mapFromGlobal(global), global);
    QApplication::sendEvent(&widget, &event);
}

inline void sendLeave(QWidget& widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&widget, &event);
}

// One page of pictures for people to look at: every picture is also written on its own
// ("<name>.png"), and save() writes them side by side with their names as
// "gallery-<page>.png". Does nothing unless OV_SCREENSHOTS=1.
class Gallery {
public:
    // `columns` divides in save(), so it has to be at least 1.
    explicit Gallery(std::string page, int columns = 3) : page_(std::move(page)), columns_(columns) {}

    static bool enabled() { return !screenshotDir().empty(); }

    void add(const std::string& name, const QImage& picture) {
        if (!enabled()) {
            return;
        }
        saveScreenshot(picture, name);
        pictures_.emplace_back(name, picture);
    }
    // Tests the switch before calling picture(), so no window is grabbed when pictures are off.
    void add(const std::string& name, const Stage& stage) {
        if (enabled()) {
            add(name, stage.picture());
        }
    }

    void save() const {
        if (!enabled() || pictures_.empty()) {
            return;
        }
        int cellW = 0;
        int cellH = 0;
        for (const auto& [name, picture] : pictures_) {
            // Turns device pixels into points: 520 x 180 at a ratio of 2 counts as 260 x 90. The
            // largest width and height set one cell size for the whole page.
            const QSizeF size = QSizeF(picture.size()) / picture.devicePixelRatio();
            cellW = std::max(cellW, int(size.width()));
            cellH = std::max(cellH, int(size.height()));
        }
        const int caption = 18;
        const int gap = 12;
        const int count = int(pictures_.size());
        // Rounds up: 17 pictures in 4 columns give (17 + 3) / 4 = 5 rows. With fewer pictures than
        // columns the page narrows to the count.
        const int rows = (count + columns_ - 1) / columns_;
        const int cols = std::min(count, columns_);
        // Two pictures of 260 x 90 give 2 * 272 + 12 = 556 across and 90 + 18 + 12 + 12 + 26 = 158
        // down; the 26 is the title strip.
        QImage page(cols * (cellW + gap) + gap, rows * (cellH + caption + gap) + gap + 26,
                    QImage::Format_ARGB32_Premultiplied);
        page.fill(Qt::white);
        QPainter painter(&page);
        QFont titleFont;
        titleFont.setPixelSize(15);
        titleFont.setBold(true);
        painter.setFont(titleFont);
        painter.drawText(QRect(gap, 4, page.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(page_));
        QFont small;
        small.setPixelSize(11);
        painter.setFont(small);
        for (int i = 0; i < count; ++i) {
            // Fills row by row: with 4 columns, picture 5 lands in column 1 of row 1, counted from
            // 0.
            const int x = gap + (i % columns_) * (cellW + gap);
            const int y = 26 + gap + (i / columns_) * (cellH + caption + gap);
            painter.setPen(QColor(0x55, 0x55, 0x55));
            painter.drawText(QRect(x, y, cellW, caption), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromStdString(pictures_[std::size_t(i)].first));
            const QImage& picture = pictures_[std::size_t(i)].second;
            const QSizeF size = QSizeF(picture.size()) / picture.devicePixelRatio();
            painter.drawImage(QRectF(QPointF(x, y + caption), size), picture);
            painter.setPen(QColor(0xdd, 0xdd, 0xdd));
            // Moved out by half a point, so that the frame runs around the picture instead of over
            // it.
            painter.drawRect(QRectF(QPointF(x, y + caption), size).adjusted(-0.5, -0.5, 0.5, 0.5));
        }
        // Finishes drawing before the image is handed on for saving.
        painter.end();
        saveScreenshot(page, "gallery-" + page_);
    }

private:
    std::string page_;
    int columns_;
    std::vector<std::pair<std::string, QImage>> pictures_;
};

} // namespace ov::test
