/*
 * Places an image by its size in points, the widget's size and the scaling rule, and paints it
 * over what the base view has painted. Placement is worked out on each paint, so the setters just
 * store and request a repaint; a new image also changes the size hint, hence updateGeometry.
 */
#include "platform/ui/ImageView.h"

#include <QPainter>

namespace ov::platform {

ImageView::ImageView(QWidget* parent) : View(parent) {}

void ImageView::setImage(const QImage& image) {
    image_ = image;
    updateGeometry();
    update();
}

void ImageView::setImageScaling(ImageScaling scaling) {
    imageScaling_ = scaling;
    update();
}

QSizeF ImageView::imagePointSize() const {
    return image_.isNull() ? QSizeF() : QSizeF(image_.size()) / image_.devicePixelRatio();
}

QSize ImageView::sizeHint() const { return imagePointSize().toSize(); }

QRectF ImageView::imageRect() const {
    const QSizeF own = imagePointSize();
    const QSizeF bounds = size();
    if (own.isEmpty() || bounds.isEmpty()) {
        return {};
    }
    QSizeF shown = own;
    switch (imageScaling_) {
    case ImageScaling::axesIndependently:
        shown = bounds;
        break;
    case ImageScaling::proportionallyDown:
        // A 200 by 100 image in a 100 by 100 view shrinks to 100 by 50; a 50 by 50 one keeps its
        // size.
        if (own.width() > bounds.width() || own.height() > bounds.height()) {
            shown = own.scaled(bounds, Qt::KeepAspectRatio);
        }
        break;
    case ImageScaling::proportionallyUpOrDown:
        shown = own.scaled(bounds, Qt::KeepAspectRatio);
        break;
    case ImageScaling::none:
        break;
    }
    return QRectF(QPointF((bounds.width() - shown.width()) / 2, (bounds.height() - shown.height()) / 2), shown);
}

void ImageView::paintEvent(QPaintEvent* event) {
    View::paintEvent(event);
    if (image_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // This painter is new and carries nothing over from the base class's painting, so the layer's
    // opacity and transform are set on it here.
    if (layer()) {
        if (layer()->hidden) return;
        painter.setOpacity(layer()->presentationOpacity());
        applyLayerTransform(painter, *layer(), QRectF(rect()));
    }
    painter.drawImage(imageRect(), image_);
}

} // namespace ov::platform
