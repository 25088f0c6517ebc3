/*
 * Draws a rounded bubble with centred text and measures texts meant for it. textSize and
 * paintEvent both lay the text out through makeDocument, so wrapping, alignment and the choice of
 * font follow the same rules in both. The document is built anew for each call and nothing laid
 * out is kept, so a changed field takes effect at the next paint.
 */
#include "recording_ui/MarkupToolShortcutsInfoView.h"

#include "Tessakit/ViewHelpers.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

namespace ov {

namespace {

// A path round the rectangle with only the masked corners rounded (y-up corner names).
QPainterPath roundedPath(const QRectF& r, qreal radius, unsigned corners) {
    // A corner whose bit is clear gets radius 0, so its arc has no extent and the corner stays
    // square. With corners 12 (4 + 8) only the top two are rounded.
    const auto rounded = [corners, radius](unsigned bit) { return (corners & bit) != 0 ? radius : 0.0; };
    const qreal topLeft = rounded(4);
    const qreal topRight = rounded(8);
    const qreal bottomLeft = rounded(1);
    const qreal bottomRight = rounded(2);
    QPainterPath path;
    path.moveTo(r.left() + topLeft, r.top());
    path.lineTo(r.right() - topRight, r.top());
    // Qt counts angles counter-clockwise from three o'clock, so a sweep of -90 from 90 turns
    // clockwise, the way the path runs.
    path.arcTo(QRectF(r.right() - 2 * topRight, r.top(), 2 * topRight, 2 * topRight), 90, -90);
    path.lineTo(r.right(), r.bottom() - bottomRight);
    path.arcTo(QRectF(r.right() - 2 * bottomRight, r.bottom() - 2 * bottomRight, 2 * bottomRight, 2 * bottomRight), 0,
               -90);
    path.lineTo(r.left() + bottomLeft, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft), 270, -90);
    path.lineTo(r.left(), r.top() + topLeft);
    path.arcTo(QRectF(r.left(), r.top(), 2 * topLeft, 2 * topLeft), 180, -90);
    path.closeSubpath();
    return path;
}

// The text as a document: centred, the given line spacing, one colour over its whole length.
std::unique_ptr<QTextDocument> makeDocument(const AttributedText& runs, const std::optional<QFont>& font,
                                            const QColor& color, qreal lineSpacing, qreal width) {
    auto document = std::make_unique<QTextDocument>();
    // Without this, Qt's default margin would be counted into the measured height and would shift
    // the drawn text.
    document->setDocumentMargin(0);
    if (font) {
        document->setDefaultFont(*font);
    }
    QTextCursor cursor(document.get());
    QTextBlockFormat block;
    block.setAlignment(Qt::AlignHCenter);
    block.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    // Set before any text goes in, because the paragraphs that insertText makes at each "\n" take
    // over the current block's format.
    cursor.setBlockFormat(block);
    for (const auto& run : runs) {
        QTextCharFormat format;
        if (run.font) {
            format.setFont(*run.font);
        } else if (font) {
            format.setFont(*font);
        }
        format.setForeground(color);
        cursor.insertText(run.text, format);
    }
    document->setTextWidth(width);
    return document;
}

} // namespace

QColor MarkupToolShortcutsInfoView::overlayBackgroundColor() { return NSColor::fromRGB(57, 57, 57, 0.85); }

MarkupToolShortcutsInfoView::MarkupToolShortcutsInfoView(QWidget* parent) : BaseView(parent) {
    // Clicks on the bubble reach whatever lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MarkupToolShortcutsInfoView::setupView() {
    BaseView::setupView();
    setCornerRadius(5);
    setBackgroundColor(overlayBackgroundColor());
}

QSizeF MarkupToolShortcutsInfoView::textSize(const QString& text, std::optional<QFont> extraFont) const {
    // The bubble's own font wins over the extra one.
    const std::optional<QFont> measureFont = font ? font : extraFont;
    // The text wraps at the widget's present width, so the width has to be set before measuring.
    // `padding` is not part of the result.
    auto document = makeDocument({TextRun{text, std::nullopt}}, measureFont, Qt::white, 3, width());
    const QSizeF size = document->documentLayout()->documentSize();
    // The widest line, not the layout width.
    qreal widest = 0;
    // Each "\n" starts a new block and wrapping adds lines within a block, hence the two loops.
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        for (int i = 0; i < b.layout()->lineCount(); ++i) {
            widest = std::max(widest, b.layout()->lineAt(i).naturalTextWidth());
        }
    }
    return QSizeF(widest, std::min<qreal>(size.height(), 300));
}

// With padding 20, a bubble 60 high gets its text between y = 10 and y = 50.
QRectF MarkupToolShortcutsInfoView::textRect() const { return QRectF(0, padding * 0.5, width(), height() - padding); }

void MarkupToolShortcutsInfoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (const auto color = backgroundColor()) {
        painter.fillPath(roundedPath(QRectF(rect()), cornerRadius(), roundedCorners), *color);
    }
    const AttributedText runs =
        attributedContentString ? *attributedContentString : AttributedText{TextRun{contentString, std::nullopt}};
    const QRectF area = textRect();
    auto document = makeDocument(runs, font, textColor, 4, area.width());
    // The document draws from its own origin, so the painter is moved first; the rectangle then
    // clips text that is taller than the area.
    painter.translate(area.topLeft());
    document->drawContents(&painter, QRectF(0, 0, area.width(), area.height()));
}

} // namespace ov
