/*
 * Shows the tool model as a row of buttons and connects it to the app's notifications. A click
 * goes to the model, which posts; the view observes the pause, annotation and hide notifications
 * and hands them back to the model, whose `changed` callback updates the buttons through refresh.
 * Width changes go through setBarWidth, which holds the right edge still. setupView must run
 * before the bar is used, since it makes the buttons that the other methods look up.
 */
#include "recording_ui/MarkupToolView.h"

#include "app/preferences/KeyboardShortcuts.h"
#include "foundation/EventTracker.h"
#include "foundation/NotificationNames.h"
#include "foundation/controls/ImageButton.h"
#include "foundation/controls/ImageTint.h"
#include "platform/ui/ImageAssets.h"
#include "recording_ui/MarkupToolShortcutsInfoView.h"

#include <QVariantAnimation>

namespace ov {

namespace {

// The tool bar's icons, drawn white on its dark background.
QImage toolImage(const std::string& name) {
    const QImage image = platform::namedImage(name);
    return image.isNull() ? image : tinted(image, Qt::white);
}

} // namespace

namespace {

// The hot keys as the shortcut library reads them now ("Alt+S"; none when removed), or the
// default keys without a library.
MarkupToolModel::ShortcutText shortcutText() {
    // An empty function makes the model use its default keys; calling an unset `keys` would throw.
    if (!ShortcutLibrary::shared().keys) {
        return {};
    }
    return [](const std::string& name) -> std::optional<QString> {
        const std::string keys = ShortcutLibrary::shared().keys(name);
        return keys.empty() ? std::nullopt : std::optional<QString>(QString::fromStdString(keys));
    };
}

} // namespace

MarkupToolView::MarkupToolView(QWidget* parent)
    : BaseView(parent), model_(std::make_unique<MarkupToolModel>(shortcutText())) {
    setObjectName("MarkupToolView");
}

MarkupToolView::~MarkupToolView() {
    for (auto token : observers_) {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
}

void MarkupToolView::setupView() {
    BaseView::setupView();
    setBackgroundColor(MarkupToolShortcutsInfoView::overlayBackgroundColor());
    setCornerRadius(MarkupToolModel::expandedCornerRadius);
    resize(int(model_->fullWidth()), int(MarkupToolModel::itemWidth));

    // Every tool gets a button here, whatever the mode, because configureTools can cut the set
    // later; layoutButtons hides those not in use.
    for (const auto& tool : model_->tools()) {
        auto* button = platform::makeView<MarkupToolButton>(this);
        button->resize(int(MarkupToolModel::itemWidth), int(MarkupToolModel::itemWidth));
        button->buttonType = ImageButton::ButtonType::imageOnly;
        button->delaysMouseEvents = false;
        button->tool = tool.toolItem;
        button->setObjectName(QString::fromStdString("tool-" + tool.image));
        button->setImage(toolImage(tool.image));
        button->addTarget("toolsButtonClicked", this);
        const ToolItem item = tool.toolItem;
        const QPointer<MarkupToolView> self(this);
        button->didMouseEnteredMarkupTool = [self, item] {
            if (self) self->model_->mouseEntered(item);
        };
        button->didMouseExitedMarkupTool = [self] {
            if (self) self->model_->mouseExited();
        };
        buttons_[item] = button;
    }
    layoutButtons();

    model_->post = [](const std::string& name, std::any object) {
        platform::NotificationCenter::defaultCenter().post(name, std::move(object));
    };
    model_->track = [](const std::string& event) { EventTracker::track(event); };
    const QPointer<MarkupToolView> self(this);
    model_->changed = [self] {
        if (self) self->refresh();
    };
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto on = [&](const NotificationName::Name<>& name, std::function<void(MarkupToolView&)> action) {
        // The tokens are kept for the destructor. Running setupView twice would observe twice, and
        // one notification would then switch a tool on and off again.
        observers_.push_back(center.addObserver(name, ObserverQueue::posting, [self, action] {
            if (self) action(*self);
        }));
    };
    on(NotificationName::pauseOrResumeRecording, [](MarkupToolView& v) { v.model_->handlePauseOrResume(); });
    on(NotificationName::mouseEmphasisWindow,
       [](MarkupToolView& v) { v.model_->handleAnnotationTool(ToolItem::mouseEmphasis); });
    on(NotificationName::torchWindow, [](MarkupToolView& v) { v.model_->handleAnnotationTool(ToolItem::torch); });
    on(NotificationName::sketchWindow, [](MarkupToolView& v) { v.model_->handleAnnotationTool(ToolItem::highlight); });
    on(NotificationName::eraser, [](MarkupToolView& v) { v.model_->handleAnnotationTool(ToolItem::eraser); });
    on(NotificationName::hideMarkupTool, [](MarkupToolView& v) {
        v.toggleExpanded();
        // The palette is hidden in both directions; after an expansion finishToggleExpanded shows
        // it again if highlight is selected. The callback is tested because calling an empty one
        // throws.
        if (v.model_->hideColorPalatteView) v.model_->hideColorPalatteView();
    });
}

MarkupToolButton* MarkupToolView::button(ToolItem item) const {
    const auto found = buttons_.find(item);
    // isHidden is the button's own flag, so a button in use is found even before the bar itself is
    // on screen.
    return found == buttons_.end() || found->second->isHidden() ? nullptr : found->second;
}

std::vector<MarkupToolButton*> MarkupToolView::shownButtons() const {
    std::vector<MarkupToolButton*> shown;
    for (ToolItem item : model_->shownTools()) {
        shown.push_back(buttons_.at(item));
    }
    return shown;
}

void MarkupToolView::toolsButtonClicked(BaseNSControl* sender) {
    if (auto* b = qobject_cast<MarkupToolButton*>(sender); b && b->tool.has_value()) {
        // any_cast throws for another type, so `tool` must hold a ToolItem, as setupView stores
        // it.
        model_->toolClicked(std::any_cast<ToolItem>(b->tool));
    }
}

void MarkupToolView::refresh() {
    const auto& tools = model_->tools();
    auto* pause = buttons_.at(ToolItem::pauseOrResume);
    const auto& pauseTool = tools[static_cast<std::size_t>(ToolItem::pauseOrResume)];
    // Pause and close must keep an alternate image in the tool table, since it is read here and in
    // toggleExpanded without a check.
    pause->setImage(toolImage(model_->isPaused ? *pauseTool.alternateImage : pauseTool.image));
    for (ToolItem item :
         {ToolItem::pauseOrResume, ToolItem::mouseEmphasis, ToolItem::highlight, ToolItem::torch, ToolItem::eraser}) {
        auto* b = buttons_.at(item);
        const bool on = model_->isSelected(item);
        // A button that is on is tinted again at each refresh, because setImage has just given the
        // pause button a plain white picture.
        if (b->isFocused != on || on) {
            b->updateTint(on);
        }
        b->isFocused = on;
    }
}

void MarkupToolView::layoutButtons() {
    const auto shown = shownButtons();
    for (auto& [item, b] : buttons_) {
        b->setVisible(std::find(shown.begin(), shown.end(), b) != shown.end());
    }
    // The row keeps its full width, flush with the bar's right edge: collapsed, only the last
    // button (close) shows.
    const int rowWidth = int(MarkupToolModel::itemWidth) * int(shown.size());
    // Expanded, 360 - 360 starts the row at 0. Collapsed, 40 - 360 starts it at -320, so close,
    // eight buttons along, lands at 0 and the rest fall outside the bar.
    int x = width() - rowWidth;
    for (auto* b : shown) {
        b->move(x, 0);
        x += int(MarkupToolModel::itemWidth);
    }
}

void MarkupToolView::resizeEvent(QResizeEvent* event) {
    BaseView::resizeEvent(event);
    layoutButtons();
}

void MarkupToolView::configureTools() {
    if (!model_->configureTools()) {
        return;
    }
    setBarWidth(model_->fullWidth());
    // Needed besides resizeEvent, which Qt does not send when the size stays the same and holds
    // back while the widget is hidden.
    layoutButtons();
}

void MarkupToolView::setBarWidth(qreal width) {
    const int right = geometry().right();
    // QRect::right() is one less than x + width, hence the + 1: a bar at x 100 and 360 wide has
    // its right at 459, and at width 40 it moves to x 420.
    setGeometry(right + 1 - qRound(width), y(), qRound(width), int(MarkupToolModel::itemWidth));
    if (geometryChanged) {
        geometryChanged();
    }
}

bool MarkupToolView::isAnimating() const { return animation_ != nullptr; }

void MarkupToolView::toggleExpanded() {
    if (animation_) {
        // Stopping early emits no finished signal, so the model stays unexpanded until the new
        // animation ends.
        animation_->stop();
        delete animation_;
    }
    const auto target = model_->toggleExpanded(width());
    auto* closeButton = buttons_.at(ToolItem::close);
    const auto& closeTool = model_->tools()[static_cast<std::size_t>(ToolItem::close)];
    closeButton->setImage(toolImage(target.collapsing ? *closeTool.alternateImage : closeTool.image));

    // Starting from the present values keeps an interrupted toggle from jumping. The curve eases
    // in, so half the time gives t = 0.25: a collapse from 360 then stands at 280 with radius
    // 8.75.
    const qreal fromWidth = width();
    const qreal fromRadius = cornerRadius();
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(MarkupToolModel::collapseDurationMs);
    animation->setEasingCurve(QEasingCurve::InQuad);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    const QPointer<MarkupToolView> self(this);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [self, fromWidth, fromRadius, target](const QVariant& v) {
                if (!self) return;
                const qreal t = v.toReal();
                self->setBarWidth(fromWidth + (target.width - fromWidth) * t);
                self->setCornerRadius(fromRadius + (target.cornerRadius - fromRadius) * t);
                self->update();
            });
    connect(animation, &QVariantAnimation::finished, this, [self] {
        // The last step, at t = 1, has already set the final width, which tells the model whether
        // the bar ended collapsed or expanded.
        if (self) self->model_->finishToggleExpanded(self->width());
    });
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace ov
