/*
 * Draws a row of page dots with an accent dot that slides between them, and a strip of tab buttons
 * with one selected. In the indicator, rebuildDots replaces the dots and placeDots spreads them
 * over the width, also on a resize; animateSelection takes a dot's geometry as its target, so the
 * dots must be placed first. In the strip, setupButtons turns the titles into buttons, and a click
 * runs through tabItemsClicked to select, which moves the highlight and then reports the index.
 */
#include "foundation/controls/PageIndicator.h"

#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"
#include "platform/ui/Geometry.h"

#include <QPainter>
#include <QPainterPath>

namespace ov {

void IndicatorView::paintEvent(QPaintEvent* event) {
    platform::View::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF r(rect());
    path.addRoundedRect(r, r.width() / 2, r.height() / 2);
    painter.fillPath(path, fillColor);
}

PageIndicator::PageIndicator(QWidget* parent)
    : BaseView(parent),
      unselectedItemColor(NSColor::pageIndicatorUnselectedColor()),
      selectedItemColor(NSColor::accentOrange()),
      indicatorView_(platform::makeView<IndicatorView>(this)) {
    indicatorView_->fillColor = NSColor::accentOrange();
}

void PageIndicator::setupView() {
    BaseView::setupView();
    rebuildDots();
    indicatorView_->raise();
    platform::Layer& shadow = NSView::ensureLayer(*indicatorView_);
    shadow.shadow.opacity = 1;
    shadow.shadow.radius = 6;
    shadow.shadow.color = QColor::fromRgbF(0, 0, 0, 0.16f);
    shadow.shadow.offset = QPointF(0, -3);
    indicatorView_->syncShadowEffect();
    // At (0, 0) with y up: the bottom-left corner.
    selectionFrame_ = QRectF(0, 0, itemHeight, itemHeight);
    indicatorView_->setGeometry(platform::FlippedSpace(height()).convert(selectionFrame_).toRect());
}

void PageIndicator::setItemCount(int count) {
    itemCount_ = count;
    updateGeometry();
    rebuildDots();
}

void PageIndicator::rebuildDots() {
    for (IndicatorView* dot : dots_) {
        delete dot;
    }
    dots_.clear();
    for (int i = 0; i < itemCount_; ++i) {
        auto* dot = platform::makeView<IndicatorView>(this);
        dot->fillColor = unselectedItemColor;
        dot->show();
        dots_.push_back(dot);
    }
    // New child widgets stack above older ones, so without this the new dots would cover the
    // accent dot.
    indicatorView_->raise();
    placeDots();
}

void PageIndicator::placeDots() {
    // Equal widths filling the row, 12 apart, each as high as its own size and centred.
    const int n = int(dots_.size());
    if (n == 0) {
        return;
    }
    // With six dots, a width of 126 leaves 126 - 60 = 66, so 11 for each.
    const qreal w = (width() - dotSpacing * (n - 1)) / qreal(n);
    for (int i = 0; i < n; ++i) {
        const qreal h = dots_[std::size_t(i)]->itemHeight;
        dots_[std::size_t(i)]->setGeometry(QRectF(i * (w + dotSpacing), (height() - h) / 2, w, h).toRect());
    }
}

QSize PageIndicator::sizeHint() const {
    // Six dots of 11 and five gaps of 11 ask for 66 + 55 = 121.
    return QSize(itemHeight * itemCount_ + itemHeight * (itemCount_ - 1), itemHeight);
}

void PageIndicator::animateSelection(int index) {
    // at() throws for an index outside the dots, before the stored selection or a running slide is
    // touched.
    const QRect target = dots_.at(std::size_t(index))->geometry();
    selectionFrame_ = platform::FlippedSpace(height()).convert(QRectF(target));
    // A slide stopped before its end does not emit finished, so it has to be deleted here.
    if (slide_) {
        slide_->stop();
        slide_->deleteLater();
    }
    slide_ = new QPropertyAnimation(indicatorView_, "geometry", this);
    slide_->setDuration(slideDurationMs);
    slide_->setEasingCurve(QEasingCurve::InOutQuad);
    // No start value is set, so the slide begins at the accent dot's current geometry, also when
    // it replaces an interrupted one.
    slide_->setEndValue(target);
    connect(slide_, &QPropertyAnimation::finished, slide_, &QObject::deleteLater);
    slide_->start();
}

void PageIndicator::resizeEvent(QResizeEvent* event) {
    BaseView::resizeEvent(event);
    placeDots();
    // During a slide the animation sets the geometry; slide_ turns null once the finished
    // animation is deleted.
    if (!slide_) {
        indicatorView_->setGeometry(platform::FlippedSpace(height()).convert(selectionFrame_).toRect());
    }
}

// TabView

TabView::TabView(QWidget* parent) : platform::View(parent) {}

QSize TabView::sizeHint() const {
    const int n = int(buttonTitles.size());
    // Three titles give 3 * 113 + 2 * 20 = 379; without the max, an empty list would give a
    // negative width.
    return QSize(int(n * itemWidth + std::max(0, n - 1) * buttonSpacing), 32);
}

void TabView::showSelected(Button& button) {
    button.isAnimationsAllowed = false;
    platform::Layer& own = NSView::ensureLayer(button);
    own.borderWidth = 1;
    own.borderColor = NSColor::accentOrange();
    button.setTextColor(NSColor::shortcutsTabTitleSelectedTextColor());
    button.update();
}

void TabView::setupButtons() {
    for (Button* button : buttons_) {
        delete button;
    }
    buttons_.clear();
    // It would otherwise point at a deleted button, which select would then write to.
    selectedButton_ = nullptr;
    for (std::size_t i = 0; i < buttonTitles.size(); ++i) {
        auto* button = platform::makeView<Button>(this);
        button->setGeometry(0, 0, int(itemWidth), height());
        // The index that select later passes to selectionIndexChanged.
        button->setProperty("tag", int(i));
        button->setText(buttonTitles[i]);
        button->setPreferredCursor(QCursor(Qt::PointingHandCursor));
        button->delaysMouseEvents = false;
        button->setCanAllowAlphaAnimation(true);
        button->alphaLayerPosition = 0;
        button->setCornerRadius(5);
        button->setIsUpperCased(false);
        button->addTarget("tabItemsClicked", this);
        // The first button is marked directly and not through select, so selectionIndexChanged
        // does not run during set-up.
        if (i == 0) {
            button->alphaLayer().opacity = 1;
            button->alphaLayer().backgroundColor = QColor::fromRgbF(0, 0, 0, 0.05f);
            showSelected(*button);
            selectedButton_ = button;
        }
        button->show();
        buttons_.push_back(button);
    }
    placeButtons();
}

void TabView::select(Button* button) {
    // A click on the selected button changes and reports nothing.
    if (button == selectedButton_) {
        return;
    }
    if (selectedButton_) {
        Button& previous = *selectedButton_;
        NSView::ensureLayer(previous).borderWidth = 0;
        previous.isAnimationsAllowed = true;
        previous.alphaLayer().opacity = 0;
        previous.setTextColor(NSColor::shortcutsTabTitleUnselectedTextColor());
        previous.update();
    }
    selectedButton_ = button;
    showSelected(*button);
    // Runs last, so the handler already finds the new button in selectedButton().
    if (selectionIndexChanged) {
        selectionIndexChanged(button->property("tag").toInt());
    }
}

void TabView::tabItemsClicked(BaseNSControl* sender) {
    if (auto* button = qobject_cast<Button*>(sender)) {
        select(button);
    }
}

void TabView::placeButtons() {
    const int n = int(buttons_.size());
    if (n == 0) {
        return;
    }
    // At width 379 three buttons get (379 - 40) / 3 = 113 each, the width sizeHint counts with.
    const qreal w = (width() - buttonSpacing * (n - 1)) / qreal(n);
    for (int i = 0; i < n; ++i) {
        buttons_[std::size_t(i)]->setGeometry(QRectF(i * (w + buttonSpacing), 0, w, height()).toRect());
    }
}

void TabView::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    placeButtons();
}

} // namespace ov
