#pragma once

#include <QColor>
#include <QMarginsF>

#include <optional>

namespace ov {

// Geometry and colours of the popover panel under the status item.
class PopoverConfiguration {
public:
    virtual ~PopoverConfiguration() = default;
    virtual QColor backgroundColor() const = 0;
    // Without a border colour there is no outline and no inset.
    virtual std::optional<QColor> borderColor() const = 0;
    virtual qreal borderWidth() const = 0;
    virtual qreal arrowHeight() const = 0;
    virtual qreal arrowWidth() const = 0;
    virtual qreal cornerRadius() const = 0;
    // Where the main window places its content inside the body (top, left, bottom, right).
    virtual QMarginsF contentEdgeInsets() const = 0;
};

// The values the application uses.
class DefaultConfiguration final : public PopoverConfiguration {
public:
    QColor backgroundColor() const override { return Qt::white; }
    std::optional<QColor> borderColor() const override { return QColor(Qt::white); }
    qreal borderWidth() const override { return 0; }
    qreal arrowHeight() const override { return 11; }
    qreal arrowWidth() const override { return 35; }
    qreal cornerRadius() const override { return 7; }
    QMarginsF contentEdgeInsets() const override { return {0, 0, 0, 0}; }
};

} // namespace ov
