#pragma once

#include <QLabel>

namespace ov {

// The application's read-only label: static text on one line, no border, no background,
// never editable. Text, font, colour and alignment are the creator's. Make it with makeView.
class NSLabel : public QLabel {
    Q_OBJECT
public:
    explicit NSLabel(QWidget* parent = nullptr) : QLabel(parent) {}

    virtual void setupView();
    bool setupDone = false;
};

// Shows a label's text in `color`, enabled or not.
void setTextColor(QLabel& label, const QColor& color);

} // namespace ov
