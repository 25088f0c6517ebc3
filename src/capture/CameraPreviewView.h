#pragma once

#include "capture/CameraPreviewSession.h"

#include <QImage>
#include <QWidget>

class QPainter;

#include <atomic>
#include <cstdint>
#include <memory>

namespace ov {

// Shows the shared camera session, by default mirrored like a looking-glass, filling the view (the
// picture is cropped to the view's shape, never letter-boxed), optionally with rounded corners
// (a radius of half the side makes a round picture; outside it the view paints nothing). Without
// a camera to show (none connected, or it could not be opened) it says so: a crossed-out camera
// and "No camera" on grey, instead of a black picture.
class CameraPreviewView : public QWidget {
public:
    explicit CameraPreviewView(QWidget* parent = nullptr, CameraPreviewSession* session = nullptr);
    ~CameraPreviewView() override;

    // Connects to the camera session and starts it.
    void attachSession();
    // A camera frame as the preview shows it: mirrored left to right.
    static QImage mirroredImage(const platform::SampleBuffer& buffer);
    // The last picture shown, already mirrored when the view mirrors.
    const QImage& currentImage() const { return image_; }
    // Whether the view shows that there is no camera (no picture has come and the session has no
    // camera, or could not start it).
    bool showsNoCamera() const;
    static constexpr const char* noCameraText = "No camera";
    // Whether pictures are shown mirrored (from the next frame on).
    void setMirrored(bool mirrored);
    bool isMirrored() const { return *mirrored_; }
    void setCornerRadius(qreal radius);
    qreal cornerRadius() const { return cornerRadius_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintNoCamera(QPainter& painter);

    CameraPreviewSession& session_;
    std::uint64_t token_ = 0;
    QImage image_;
    qreal cornerRadius_ = 0;
    // Read on the frame queue.
    std::shared_ptr<std::atomic<bool>> mirrored_ = std::make_shared<std::atomic<bool>>(true);
    // Cleared when the view goes, so frames converted late are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace ov
