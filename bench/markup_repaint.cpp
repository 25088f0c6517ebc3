// What one pointer event costs the markup overlays at 1920 x 1080: the torch (one mask per move,
// repainting the old and the new circle) and a pen stroke being dragged (repainting the new
// segment), each against its peer, the same effect repainted over the whole display, as a view
// that marks itself wholly for display would. Painting goes into an image the size of the display,
// as the window's backing store; CPU time per event and the ratio to the peer are printed.
#include "BenchSupport.h"
#include "recording_ui/PointerEffects.h"
#include "recording_ui/SketchLayer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr int events = 2000;
const QRect screen(0, 0, 1920, 1080);

// The pointer's path: a wide ellipse over the display, a few points a step.
QPointF pointerAt(int i) {
    const double t = i * 0.01;
    return {960 + 700 * std::cos(t), 540 + 350 * std::sin(2 * t)};
}

// CPU seconds per event of `run(i)` over `events` events.
double perEvent(const std::function<void(int)>& run) {
    run(0); // warm
    const double start = ov::bench::cpuSeconds(RUSAGE_SELF);
    for (int i = 1; i <= events; ++i) {
        run(i);
    }
    return (ov::bench::cpuSeconds(RUSAGE_SELF) - start) / events;
}

// The backing store: the region cleared, then painted.
void repaint(QImage& store, const QRegion& region, const std::function<void(QPainter&, const QRect&)>& paint) {
    QPainter painter(&store);
    for (const QRect& r : region) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(r, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        paint(painter, r);
    }
}

void report(const char* name, double dirty, double full) {
    std::printf("%-34s %9.1f us/event   full-display peer %9.1f us/event   ratio %.3f\n", name, dirty * 1e6, full * 1e6,
                dirty / full);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImage store(screen.size(), QImage::Format_ARGB32_Premultiplied);

    {
        ov::TorchMask torch(screen);
        const auto paint = [&](QPainter& p, const QRect& r) { torch.paint(p, r); };
        const double dirty = perEvent([&](int i) { repaint(store, torch.move(pointerAt(i)), paint); });
        const double full = perEvent([&](int i) {
            torch.move(pointerAt(i));
            repaint(store, QRegion(screen), paint);
        });
        report("torch, per pointer move", dirty, full);
    }
    {
        // A stroke of `events` segments: the cost grows with its length, as the whole path is
        // stroked (clipped) at each repaint.
        ov::SketchLayer layer(screen.size());
        const auto paint = [&](QPainter& p, const QRect& r) { layer.paint(p, r); };
        layer.mouseDown(pointerAt(0));
        const double dirty = perEvent([&](int i) { repaint(store, QRegion(layer.mouseDragged(pointerAt(i))), paint); });
        layer.mouseUp(pointerAt(events));
        layer.mouseDown(pointerAt(0));
        const double full = perEvent([&](int i) {
            layer.mouseDragged(pointerAt(i));
            repaint(store, QRegion(screen), paint);
        });
        report("pen stroke, per drag event", dirty, full);
    }
    return 0;
}
