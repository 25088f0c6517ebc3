/*
 * Builds a row of colour swatches and keeps exactly one marked once setupView has run. Clicks go
 * through colorsClicked and select, which report the new colour, while the two notifications go
 * through step, which moves the mark silently; both end in markSelected. A swatch's tag is its
 * index in the palette and in swatches_ alike, and that shared order is what lets either path find
 * its colour or its neighbour.
 */
#include "recording_ui/ColorPalatteView.h"

#include "foundation/NotificationNames.h"
#include "recording_ui/SketchLayer.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace ov {

void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(r);
    if (borderWidth > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, borderWidth));
        // A pen is centred on the outline it draws, so the ellipse is inset by half the border: 1
        // for a width of 2. Without that the ring's outer half would be clipped at the widget's
        // edge.
        painter.drawEllipse(r.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2));
    }
}

ColorPalatteView::ColorPalatteView(QWidget* parent) : BaseView(parent) { setObjectName("ColorPalatteView"); }

ColorPalatteView::~ColorPalatteView() {
    for (auto token : observers_) {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
}

qreal ColorPalatteView::contentWidth() {
    const auto count = static_cast<qreal>(sketchPaletteColors().size());
    return itemSize * count + spacing * (count - 1) + padding;
}

void ColorPalatteView::setupView() {
    BaseView::setupView();
    resize(int(contentWidth()), int(itemSize + 20));
    int index = 0;
    for (const QColor& color : sketchPaletteColors()) {
        auto* swatch = platform::makeView<ColorSwatch>(this);
        swatch->color = color;
        swatch->tag = index++;
        swatch->resize(int(itemSize), int(itemSize));
        swatch->setCursor(Qt::PointingHandCursor);
        swatch->addTarget("colorsClicked", this);
        swatches_.push_back(swatch);
    }
    // Marked directly rather than through select, so the initial choice is not reported to
    // colorChanged. The palette must hold at least one colour for front() to be valid.
    markSelected(swatches_.front());

    auto& center = platform::NotificationCenter::defaultCenter();
    // The callbacks hold a guarded pointer, so one that runs after the view is gone does nothing.
    const QPointer<ColorPalatteView> self(this);
    observers_.push_back(center.addObserver(NotificationName::changeColorLeft, ObserverQueue::posting, [self] {
        if (self) self->step(-1);
    }));
    observers_.push_back(center.addObserver(NotificationName::changeColorRight, ObserverQueue::posting, [self] {
        if (self) self->step(1);
    }));
}

void ColorPalatteView::resizeEvent(QResizeEvent* event) {
    BaseView::resizeEvent(event);
    // The swatches centred in a row the width of the panel less its padding.
    qreal x = (width() - (contentWidth() - padding)) / 2;
    const int y = qRound((height() - itemSize) / 2);
    for (auto* swatch : swatches_) {
        swatch->move(qRound(x), y);
        // x stays fractional and is rounded at each move, so rounding errors do not add up. At the
        // width of 225 the row starts at 12.5, and the swatches land at 13, 48, 83 and so on.
        x += itemSize + spacing;
    }
}

void ColorPalatteView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the top corners rounded: the panel sits on the tool bar.
    const QRectF r(rect());
    const qreal radius = 5;
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    path.addRect(QRectF(r.left(), r.top() + radius, r.width(), r.height() - radius));
    // The rectangle overlaps the rounded one and squares off its bottom corners. The winding rule
    // joins the two; under even-odd the overlap would become a hole.
    path.setFillRule(Qt::WindingFill);
    painter.fillPath(path.simplified(), QColor(57, 57, 57));
}

// The swatch must not be null. Taking the ring off the old swatch first also makes marking the
// same one again harmless.
void ColorPalatteView::markSelected(ColorSwatch* swatch) {
    if (selected_) {
        selected_->borderWidth = 0;
        selected_->update();
    }
    selected_ = swatch;
    selected_->borderWidth = 2;
    selected_->update();
}

void ColorPalatteView::step(int delta) {
    const int index = wrappedPaletteIndex(selected_ ? selected_->tag : 0, delta);
    markSelected(swatches_[static_cast<std::size_t>(index)]);
}

void ColorPalatteView::colorsClicked(BaseNSControl* sender) {
    if (auto* swatch = qobject_cast<ColorSwatch*>(sender)) {
        select(swatch);
    }
}

void ColorPalatteView::select(ColorSwatch* swatch) {
    // A click on the swatch already selected stops here, so colorChanged hears of real changes
    // alone.
    if (!swatch || swatch == selected_) {
        return;
    }
    // The mark moves before the callback runs, so a callback that asks for selectedColorControl
    // gets the new swatch.
    markSelected(swatch);
    if (colorChanged) {
        colorChanged(sketchPaletteColors()[static_cast<std::size_t>(swatch->tag)]);
    }
}

} // namespace ov
