#pragma once

#include "platform/ui/View.h"

#include <QColor>

#include <optional>

namespace ov {

// A view that is layer-backed from its set-up hook and exposes its layer's background colour
// and corner radius. Make it with makeView.
class BaseView : public platform::View {
    Q_OBJECT
public:
    explicit BaseView(QWidget* parent = nullptr);

    void setupView() override;

    // The layer's background colour (nothing without a layer or a colour); writing gives the
    // view a layer first.
    std::optional<QColor> backgroundColor() const;
    void setBackgroundColor(std::optional<QColor> color);

    qreal cornerRadius() const { return cornerRadius_; }
    // Stored always; applied only when the view has a layer.
    void setCornerRadius(qreal radius);

    int tag = 0;

private:
    qreal cornerRadius_ = 0;
};

} // namespace ov
