#include "capture/CameraPreviewView.h"

#include "platform/dispatch/MainQueue.h"
#include "platform/media/FrameImage.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace ov {

CameraPreviewView::CameraPreviewView(QWidget* parent, CameraPreviewSession* session)
    : QWidget(parent), session_(session ? *session : CameraPreviewSession::shared()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CameraPreviewView::~CameraPreviewView() {
    *alive_ = false;
    if (token_) {
        session_.removeFrameObserver(token_);
    }
}

void CameraPreviewView::attachSession() {
    if (!token_) {
        QPointer<CameraPreviewView> view(this);
        std::shared_ptr<bool> alive = alive_;
        std::shared_ptr<std::atomic<bool>> mirror = mirrored_;
        token_ = session_.addFrameObserver([view, alive, mirror](const platform::SampleBufferRef& buffer) {
            // Converted on the frame queue; only the finished picture crosses to the main thread.
            QImage picture = *mirror ? mirroredImage(*buffer) : platform::imageFromFrame(buffer->frame());
            platform::MainQueue::async([view, alive, picture = std::move(picture)]() mutable {
                if (*alive && view) {
                    view->image_ = std::move(picture);
                    view->update();
                }
            });
        });
    }
    session_.start();
}

QImage CameraPreviewView::mirroredImage(const platform::SampleBuffer& buffer) {
    return platform::imageFromFrame(buffer.frame()).mirrored(true, false);
}

void CameraPreviewView::setMirrored(bool mirrored) { *mirrored_ = mirrored; }

void CameraPreviewView::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    // Rounded corners leave what lies outside them to the widgets behind.
    setAttribute(Qt::WA_OpaquePaintEvent, radius <= 0);
    update();
}

void CameraPreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (cornerRadius_ > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
        painter.setClipPath(clip);
    }
    painter.fillRect(rect(), Qt::black);
    if (image_.isNull()) {
        return;
    }
    // Fill: scale so the picture covers the view, then centre it; the overflow is cut off.
    const QSize scaled = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                       scaled.height());
    painter.drawImage(target, image_);
}

} // namespace ov
