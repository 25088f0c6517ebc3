#pragma once

#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPushButton>

#include <optional>

namespace ov::platform {

// The toolkit's standard push button (click handling, `clicked` as its action) drawn the way
// the in-house buttons need: its layer (when it has one), a bezel while bordered, then an
// optional image and the title, laid out in `contentRect`. The title is drawn with its
// attributes when an attributed title is set, else in the palette's text colour and font.
class PushButton : public QPushButton, public LayerHost {
    Q_OBJECT
public:
    enum class ImagePosition { noImage, imageOnly, imageLeft };

    struct AttributedTitle {
        QString text;
        QColor color;
        QFont font;
    };

    explicit PushButton(QWidget* parent = nullptr);

    const QImage& image() const { return image_; }
    void setImage(const QImage& image);
    ImagePosition imagePosition() const { return imagePosition_; }
    void setImagePosition(ImagePosition position);
    ImageScaling imageScaling = ImageScaling::proportionallyDown;
    bool isBordered() const { return isBordered_; }
    void setBordered(bool bordered);
    const std::optional<AttributedTitle>& attributedTitle() const { return attributedTitle_; }
    void setAttributedTitle(std::optional<AttributedTitle> title);

    // Where the image and title are laid out; subclasses inset it.
    virtual QRectF contentRect() const { return QRectF(rect()); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Painted after the layer and bezel and before the content.
    virtual void paintUnderContent(QPainter&) {}
    // Painted over the content.
    virtual void paintOverContent(QPainter&) {}

private:
    QImage image_;
    ImagePosition imagePosition_ = ImagePosition::imageLeft;
    bool isBordered_ = true;
    std::optional<AttributedTitle> attributedTitle_;
};

} // namespace ov::platform
