/*
 * Lays the tool bar, hint bubble, pen palette and timer badge over a display and decides where
 * that layer takes the pointer. The bar's model asks for hints and the palette through callbacks
 * set in the constructor, and the bar reports width changes the same way. Resizes, drags and
 * repositioning end in layoutViews, which places the bar first, hangs the other parts on it and
 * then renews the input region. An event filter on the bar and the badge turns presses into drags
 * once positionInWindow has made the bar movable.
 */
#include "recording_ui/MarkupToolWindow.h"

#include "app/WindowManager.h"
#include "foundation/PreferenceManager.h"
#include "recording_ui/ColorPalatteView.h"
#include "recording_ui/MarkupToolShortcutsInfoView.h"
#include "recording_ui/MarkupToolView.h"
#include "recording_ui/SketchWindow.h"
#include "recording_ui/TimerView.h"

#include "foundation/controls/BaseNSControl.h"

#include <QApplication>
#include <QFont>
#include <QMouseEvent>

#include <algorithm>

namespace ov {

// The order matters: the badge must exist before configureAudioOnly adapts it, and the bar's
// visibility must be set before layoutViews, which puts the badge in the corner when the bar is
// hidden.
MarkupToolWindow* MarkupToolWindow::make(const std::optional<platform::DisplayInfo>& display, bool audioOnly) {
    auto* window = new MarkupToolWindow();
    window->coverDisplay(display);
    const auto& advanced = PreferenceManager::shared().advancedPreferences;
    if (advanced.showTimer) {
        window->timerView_ = platform::makeView<TimerView>(window);
        window->timerView_->show();
        // The badge is a handle for dragging the bar too.
        window->timerView_->installEventFilter(window);
        for (auto* child : window->timerView_->findChildren<QWidget*>()) child->installEventFilter(window);
    }
    if (audioOnly) {
        window->configureAudioOnly();
    }
    // The window may be up for the timer alone.
    window->markupToolView_->setVisible(advanced.showMarkupTools);
    window->layoutViews();
    return window;
}

MarkupToolWindow::MarkupToolWindow()
    : OverlayWindow(platform::WindowLevel::markupToolBar),
      markupToolView_(platform::makeView<MarkupToolView>(this)),
      shortcutsInfoView_(platform::makeView<MarkupToolShortcutsInfoView>(this)) {
    setObjectName("MarkupToolWindow");
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    shortcutsInfoView_->font = font;
    shortcutsInfoView_->hide();
    timer_.setSingleShot(true);
    timer_.setInterval(hintHideDelayMs);
    connect(&timer_, &QTimer::timeout, shortcutsInfoView_, &QWidget::hide);

    auto& model = markupToolView_->model();
    // The callbacks hold the window weakly, so a call that comes when the window is gone does
    // nothing.
    const QPointer<MarkupToolWindow> self(this);
    model.showShortcutsInfoView = [self](const QString& hint) {
        if (self) self->showShortcutsInfoView(hint);
    };
    model.hideShortcutsView = [self](bool immediately) {
        if (self) self->hideShortcutsView(immediately);
    };
    model.showColorPalatteView = [self] {
        if (self) self->showColorPalatteView();
    };
    model.hideColorPalatteView = [self] {
        if (self) self->hideColorPalatteView();
    };
    markupToolView_->geometryChanged = [self] {
        if (self) self->layoutViews();
    };
    // A drag may begin on any part of the bar that is not a button (and on the badge beside it).
    markupToolView_->installEventFilter(this);
    // findChildren lists the children present now; a part added to the bar later needs its own
    // filter to serve as a drag handle.
    for (auto* child : markupToolView_->findChildren<QWidget*>()) child->installEventFilter(this);
}

// Returning true swallows the event, returning false lets the bar or badge handle it as usual.
// Until positionInWindow has run, their events pass through untouched.
bool MarkupToolWindow::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const auto within = [widget](QWidget* handle) {
        return widget && handle && (widget == handle || handle->isAncestorOf(widget));
    };
    if (!within(markupToolView_) && !within(timerView_)) return OverlayWindow::eventFilter(watched, event);
    if (!movable_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A press on a button belongs to the button: dragging off it backs out of its click.
        for (QObject* part = watched; part && part != this; part = part->parent()) {
            if (qobject_cast<BaseNSControl*>(part)) return false;
        }
        if (mouse->button() != Qt::LeftButton) return false;
        pressed_ = true;
        dragging_ = false;
        // Global coordinates, because the bar moves under the pointer and local positions would
        // shift with it.
        pressAt_ = mouse->globalPosition().toPoint();
        // A second drag continues from where the first one left the bar.
        offsetAtPress_ = dragOffset_;
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A press left to a button never set pressed_, so its moves go on to the button. The
        // held-button test ends the dragging if the release was not seen here.
        if (!pressed_ || !(mouse->buttons() & Qt::LeftButton)) return false;
        const QPoint moved = mouse->globalPosition().toPoint() - pressAt_;
        // Small moves are swallowed without moving the bar. With a start distance of 10, a move of
        // (4, 5) counts as 9 and waits, while (6, 5) counts as 11 and starts the drag.
        if (!dragging_ && moved.manhattanLength() < QApplication::startDragDistance()) return true;
        if (!dragging_) {
            dragging_ = true;
            hideShortcutsView(true);
        }
        // Computed from the press rather than from the last move, so overshooting the window's
        // edge does not add up.
        dragOffset_ = offsetAtPress_ + moved;
        layoutViews();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!pressed_) return false;
        pressed_ = dragging_ = false;
        return true;
    }
    default:
        return false;
    }
}

