#pragma once

#include "platform/ui/OverlayShape.h"
#include "platform/x11/DisplayList.h"

#include <QColor>
#include <QRegion>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QScreen;

namespace ov::platform {

// The levels of the windows that float over everything during a recording, one registry for
// all of them (see WindowStacking.h for how levels are kept in order).
namespace WindowLevel {
inline constexpr int clearOverlay = 102; // the annotation layers, the webcam bubble
inline constexpr int screenCropper = 1000;
inline constexpr int markupToolBar = 1002;
inline constexpr int countdown = 1050;
inline constexpr int alertOverOverlays = 2000;
} // namespace WindowLevel

// Which pointer input an overlay takes; what it does not take goes to the windows under it.
enum class InputMode {
    passAll,    // every click goes through
    passAllBut, // only clicks inside the given regions are the overlay's
    takeAll,    // an ordinary window
};

// Sets the part of a top-level window that takes the pointer (an XShape input region on X11,
// kept in window coordinates and applied again whenever the window is shown). Without an X
// server the mode is only remembered.
void setInputMode(QWidget* window, InputMode mode, const QRegion& regions = {});
InputMode inputMode(const QWidget* window);
// The region that takes the pointer, in window coordinates: empty for passAll, the whole window
// for takeAll.
QRegion inputRegion(const QWidget* window);

// The Qt screen of a display (by output name, else by the position of its corner); the primary
// screen for none or a display Qt does not list.
QScreen* screenForDisplay(const std::optional<DisplayInfo>& display);
// The display of a Qt screen, as the display list knows it (by name, else by position).
std::optional<DisplayInfo> displayForScreen(const QScreen* screen);

// A window that floats over the desktop during a recording: borderless, see-through where it
// paints nothing, without shadow, on every workspace, in no task bar or pager, at a level. One
// overlay covers exactly one display.
//
// See-through needs a compositing manager. Where none runs, the overlay is shaped: cut to what
// it draws (`shapeRegion`, worked out again before every repaint, so the shape never lags its
// picture), and drawn in the form that needs no alpha (no dimming, no shadows). It follows the
// compositor as it comes and goes. A shaped overlay that must take the pointer everywhere
// (`takeAll`) holds a pointer grab while it shows, as clicks beside its shape would pass.
class OverlayWindow : public QWidget {
    Q_OBJECT
public:
    explicit OverlayWindow(int level, QWidget* parent = nullptr);

    int level() const;

    // Covers exactly the display's rectangle (the primary display's for none) and belongs to
    // that display's screen.
    void coverDisplay(const std::optional<DisplayInfo>& display);
    // Covers `area` (global coordinates, within the display it was given) instead of the whole
    // display: a window as large as a recorded area, or a smaller window on that display.
    void coverArea(const QRect& area);
    // What the overlay covers: the area, else its display's rectangle.
    QRect coveredRect() const;
    // The screen the overlay covers, and its scale (device pixels per point).
    QScreen* overlayScreen() const;
    qreal scale() const;

    void setInputMode(InputMode mode, const QRegion& regions = {}) { platform::setInputMode(this, mode, regions); }
    InputMode inputMode() const { return platform::inputMode(this); }

    // Shows the overlay above the others, taking the keyboard with `makeKey`.
    void orderFront(bool makeKey);
    void orderOut() { hide(); }
    // Orders the overlay out so that a screen capture that begins in `gone` sees nothing of it.
    // `mark` is a point the overlay draws opaque in `colour` (window coordinates): while the screen
    // shows that colour there, the overlay is on it. Where a compositor runs, the overlay first
    // turns wholly see-through and is unmapped once the screen no longer shows it (a window
    // manager may flash black where it unmaps a see-through window); without one it is unmapped
    // at once. `gone` runs on the main thread once the screen no longer shows the mark, `atMost`
    // later at the latest; at once when the overlay is not shown or there is no X server.
    void orderOutLeavingNoTrace(QPoint mark, QColor colour, std::chrono::milliseconds atMost,
                                std::function<void()> gone);

    // Whether the overlay is cut to its shape (no compositor runs).
    bool isShaped() const { return shaped_; }
    // The shape in use while shaped (window coordinates).
    QRegion shape() const { return shape_; }
    // Works the shape out again now (it is before every repaint), and whether the pointer must
    // be grabbed.
    void updateShape();
    bool holdsPointerGrab() const { return grab_.isHeld(); }
    // Takes or lets go of the pointer grab as the input mode and the shape ask (the input mode's
    // setters call it).
    void updatePointerGrab();

protected:
    // What the overlay draws now, in window coordinates. By default the pixels of its visible
    // children; a child as large as the window is taken for a backdrop (drawn only with a
    // compositor) and its own children are looked at instead.
    virtual QRegion shapeRegion();
    // The compositor came or went: the overlay changes its look (it is repainted after).
    virtual void shapedChanged() {}

    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setShaped(bool shaped);

    bool shaped_ = false;
    QRegion shape_;
    bool shapeSent_ = false;
    PointerGrab grab_;
    bool grabRetryPending_ = false;
    QScreen* screen_ = nullptr;
    std::optional<QRect> area_;
    // The window manager copies the input region onto its frame only when told of a change
    // made while it manages the window: it is written again when the window is first exposed
    // after a show.
    bool inputShapePending_ = false;
    bool filterInstalled_ = false;
};

} // namespace ov::platform
