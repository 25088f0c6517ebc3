#pragma once

#include "platform/x11/DisplayList.h"

#include <QRegion>
#include <QWidget>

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
// paints nothing (a compositing manager is needed for that), without shadow, on every
// workspace, in no task bar or pager, at a level. One overlay covers exactly one display.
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

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScreen* screen_ = nullptr;
    std::optional<QRect> area_;
    // The window manager copies the input region onto its frame only when told of a change
    // made while it manages the window: it is written again when the window is first exposed
    // after a show.
    bool inputShapePending_ = false;
    bool filterInstalled_ = false;
};

} // namespace ov::platform