// Must run before the layout in make, which uses the bubble width and gap set here.
void MarkupToolWindow::configureAudioOnly() {
    markupToolView_->configureTools();
    bubbleWidth_ = audioOnlyBubbleWidth;
    bubbleGap_ = 10;
    shortcutsInfoView_->roundedCorners = 15;
    shortcutsInfoView_->setCornerRadius(2.5);
    if (timerView_) timerView_->applyMicrophoneOnlyVariant();
}

void MarkupToolWindow::resizeEvent(QResizeEvent* event) {
    OverlayWindow::resizeEvent(event);
    layoutViews();
}

void MarkupToolWindow::layoutViews() {
    const auto& model = markupToolView_->model();
    const int barHeight = int(MarkupToolModel::itemWidth);
    const int right = width() - int(model.trailingInset());
    QRect bar = markupToolView_->geometry();
    bar.setSize(QSize(bar.width(), barHeight));
    // QRect's right and bottom are the last pixels inside, hence the 1 taken off here and in the
    // placements below.
    bar.moveRight(right - 1);
    bar.moveBottom(height() - int(model.bottomInset) - 1);
    if (!dragOffset_.isNull()) {
        // Dragged: kept whole inside the window.
        const QPoint placed = bar.topLeft();
        const QPoint wanted = placed + dragOffset_;
        // The inner max keeps the upper limit from falling below 0, which std::clamp does not
        // allow; a bar wider than the window then sits at its left edge.
        bar.moveTopLeft(QPoint(std::clamp(wanted.x(), 0, std::max(0, width() - bar.width())),
                               std::clamp(wanted.y(), 0, std::max(0, height() - bar.height()))));
        // Keeps the distance really moved. A 400-wide bar placed at x 1500 in a 1920-wide window
        // and dragged by 50 stops at 1520, so the offset becomes 20.
        dragOffset_ = bar.topLeft() - placed;
    }
    if (bar != markupToolView_->geometry()) {
        markupToolView_->setGeometry(bar);
    }
    if (timerView_) {
        // Left of the bar, centred on it; in the bar's corner when the bar is hidden.
        QRect timer(0, 0, timerWidth, timerHeight);
        // isHidden reports an explicit hide, so it also works before the window itself is shown.
        // With the bar at x 1500 the badge's last pixel is 1489, which leaves 10 free.
        timer.moveRight(markupToolView_->isHidden() ? width() - timerGap - 1 : bar.left() - timerGap - 1);
        timer.moveTop(bar.top() + (bar.height() - timerHeight) / 2);
        timerView_->setGeometry(timer);
    }
    const int centre = bar.center().x();
    QRect bubble = shortcutsInfoView_->geometry();
    bubble.setWidth(int(bubbleWidth_));
    // The 1 makes up for QRect::center rounding down: a 400-wide bar at 1500 has its centre at
    // 1699, and a 300-wide bubble starts at 1550, with 50 left over on both sides.
    bubble.moveLeft(centre - bubble.width() / 2 + 1);
    bubble.moveBottom(bar.top() - int(bubbleGap_) - 1);
    shortcutsInfoView_->setGeometry(bubble);
    if (colorPalatteView_) {
        QRect palette(0, 0, int(ColorPalatteView::contentWidth()), int(ColorPalatteView::itemSize + 20));
        palette.moveLeft(centre - palette.width() / 2 + 1);
        palette.moveBottom(bar.top() - 1);
        colorPalatteView_->setGeometry(palette);
    }
    // Last, since it reads the geometries set above.
    updateInputRegion();
}

