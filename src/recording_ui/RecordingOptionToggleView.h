#pragma once

#include "foundation/controls/BaseNSControl.h"
#include "foundation/controls/NSLabel.h"
#include "platform/ui/ImageView.h"

#include <QImage>
#include <QPointer>

namespace ov {

class AudioVisualisationView;
class CameraPreviewView;

// One source of the options panel (screen, camera, microphone) as a tile: a picture with a
// caption, a round check box on its bottom edge, and a border that turns green while it is on.
// A click flips it and then sends its registered actions. While on, a custom view can stand
// beside the picture (the microphone's level bar) or in its place (the camera preview).
class RecordingOptionToggleView final : public BaseNSControl {
    Q_OBJECT
public:
    explicit RecordingOptionToggleView(QWidget* parent = nullptr);
    void setupView() override;

    void setIsSelected(bool selected) override;

    const QString& text() const { return text_; }
    void setText(const QString& text);
    const QImage& image() const { return image_; }
    // Shows the picture at once (until the next redraw).
    void setImage(const QImage& image);
    const QImage& unSelectedImage() const { return unSelectedImage_; }
    void setUnSelectedImage(const QImage& image) { unSelectedImage_ = image; }

    // Takes effect at the next redraw. The tile does not own a custom view it does not show.
    QWidget* customView() const { return customView_; }
    void setCustomView(QWidget* view) { customView_ = view; }

    // Takes the camera preview out of the tile, puts the picture back and stops the shared
    // camera preview session.
    void removeCameraPreview();

    platform::ImageView* imageView() const { return imageView_; }
    NSLabel* label() const { return label_; }
    platform::ImageView* checkboxView() const { return checkboxView_; }

    QColor unSelectedBorderColor;
    QColor unSelectedCheckBoxBackgroundColor;
    QColor selectedOptionsColor;

    // The border and background as drawn now.
    QColor borderColor() const { return borderColor_; }
    qreal borderWidth() const { return borderWidth_; }
    std::optional<QColor> selectedBackground() const { return background_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A disabled tile (a source the machine does not have) is drawn faded.
    void changeEvent(QEvent* event) override;

private:
    void redraw();
    void placeParts();
    bool showsLevelBar() const;
    bool showsCameraPreview() const;

    platform::ImageView* imageView_ = nullptr;
    NSLabel* label_ = nullptr;
    platform::ImageView* checkboxView_ = nullptr;
    QPointer<QWidget> customView_;
    QPointer<QWidget> shownCustomView_;
    QString text_;
    QImage image_;
    QImage unSelectedImage_;
    QColor borderColor_;
    qreal borderWidth_ = 1;
    std::optional<QColor> background_;
};

} // namespace ov
