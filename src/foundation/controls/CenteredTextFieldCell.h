#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace ov {

// Draws, and places the editor of, one line of text vertically centred in a frame instead
// of at its top. Drawing and editing use the same rectangle, so an editor put at editRect
// sits exactly where the text was drawn.
class CenteredTextFieldCell {
public:
    explicit CenteredTextFieldCell(QFont font = QFont()) : font(std::move(font)) {}
    virtual ~CenteredTextFieldCell() = default;

    QFont font;

    // The frame inset vertically by floor((height - (ascent + descent)) / 2) at top and bottom;
    // a frame lower than the font gives a taller rectangle, still centred.
    virtual QRectF centeredTextRect(const QRectF& frame) const;
    // The same rule for a font's ascender and (negative) descender.
    static QRectF centeredTextRect(const QRectF& frame, qreal ascender, qreal descender);

    QRectF editRect(const QRectF& frame) const { return centeredTextRect(frame); }
    void drawInterior(QPainter& painter, const QRectF& frame, const QString& text) const;

protected:
    virtual QString displayText(const QString& text) const { return text; }
};

// The same for secret text: drawn as bullets.
class CenteredSecureTextFieldCell final : public CenteredTextFieldCell {
public:
    using CenteredTextFieldCell::CenteredTextFieldCell;

protected:
    QString displayText(const QString& text) const override;
};

} // namespace ov