void MarkupToolWindow::updateInputRegion() {
    QRegion region;
    if (!markupToolView_->isHidden()) {
        region += markupToolView_->geometry();
    }
    if (movable_ && timerView_ && !timerView_->isHidden()) {
        region += timerView_->geometry(); // the badge takes the pointer where it is a drag handle
    }
    if (colorPalatteView_ && !colorPalatteView_->isHidden()) {
        region += colorPalatteView_->geometry();
    }
    // The mode is compared too: with a badge alone that is no handle, the region is empty and may
    // equal the current one before passAllBut has been set.
    if (region != platform::inputRegion(this) || inputMode() != platform::InputMode::passAllBut) {
        setInputMode(platform::InputMode::passAllBut, region);
    }
}

// Turns device pixels with y down into points with y up. At scale 2 in a 1080-point window, a
// rectangle at (100, 200) of 1600 by 1000 becomes (50, 480) of 800 by 500. When no inset is found,
// the model keeps the one it has.
void MarkupToolWindow::positionInWindow(const platform::PixelRect& captureRect) {
    const qreal s = scale();
    const qreal h = height();
    // Points, y up from the window's bottom.
    const QRectF rect(captureRect.x / s, h - (captureRect.y + captureRect.height) / s, captureRect.width / s,
                      captureRect.height / s);
    if (const auto inset = MarkupToolModel::bottomInsetForCaptureRect(rect, h)) {
        markupToolView_->model().bottomInset = *inset;
    }
    dragOffset_ = {};
    // Set before layoutViews, whose input region includes the badge only when the bar is movable.
    movable_ = true;
    // The badge becomes a handle of the bar: it takes the pointer now.
    if (timerView_) timerView_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    layoutViews();
}

void MarkupToolWindow::showShortcutsInfoView(const QString& hint) {
    // A hide still pending from the previous hint would take this one away.
    timer_.stop();
    shortcutsInfoView_->show();
    shortcutsInfoView_->raise();
    shortcutsInfoView_->resize(int(bubbleWidth_), shortcutsInfoView_->height());
    const int height = qCeil(shortcutsInfoView_->textSize(hint).height() + 20);
    QRect bubble = shortcutsInfoView_->geometry();
    // The bottom stays fixed, so the bubble grows upwards, away from the bar. A text 31.2 high
    // gives 52 with the padding.
    const int bottom = bubble.bottom();
    bubble.setHeight(height);
    bubble.moveBottom(bottom);
    shortcutsInfoView_->setGeometry(bubble);
    shortcutsInfoView_->contentString = hint;
    shortcutsInfoView_->update();
}

void MarkupToolWindow::hideShortcutsView(bool immediately) {
    timer_.stop();
    if (immediately) {
        shortcutsInfoView_->hide();
    } else {
        // Starting a running timer restarts it, so the delay counts from the latest call.
        timer_.start();
    }
}

void MarkupToolWindow::showColorPalatteView() {
    if (!colorPalatteView_) {
        colorPalatteView_ = platform::makeView<ColorPalatteView>(this);
        // Behind the bubble: a hint shown later is drawn over the palette.
        colorPalatteView_->stackUnder(shortcutsInfoView_);
        colorPalatteView_->colorChanged = [](const QColor& color) {
            // The drawing view is looked up at each colour change, and without one the colour is
            // dropped.
            if (auto* sketch = dynamic_cast<SKetchView*>(WindowManager::shared().sketch())) {
                sketch->setLineColor(color);
            }
        };
        // Needed only on creation; later layouts place the palette even while it is hidden.
        layoutViews();
    }
    colorPalatteView_->show();
    // After show, because a hidden palette is left out of the input region.
    updateInputRegion();
    hideShortcutsView(true);
}

void MarkupToolWindow::hideColorPalatteView() {
    if (colorPalatteView_) {
        colorPalatteView_->hide();
        // Gives the clicks where the palette was back to what lies under the window.
        updateInputRegion();
    }
}

} // namespace ov
