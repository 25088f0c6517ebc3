#pragma once

#include "foundation/controls/BaseNSControl.h"
#include "foundation/controls/BaseView.h"

#include <memory>
#include <string>
#include <vector>

namespace ov {

// A single-click recogniser: a press and a release inside the view make one click.
struct ClickGestureRecognizer {
    bool delaysPrimaryMouseButtonEvents = true;
    int numberOfClicksRequired = 1;
};

// A clickable view (not a control): a click recogniser installed at set-up detects single
// clicks; a click toggles `isSelected` and calls the registered actions without arguments.
// It has its own enabled flag (`isEnabled`), and it gets no layer from its set-up. Make it
// with makeView.
class Control : public BaseView {
    Q_OBJECT
public:
    explicit Control(QWidget* parent = nullptr);

    void setupView() override;

    const std::vector<std::shared_ptr<ActionableTargets>>& actionableTargets() const { return actionableTargets_; }
    bool isSelected() const { return isSelected_; }
    virtual void setIsSelected(bool selected) { isSelected_ = selected; }
    // Read once, at set-up: whether the click recogniser is installed.
    bool isUserInteractionEnabled = true;
    bool delaysMouseEvents() const { return delaysMouseEvents_; }
    virtual void setDelaysMouseEvents(bool delays);
    // The control's own enabled flag; a disabled control ignores clicks. Qt's enabled state is
    // left on, so hover and release still reach the control.
    bool isEnabled() const { return isEnabled_; }
    virtual void setIsEnabled(bool enabled) { isEnabled_ = enabled; }
    // The recogniser, made on first use; installed only by set-up.
    ClickGestureRecognizer& gesture();
    bool hasGestureInstalled() const { return gestureInstalled_; }

    // Registers `action` on `target` unless a registration with that action exists already.
    virtual void addTarget(const std::string& action, QObject* target);

    // The recogniser's action: toggles `isSelected` and calls each registered action whose
    // target still exists (targets that are gone are skipped). Nothing while disabled.
    Q_INVOKABLE void viewClicked();

signals:
    void clicked();

protected:
    // The recogniser sees presses and releases before the mouse handlers.
    bool event(QEvent* event) override;

private:
    std::vector<std::shared_ptr<ActionableTargets>> actionableTargets_;
    bool isSelected_ = false;
    bool delaysMouseEvents_ = true;
    bool isEnabled_ = true;
    std::unique_ptr<ClickGestureRecognizer> gesture_;
    bool gestureInstalled_ = false;
    bool pressInside_ = false;
};

} // namespace ov
