#pragma once

#include "foundation/controls/BaseView.h"
#include "platform/NotificationCenter.h"
#include "recording_ui/MarkupToolModel.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QVariantAnimation;

namespace ov {

class BaseNSControl;
class MarkupToolButton;

// The markup tool bar: a dark rounded row of 40-point tool buttons that reflects its model.
// It observes "Pause or Resume Recording", "Mouse emphasis Window", "Torch window", "Sketch
// Window", "Eraser" and "Hide markup tool" (on the posting thread, the main thread). Its window
// places it with its right and bottom edges fixed; collapsing animates its width, keeping the
// right edge where it is. Make it with makeView.
class MarkupToolView : public BaseView {
    Q_OBJECT
public:
    explicit MarkupToolView(QWidget* parent = nullptr);
    ~MarkupToolView() override;
    void setupView() override;

    MarkupToolModel& model() { return *model_; }
    // The button of a tool (null for a tool without a button in the current set).
    MarkupToolButton* button(ToolItem item) const;
    std::vector<MarkupToolButton*> shownButtons() const;

    // The microphone-only set: stop, pause or resume, cancel and close, 160 points wide.
    void configureTools();
    // Collapses into the close button alone or grows back (animated).
    void toggleExpanded();
    bool isAnimating() const;

    Q_INVOKABLE void toolsButtonClicked(ov::BaseNSControl* sender);

    // The bar's width changed (while animating too): the window moves what hangs on it.
    std::function<void()> geometryChanged;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void layoutButtons();
    void setBarWidth(qreal width);

    std::unique_ptr<MarkupToolModel> model_;
    std::map<ToolItem, MarkupToolButton*> buttons_;
    QPointer<QVariantAnimation> animation_;
    std::vector<platform::ObserverToken> observers_;
};

} // namespace ov
