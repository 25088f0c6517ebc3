#pragma once

#include "foundation/controls/BaseView.h"
#include "foundation/controls/Button.h"

#include <QColor>
#include <QPointer>
#include <QPropertyAnimation>

#include <functional>
#include <vector>

namespace ov {

// One dot: a filled circle (an ellipse in a rectangle that is not square).
class IndicatorView : public platform::View {
    Q_OBJECT
public:
    explicit IndicatorView(QWidget* parent = nullptr) : platform::View(parent) {}

    qreal itemHeight = 11;
    QColor fillColor;

    QSize sizeHint() const override { return QSizeF(itemHeight, itemHeight).toSize(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row of dots, one per page, and a separate accent dot with a soft shadow that slides onto
// the current page (0.3 s, ease-in-out). The accent dot starts on the first position.
class PageIndicator : public BaseView {
    Q_OBJECT
public:
    static constexpr int slideDurationMs = 300;
    static constexpr int dotSpacing = 12;

    explicit PageIndicator(QWidget* parent = nullptr);

    void setupView() override;

    IndicatorView* indicatorView() const { return indicatorView_; }
    const std::vector<IndicatorView*>& dots() const { return dots_; }
    int itemCount() const { return itemCount_; }
    // Replaces the dots; the accent dot stays where it is.
    void setItemCount(int count);
    QColor unselectedItemColor;
    QColor selectedItemColor; // kept; the accent dot takes the accent colour
    int itemHeight = 11;

    // Slides the accent dot onto page `index` (0 <= index < itemCount).
    void animateSelection(int index);
    bool isSliding() const { return slide_ != nullptr; }

    // Width: itemHeight per dot and per gap between dots; height: itemHeight.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildDots();
    void placeDots();

    std::vector<IndicatorView*> dots_;
    IndicatorView* indicatorView_;
    // The accent dot's frame with y up (it keeps its place from the bottom edge on resizes).
    QRectF selectionFrame_;
    int itemCount_ = 6;
    QPointer<QPropertyAnimation> slide_;
};

// A strip of equally wide text buttons of which exactly one is selected (framed in the accent
// colour); it reports the index of a newly selected button.
class TabView : public platform::View {
    Q_OBJECT
public:
    static constexpr int buttonSpacing = 20;

    explicit TabView(QWidget* parent = nullptr);

    qreal itemWidth = 113;
    Button* selectedButton() const { return selectedButton_; }
    std::vector<QString> buttonTitles;
    std::function<void(int)> selectionIndexChanged;
    const std::vector<Button*>& buttons() const { return buttons_; }

    // One button per title; the first is selected.
    virtual void setupButtons();
    virtual void select(Button* button);
    Q_INVOKABLE void tabItemsClicked(ov::BaseNSControl* sender);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButtons();
    static void showSelected(Button& button);

    Button* selectedButton_ = nullptr;
    std::vector<Button*> buttons_;
};

} // namespace ov
