#pragma once

#include "support/TestSupport.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <string>

namespace ov::test {

// Writes `image` to the screenshot folder when OV_SCREENSHOTS=1.
inline void saveScreenshot(const QImage& image, const std::string& name) {
    const auto dir = screenshotDir();
    if (!dir.empty()) {
        image.save(QString::fromStdString((dir / (name + ".png")).string()));
    }
}

// The same for a picture of `widget`; a widget with see-through parts is shown over `backdrop`.
inline void saveScreenshot(QWidget& widget, const std::string& name, QColor backdrop = QColor(0xf4f4f4)) {
    if (screenshotDir().empty()) {
        return;
    }
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(backdrop);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    saveScreenshot(image, name);
}

} // namespace ov::test
