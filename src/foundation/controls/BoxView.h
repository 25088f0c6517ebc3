#pragma once

#include "foundation/controls/BaseNSControl.h"

#include <QColor>
#include <QCursor>
#include <QRectF>

#include <memory>
#include <optional>

namespace ov {

// A white box with a thin rounded border (the resting ring) and, over it, an accent ring whose
// width animates in when the pointer enters (or the owner calls animateSelectedBorder) and out
// when it leaves, unless the owner holds it with `canRemoveFocus` false. The base of the text
// fields and the drop-down field. The rings are installed by setupBorderLayers (awakeFromNib
// for a box built from a description; the text field installs them itself).
class BoxView : public BaseNSControl {
    Q_OBJECT
public:
    static constexpr int borderDurationMs = 200;

    explicit BoxView(QWidget* parent = nullptr);

    void setupView() override;

    // The rings, made on first use. They cover the box's bounds at every size.
    platform::Layer& unselectedLayer();
    platform::Layer& selectableLayer();
    bool ringsInstalled() const { return ringsInstalled_; }

    qreal unSelectedBorderWidth() const { return unSelectedBorderWidth_; }
    virtual void setUnSelectedBorderWidth(qreal width);
    qreal selectedBorderWidth = 2.0; // takes effect at the next animateSelectedBorder
    const QColor& unSelectedBorderColor() const { return unSelectedBorderColor_; }
    virtual void setUnSelectedBorderColor(const QColor& color);
    // Reading gives the stored colour; writing stores it with its alpha replaced by 0.4.
    const QColor& selectedBorderColor() const { return selectedBorderColor_; }
    virtual void setSelectedBorderColor(const QColor& color);
    qreal cornerRadius() const { return cornerRadius_; }
    virtual void setCornerRadius(qreal radius);
    QCursor preferredCursor = QCursor(Qt::PointingHandCursor);
    bool canRemoveFocus = true; // while false, animateUnselectedBorder does nothing
    bool isInActive = false;
    std::optional<QRectF> trackingBounds; // the secure field's text area; unused by the box

    // What a box built from a description runs once its properties are set.
    virtual void awakeFromNib();
    virtual void setupBorderLayers();
    virtual void animateSelectedBorder();
    virtual void animateUnselectedBorder();
    void resetCursorRects();

    // The selection ring's width as shown now (animated values included).
    qreal presentedSelectionWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<platform::Layer> unselectedLayer_;
    std::unique_ptr<platform::Layer> selectableLayer_;
    bool ringsInstalled_ = false;
    qreal unSelectedBorderWidth_ = 1.0;
    QColor unSelectedBorderColor_;
    QColor selectedBorderColor_;
    qreal cornerRadius_ = 3.0;
};

} // namespace ov
