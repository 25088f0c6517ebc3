/*
 * Ties a layer, made on first request, to the widget it decorates, and helps place and hit-test
 * views. A change to the layer comes back through its callback, which refreshes the shadow effect
 * and schedules the repaint that draws the layer. An overhang watches its owner's events and
 * places its view beside the owner in the same parent, so the view can reach past the owner's
 * edges without being clipped.
 */
#include "platform/ui/View.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include <algorithm>

namespace ov::platform {

Layer& LayerHost::ensureLayer() {
    if (!layer_) {
        layer_ = std::make_unique<Layer>();
        layer_->onChange = [this] {
            syncShadowEffect();
            owner_->update();
        };
        owner_->update();
    }
    return *layer_;
}

void LayerHost::syncShadowEffect() {
    if (!layer_) {
        return;
    }
    const LayerShadow& shadow = layer_->shadow;
    QColor color = layer_->presentation<QColor>("shadowColor", shadow.color);
    // The opacity multiplies the colour's own alpha: 0.5 at opacity 0.5 gives 0.25.
    color.setAlphaF(float(color.alphaF() * shadow.opacity));
    auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(owner_->graphicsEffect());
    // No effect is made until a shadow first has some opacity. Once made it stays, and opacity 0
    // only turns its colour transparent. The widget owns the effect and deletes an earlier one of
    // another kind when this one is set.
    if (!effect) {
        if (shadow.opacity <= 0) {
            return;
        }
        effect = new QGraphicsDropShadowEffect(owner_);
        owner_->setGraphicsEffect(effect);
    }
    // A blur radius reaches about twice as far in the effect as in a layer's shadow.
    effect->setBlurRadius(2 * layer_->presentation<qreal>("shadowRadius", shadow.radius));
    effect->setColor(color);
    effect->setOffset(shadow.offset.x(), -shadow.offset.y()); // y up
}

void LayerHost::paintLayerIfAny(QPainter& painter) const {
    if (layer_) {
        paintLayer(painter, *layer_, layer_->frame.isEmpty() ? QRectF(owner_->rect()) : layer_->frame, false);
    }
}

View::View(QWidget* parent) : QWidget(parent), LayerHost(this) {}

int View::addTrackingRect() {
    const int tag = nextTrackingTag_++;
    trackingTags_.push_back(tag);
    setAttribute(Qt::WA_Hover, true);
    return tag;
}

// An unknown tag is ignored. Hover events stay enabled even after the last tag is gone.
void View::removeTrackingRect(int tag) {
    trackingTags_.erase(std::remove(trackingTags_.begin(), trackingTags_.end(), tag), trackingTags_.end());
}

void View::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLayerIfAny(painter);
}

QWidget* hitTest(const QWidget& view, const QPointF& global) {
    QWidget* win = view.window();
    const QPoint inWindow = win->mapFromGlobal(global).toPoint();
    if (!win->rect().contains(inWindow)) {
        return nullptr;
    }
    // Where no visible child lies under the point, the window itself is the hit; null means the
    // point is outside the window.
    QWidget* hit = win->childAt(inWindow);
    return hit ? hit : win;
}

bool isUncovered(const QWidget& view, const QWidget* hit, bool parentCounts) {
    if (!hit) {
        return parentCounts && !view.parentWidget();
    }
    // A hit on a direct child still counts as the view, but one on a deeper descendant does not.
    return hit == &view || hit->parentWidget() == &view || (parentCounts && hit == view.parentWidget());
}

Overhang::Overhang(QWidget* owner, QWidget* view, Placement place)
    : QObject(owner), owner_(owner), view_(view), place_(std::move(place)) {
    owner_->installEventFilter(this);
    relayout();
}

Overhang::~Overhang() {
    // A view moved into the owner's parent would outlive the owner, so it is deleted here; one
    // that is still the owner's child is left to the owner.
    if (view_ && view_->parentWidget() != owner_) {
        delete view_.data();
    }
}

void Overhang::relayout() {
    if (!view_) {
        return;
    }
    QWidget* host = owner_->parentWidget() ? owner_->parentWidget() : owner_;
    if (view_->parentWidget() != host) {
        view_->setParent(host);
    }
    if (host == owner_) {
        view_->setGeometry(place_(QRect(QPoint(0, 0), owner_->size()), view_->sizeHint()));
        return;
    }
    // The placement works in the host's coordinates: an owner at (30, 40) passes its rectangle
    // from there, while an owner without a parent passes one from (0, 0).
    view_->setGeometry(place_(owner_->geometry(), view_->sizeHint()));
    // Changing the parent hides a widget, so visibility is set again after it, following the
    // owner's own state even while the host is not shown yet.
    view_->setVisible(owner_->isVisibleTo(host));
    view_->raise();
}

bool Overhang::eventFilter(QObject* watched, QEvent* event) {
    if (watched == owner_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::LayoutRequest:
            relayout();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ov::platform
