#pragma once

#include "recording_ui/ClearWindow.h"
#include "recording_ui/PointerEffects.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace ov {

namespace platform {
class GlobalMouseMonitor;
}

// The torch: the display dimmed but for a circle at the pointer, which follows the pointer
// wherever it moves or drags (also over other applications). Each move makes one mask and
// repaints only the old and the new circle.
class MouseTorchView final : public QWidget {
    Q_OBJECT
public:
    explicit MouseTorchView(QWidget* parent = nullptr);
    const TorchMask& torch() const { return torch_; }
    // The pointer is at `global` (Qt's global coordinates).
    void updateMask(QPoint global);
    // Without a compositor: a ring round the circle instead of the dimming.
    void setRingOnly(bool ringOnly);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TorchMask torch_;
    bool ringOnly_ = false;
};

// The click emphasis: a red ripple at the pointer for each press of the left button anywhere.
class MouseEmphasisView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int frameIntervalMs = 16;

    explicit MouseEmphasisView(QWidget* parent = nullptr);
    const RippleModel& ripples() const { return ripples_; }
    // A ripple at `global` (Qt's global coordinates).
    void showRipple(QPoint global);
    bool isAnimating() const { return frameTimer_.isActive(); }
    // The rings of the frame shown now.
    const std::vector<RippleModel::Ring>& rings() const { return rings_; }
    // Without a compositor: the rings drawn opaque while at least half visible.
    void setOpaque(bool opaque);
    bool isOpaque() const { return opaque_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void nextFrame();

    RippleModel ripples_;
    std::vector<RippleModel::Ring> rings_;
    bool opaque_ = false;
    QElapsedTimer clock_;
    QTimer frameTimer_;
};

// The full-screen, click-through windows of the two effects (level 102, under the tool bar).
// Build them with `ClearWindow::make<...>`; each watches the pointer without grabbing it.
class MouseTorchWindow final : public ClearWindow {
    Q_OBJECT
public:
    MouseTorchWindow();
    ~MouseTorchWindow() override;
    MouseTorchView* torchView() const { return view_; }

protected:
    QRegion shapeRegion() override;
    void shapedChanged() override;

private:
    MouseTorchView* view_;
    std::unique_ptr<platform::GlobalMouseMonitor> monitor_;
};

class MouseEmphasisWindow final : public ClearWindow {
    Q_OBJECT
public:
    MouseEmphasisWindow();
    ~MouseEmphasisWindow() override;
    MouseEmphasisView* emphasisView() const { return view_; }

protected:
    QRegion shapeRegion() override;
    void shapedChanged() override;

private:
    MouseEmphasisView* view_;
    std::unique_ptr<platform::GlobalMouseMonitor> monitor_;
};

} // namespace ov
