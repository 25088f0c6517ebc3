#pragma once

#include "foundation/controls/PopoverConfiguration.h"
#include "platform/NotificationCenter.h"

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include <memory>
#include <optional>

namespace ov {

// Draws the main window's panel: a rounded body with a curved arrow centred on its top edge,
// pointing up at the status item. The arrow can be recoloured by posting "ChangeArrowWidth"
// with a QColor. Geometry is worked out with y growing upwards from the bottom edge (the
// accessors below use those coordinates); painting flips it onto the widget.
//
// Where the status item is at the bottom of the screen the panel opens above it, and the same
// drawing is painted unflipped: the arrow then hangs from the bottom edge, pointing down. The
// arrow's tip may sit off the middle (a panel kept inside the screen near its edge).
class PopoverWindowBackgroundView final : public QWidget {
    Q_OBJECT
public:
    PopoverWindowBackgroundView(const QRect& frame, std::shared_ptr<const PopoverConfiguration> configuration,
                                QWidget* parent = nullptr);
    ~PopoverWindowBackgroundView() override;

    enum class ArrowEdge { top, bottom };

    const PopoverConfiguration& wConfig() const { return *config_; }
    // The edge the arrow stands on and its tip's distance from the left edge (none: the middle).
    void setArrow(ArrowEdge edge, std::optional<qreal> tipX = std::nullopt);
    ArrowEdge arrowEdge() const { return arrowEdge_; }
    qreal arrowTipX() const;
    const QColor& arrowColor() const { return arrowColor_; }

    // Geometry for bounds (0, 0, width, height), y up.
    QRectF bodyRect() const;
    QPainterPath bodyPath() const;
    QPainterPath arrowPath() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setArrowColor(const QColor& color);

    std::shared_ptr<const PopoverConfiguration> config_;
    QColor arrowColor_ = Qt::white;
    ArrowEdge arrowEdge_ = ArrowEdge::top;
    std::optional<qreal> arrowTipX_;
    platform::ObserverToken observer_ = 0;
};

} // namespace ov
