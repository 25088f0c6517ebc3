#pragma once

#include "platform/ui/Layer.h"

#include <QWidget>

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

protected:
    // Paints the layer over the widget's rectangle (or the layer's own frame).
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
