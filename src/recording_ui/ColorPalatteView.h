#pragma once

#include "foundation/controls/BaseNSControl.h"
#include "foundation/controls/BaseView.h"
#include "platform/NotificationCenter.h"

#include <QColor>

#include <functional>
#include <vector>

namespace ov {

// One round colour swatch of the palette; its tag is its palette index. The selected one wears
// a white ring 2 points wide.
class ColorSwatch final : public BaseNSControl {
    Q_OBJECT
public:
    explicit ColorSwatch(QWidget* parent = nullptr) : BaseNSControl(parent) {}
    QColor color;
    int tag = 0;
    qreal borderWidth = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The pen's palette: the six colours as swatches in a row on a dark panel whose top corners are
// rounded. A click on another swatch selects it and tells `colorChanged` (the opaque colour);
// "Change Color left" and "Change Color Right" (posted on the main thread) move the selection
// without telling it, since the drawing layer follows those itself. Make it with makeView.
class ColorPalatteView final : public BaseView {
    Q_OBJECT
public:
    static constexpr qreal itemSize = 25;
    static constexpr qreal padding = 25;
    static constexpr qreal spacing = 10;

    explicit ColorPalatteView(QWidget* parent = nullptr);
    ~ColorPalatteView() override;
    void setupView() override;

    // The width the swatches need: 6 × 25 + 5 × 10 + 25.
    static qreal contentWidth();

    const std::vector<ColorSwatch*>& swatches() const { return swatches_; }
    ColorSwatch* selectedColorControl() const { return selected_; }
    void select(ColorSwatch* swatch);
    Q_INVOKABLE void colorsClicked(ov::BaseNSControl* sender);

    std::function<void(const QColor&)> colorChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void step(int delta);
    void markSelected(ColorSwatch* swatch);

    std::vector<ColorSwatch*> swatches_;
    ColorSwatch* selected_ = nullptr;
    std::vector<platform::ObserverToken> observers_;
};

} // namespace ov
