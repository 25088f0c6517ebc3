#pragma once

#include "app/Sketchable.h"
#include "platform/NotificationCenter.h"
#include "recording_ui/ClearWindow.h"
#include "recording_ui/SketchLayer.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <vector>

namespace ov {

// The drawing layer of a recording: free-hand strokes of a half-transparent pen and an eraser,
// kept in one image of the whole display. It follows "Increase Brush Size", "Decrease Brush
// Size", "Change Color left" and "Change Color Right" (posted on the main thread) for as long
// as it exists. The window manager drives it as a `Sketchable`.
class SKetchView final : public QWidget, public Sketchable {
    Q_OBJECT
public:
    explicit SKetchView(QWidget* parent = nullptr);
    ~SKetchView() override;

    SketchLayer& layer() { return layer_; }
    const SketchLayer& layer() const { return layer_; }

    // Sketchable: `setStyle` makes the window take the pointer, brings it to the front (without
    // the keyboard, which stays with the tool bar) and sets the cursor; `clearDrawing` empties
    // the layer.
    Style style() const override { return layer_.currentStyle; }
    void setStyle(Style style) override;
    void clearDrawing() override;

    void increaseBrushSize();
    void decreaseBrushSize();
    void previousColor();
    void nextColor();
    // A palette colour (opaque) picked by the user: the pen takes it at half alpha, the window
    // comes to the front and the cursor follows.
    void setLineColor(const QColor& opaqueColor);

    // The desktop's bell, played when the width is at its limit (tests count it).
    std::function<void()> beep;

    // The cursor over the layer: the pen in the stroke's colour, or the eraser.
    void updateCursor();

    // Without a compositor the half-transparent strokes cannot be shown as such: they are drawn
    // in their full colour, and `shape` follows what is drawn (view coordinates).
    static constexpr int opaqueAlphaThreshold = 64;
    void setOpaque(bool opaque);
    bool isOpaque() const { return opaque_; }
    const QRegion& shape() const { return shape_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void bringWindowToFront();
    // Repaints `area` after a change of the layer, and works its part of the shape out again.
    void changed(const QRect& area);
    QImage rendered(const QRect& area) const;

    SketchLayer layer_;
    bool opaque_ = false;
    QRegion shape_;
    std::vector<platform::ObserverToken> observers_;
};

// The full-screen window of the drawing layer, at the level of the clear windows (under the
// tool bar). Build it with `ClearWindow::make<SketchWindow>`; every click passes through it
// until the layer's style is set.
class SketchWindow final : public ClearWindow {
    Q_OBJECT
public:
    SketchWindow();
    SKetchView* sketchView() const { return view_; }

protected:
    QRegion shapeRegion() override;
    void shapedChanged() override;

private:
    SKetchView* view_;
};

} // namespace ov
