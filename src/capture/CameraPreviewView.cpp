#include "capture/CameraPreviewView.h"

#include "platform/dispatch/MainQueue.h"
#include "platform/media/FrameImage.h"

#include <QPainter>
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
        token_ = session_.addFrameObserver([view, alive](const platform::SampleBufferRef& buffer) {
            // Converted on the frame queue; only the finished picture crosses to the main thread.
            QImage mirrored = mirroredImage(*buffer);
            platform::MainQueue::async([view, alive, mirrored = std::move(mirrored)]() mutable {
                if (*alive && view) {
                    view->image_ = std::move(mirrored);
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

void CameraPreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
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
