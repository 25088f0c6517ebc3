#pragma once

#include "platform/ui/Layer.h"

#include <QPointer>
#include <QWidget>

#include <functional>

#include <memory>
#include <utility>

namespace ov::platform {

// Gives a widget an optional backing layer that it paints under its own content. A widget
// has no layer until something asks for one (ensureLayer), as views start out unbacked.
class LayerHost {
public:
    explicit LayerHost(QWidget* owner) : owner_(owner) {}
    virtual ~LayerHost() = default;

    Layer* layer() const { return layer_.get(); }
    bool hasLayer() const { return layer_ != nullptr; }
    // Makes the layer when there is none yet; an existing layer is left alone.
    Layer& ensureLayer();

    QWidget* widget() const { return owner_; }

    // A view's shadow falls outside its bounds, where the widget cannot paint: the layer's
    // shadow (model and animated values) is shown by a drop-shadow effect on the widget, kept
    // in step here. Call after changing the layer's shadow; animations call it on each frame.
    void syncShadowEffect();

protected:
    // Paints the layer over the widget's rectangle (or the layer's own frame); its shadow is
    // the widget's drop-shadow effect.
    void paintLayerIfAny(QPainter& painter) const;

private:
    QWidget* owner_;
    std::unique_ptr<Layer> layer_;
};

// The base of the in-house views: a QWidget with an optional layer, enter/leave tracking and
// the one set-up hook. Build views with makeView<T>(...) so that `setupView` of the most
// derived type runs before the caller sees the view (a constructor cannot reach it).
class View : public QWidget, public LayerHost {
    Q_OBJECT
public:
    explicit View(QWidget* parent = nullptr);

    // The set-up hook; makeView runs it once after construction.
    virtual void setupView() {}

    // Tracking areas: a view receives hover (enter, leave) events only while it has one.
    // Returns the new area's tag; removing an unknown tag does nothing.
    int addTrackingRect();
    void removeTrackingRect(int tag);
    int trackingRectCount() const { return static_cast<int>(trackingTags_.size()); }

    bool setupDone = false;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int nextTrackingTag_ = 1;
    std::vector<int> trackingTags_;
};

// The front-most view of `view`'s window at the global point: a child of the window, the
// window itself where no child is, or nullptr outside the window.
QWidget* hitTest(const QWidget& view, const QPointF& global);
// The cover rule of hover handling: `view` counts as uncovered when the hit view is the view
// itself or one of its direct children, or (with `parentCounts`) its parent, or when there is
// neither a hit view nor a parent.
bool isUncovered(const QWidget& view, const QWidget* hit, bool parentCounts = true);

// A view that hangs outside its owner's bounds (an error line under a field). Qt clips a
// child to its parent, so the view lives in the owner's parent and follows the owner: placed
// by `place` (from the owner's geometry and the view's size hint) whenever the owner moves,
// resizes, shows, hides or changes parent. Until the owner has a parent the view is the
// owner's child. The overhang is a child of the owner and deletes the view with it.
class Overhang final : public QObject {
public:
    using Placement = std::function<QRect(const QRect& ownerGeometry, const QSize& viewSize)>;
    Overhang(QWidget* owner, QWidget* view, Placement place);
    ~Overhang() override;

    QWidget* view() const { return view_; }
    void relayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* owner_;
    QPointer<QWidget> view_;
    Placement place_;
};

// Creates a view and runs its set-up hook once (the most derived override).
template <typename T, typename... Args> T* makeView(Args&&... args) {
    T* view = new T(std::forward<Args>(args)...);
    if (!view->setupDone) {
        view->setupDone = true;
        view->setupView();
    }
    return view;
}

} // namespace ov::platform
