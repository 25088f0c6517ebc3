#pragma once

#include "foundation/controls/PopoverConfiguration.h"
#include "platform/NotificationCenter.h"

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include <memory>

namespace ov {

// Draws the main window's panel: a rounded body with a curved arrow centred on its top edge,
// pointing up at the status item. The arrow can be recoloured by posting "ChangeArrowWidth"
// with a QColor. Geometry is worked out with y growing upwards from the bottom edge (the
// accessors below use those coordinates); painting flips it onto the widget.
class PopoverWindowBackgroundView final : public QWidget {
    Q_OBJECT
public:
    PopoverWindowBackgroundView(const QRect& frame, std::shared_ptr<const PopoverConfiguration> configuration,
                                QWidget* parent = nullptr);
    ~PopoverWindowBackgroundView() override;

    const PopoverConfiguration& wConfig() const { return *config_; }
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
    platform::ObserverToken observer_ = 0;
};

} // namespace ov
