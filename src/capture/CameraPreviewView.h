#pragma once

#include "capture/CameraPreviewSession.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace ov {

// Shows the shared camera session mirrored like a looking-glass, filling the view (the picture
// is cropped to the view's shape, never letter-boxed).
class CameraPreviewView : public QWidget {
public:
    explicit CameraPreviewView(QWidget* parent = nullptr, CameraPreviewSession* session = nullptr);
    ~CameraPreviewView() override;

    // Connects to the camera session and starts it.
    void attachSession();
    // A camera frame as the preview shows it: mirrored left to right.
    static QImage mirroredImage(const platform::SampleBuffer& buffer);
    // The last picture shown, already mirrored.
    const QImage& currentImage() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CameraPreviewSession& session_;
    std::uint64_t token_ = 0;
    QImage image_;
    // Cleared when the view goes, so frames converted late are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace ov
