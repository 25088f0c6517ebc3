#pragma once

#include "platform/ui/View.h"

#include <QImage>

namespace ov::platform {

// How an image view fits its image into its bounds.
enum class ImageScaling { proportionallyDown, axesIndependently, none, proportionallyUpOrDown };

// A view that shows one image, centred, scaled by its rule. Its layer (when it has one) is
// painted under the image, and the layer's transform (scale, rotation) acts on the image too.
class ImageView : public View {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    const QImage& image() const { return image_; }
    void setImage(const QImage& image);
    ImageScaling imageScaling() const { return imageScaling_; }
    void setImageScaling(ImageScaling scaling);

    // Where the image is drawn in the view's coordinates, before the layer's transform.
    QRectF imageRect() const;
    // The image's own size in points.
    QSizeF imagePointSize() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    ImageScaling imageScaling_ = ImageScaling::proportionallyUpOrDown;
};

} // namespace ov::platform
