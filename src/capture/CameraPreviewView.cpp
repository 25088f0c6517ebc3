/*
 * Draws the frames of a CameraPreviewSession in a widget, or a crossed-out camera with a text when
 * there is none. attachSession registers a frame observer and starts the session; each frame
 * becomes a QImage on the frame queue, moves to the main queue and is stored in image_ for the
 * next paintEvent. Callbacks can outlive the widget, so they share alive_ and mirrored_ with it
 * and touch the view itself only on the main queue.
 */
#include "capture/CameraPreviewView.h"

#include "platform/dispatch/MainQueue.h"
#include "platform/media/FrameImage.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace ov {

// Without a session the view uses the shared one. A session passed in is not owned and must
// outlive the view, whose destructor still calls it.
CameraPreviewView::CameraPreviewView(QWidget* parent, CameraPreviewSession* session)
    : QWidget(parent), session_(session ? *session : CameraPreviewSession::shared()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CameraPreviewView::~CameraPreviewView() {
    *alive_ = false;
    // Zero means attachSession never registered. The session may outlive the view, so a registered
    // observer has to be taken out.
    if (token_) {
        session_.removeFrameObserver(token_);
    }
}

void CameraPreviewView::attachSession() {
    // Registers only once; a later call just starts the session again and does not add a second
    // observer.
    if (!token_) {
        QPointer<CameraPreviewView> view(this);
        std::shared_ptr<bool> alive = alive_;
        // The mirror flag is shared and atomic because it is read on the frame queue while
        // setMirrored writes it from elsewhere, possibly after the view is gone.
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
    // Once the session has tried, the view shows the picture or that there is no camera.
    QPointer<CameraPreviewView> view(this);
    std::shared_ptr<bool> alive = alive_;
    // Queued behind the start just asked for, so the repaint comes after the session's error is
    // settled. The second hop is needed because widgets may only be updated on the main thread.
    session_.sessionQueue.async([view, alive] {
        platform::MainQueue::async([view, alive] {
            if (*alive && view) view->update();
        });
    });
}

bool CameraPreviewView::showsNoCamera() const {
    // A picture already received keeps being shown even if the session later reports an error.
    // With a camera, no error and no frame yet this is false, and the view stays black.
    return image_.isNull() && (!session_.captureDevice || !session_.lastError().empty());
}

QImage CameraPreviewView::mirroredImage(const platform::SampleBuffer& buffer) {
    return platform::imageFromFrame(buffer.frame()).mirrored(true, false);
}

// Takes effect with the next converted frame; the picture already in image_ is not flipped.
void CameraPreviewView::setMirrored(bool mirrored) { *mirrored_ = mirrored; }

void CameraPreviewView::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    // Rounded corners leave what lies outside them to the widgets behind.
    setAttribute(Qt::WA_OpaquePaintEvent, radius <= 0);
    update();
}

void CameraPreviewView::paintNoCamera(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(58, 58, 60));
    const qreal side = std::min(width(), height());
    const QColor ink(225, 225, 228);
    const qreal line = std::max(2.0, side / 60.0);
    // A camera (a body and its lens), crossed out, a little above the middle.
    const QRectF glyph(width() / 2.0 - side * 0.17, height() / 2.0 - side * 0.2, side * 0.34, side * 0.17);
    const QRectF body(glyph.left(), glyph.top(), glyph.width() * 0.68, glyph.height());
    QPainterPath lens;
    lens.moveTo(body.right() + glyph.width() * 0.06, glyph.center().y());
    lens.lineTo(glyph.right(), glyph.top() + glyph.height() * 0.15);
    lens.lineTo(glyph.right(), glyph.bottom() - glyph.height() * 0.15);
    lens.closeSubpath();
    painter.setPen(QPen(ink, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(body, glyph.height() * 0.2, glyph.height() * 0.2);
    painter.drawPath(lens);
    // The glyph is twice as wide as high, so the sideways reach (0.3 of the height) and the inset
    // (0.15 of the width) cancel out. The stroke runs between the glyph's left and right edges and
    // sticks out only above and below, by 18.36 for a height of 40.8.
    const QPointF reach(glyph.height() * 0.3, glyph.height() * 0.45);
    painter.drawLine(glyph.topLeft() - reach + QPointF(glyph.width() * 0.15, 0),
                     glyph.bottomRight() + reach - QPointF(glyph.width() * 0.15, 0));
    QFont font = painter.font();
    font.setPixelSize(std::max(9, int(side / 11)));
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(0, glyph.bottom() + side * 0.1, width(), side / 6), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromLatin1(noCameraText));
}

void CameraPreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (cornerRadius_ > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
        // Set before either branch below, so the sign for a missing camera gets the same rounded
        // corners as the picture.
        painter.setClipPath(clip);
    }
    if (showsNoCamera()) {
        paintNoCamera(painter);
        return;
    }
    // Covers the whole view until the first frame arrives, as the opaque attribute requires.
    painter.fillRect(rect(), Qt::black);
    if (image_.isNull()) {
        return;
    }
    // Fill: scale so the picture covers the view, then centre it; the overflow is cut off.
    const QSize scaled = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    // A 1280 by 720 picture in a 400 by 400 view scales to 711 by 400 and is drawn from x = -155,
    // y = 0, so about the same width is lost on both sides.
    const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                       scaled.height());
    painter.drawImage(target, image_);
}

} // namespace ov
