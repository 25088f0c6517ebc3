#pragma once

#include "platform/ui/OverlayWindow.h"
#include "platform/ui/WindowStacking.h"

#include <optional>

namespace ov {

// The transparent window over one whole display on which the annotation layers of a recording
// draw (level 102). Every click passes through it until its owner makes it take the mouse
// (`setInputMode`); it never takes the keyboard. Without a compositor it shows only what its
// subclass says it draws (`shapeRegion`). Build it, or a subclass, with `ClearWindow::make`.
class ClearWindow : public platform::OverlayWindow {
    Q_OBJECT
public:
    // A window of type T (ClearWindow or a subclass, constructible without arguments) covering
    // the display (the primary one for none), neither shown nor kept anywhere.
    template <typename T = ClearWindow> static T* make(const std::optional<platform::DisplayInfo>& display) {
        T* window = new T();
        window->finishMaking(display);
        return window;
    }

    ClearWindow();

    // The view that fills the window (kept the window's size); null until set.
    QWidget* contentView() const { return contentView_; }
    void setContentView(QWidget* view);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void finishMaking(const std::optional<platform::DisplayInfo>& display);

    QWidget* contentView_ = nullptr;
};

} // namespace ov
