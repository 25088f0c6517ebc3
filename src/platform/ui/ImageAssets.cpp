/*
 * Renders SVG resources into images and keeps each result in one process-wide map, so a name is
 * drawn on its first request only. One mutex covers lookup and rendering.
 */
#include "platform/ui/ImageAssets.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <map>
#include <mutex>

namespace ov::platform {

namespace {
constexpr qreal pixelRatio = 2;

QImage render(const std::string& name) {
    QString file = QString::fromStdString(name);
    file.replace(' ', '_');
    QSvgRenderer renderer(QStringLiteral(":/images/%1.svg").arg(file));
    if (!renderer.isValid()) {
        return {};
    }
    const QSize points = renderer.defaultSize();
    // A 16 by 16 drawing becomes 32 by 32 pixels, still 16 by 16 in points.
    QImage image(points * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    image.setDevicePixelRatio(pixelRatio);
    return image;
}
} // namespace

QImage namedImage(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, QImage> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(name);
    // A failed render is stored too, as a null image, so an unknown name is not tried again.
    if (it == cache.end()) {
        it = cache.emplace(name, render(name)).first;
    }
    return it->second;
}

} // namespace ov::platform
