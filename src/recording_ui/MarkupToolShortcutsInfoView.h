#pragma once

#include "foundation/controls/BaseView.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>
#include <vector>

namespace ov {

// A run of text with its own font, for a text made of parts (a bold word in a sentence).
struct TextRun {
    QString text;
    std::optional<QFont> font;
};
using AttributedText = std::vector<TextRun>;

// The hint bubble: a dark rounded box drawing one centred text, which never takes the mouse.
// The markup tool bar shows its shortcut hints in it; the area cropper restyles two of them for
// its instructions. Make it with makeView.
class MarkupToolShortcutsInfoView : public BaseView {
    Q_OBJECT
public:
    // The bubble's colour: 57, 57, 57 at 0.85.
    static QColor overlayBackgroundColor();

    explicit MarkupToolShortcutsInfoView(QWidget* parent = nullptr);
    void setupView() override;

    // Drawn when no attributed text is set.
    QString contentString;
    // Drawn instead of `contentString` when set; the bubble's alignment, line spacing and colour
    // apply over its whole length.
    std::optional<AttributedText> attributedContentString;
    // Room above and below the text, half on each side.
    qreal padding = 20;
    std::optional<QFont> font;
    QColor textColor = Qt::white;
    // Which corners the owner rounds (1 bottom-left, 2 bottom-right, 4 top-left, 8 top-right):
    // the top two by default, so the bubble sits flush on the tool bar.
    unsigned roundedCorners = 12;

    // The size the bubble needs for a text at its current width (at most 300 high).
    QSizeF textSize(const QString& text, std::optional<QFont> extraFont = std::nullopt) const;
    // Where the text is drawn: the full width, `padding` / 2 in from the top and the bottom.
    QRectF textRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ov
