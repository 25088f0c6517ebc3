/*
 * Checks the text controls without a stage window: a label's static look, where a cell places its
 * text, how a secure cell draws, and when a form field gets a layer. The cell tests compute the
 * expected rectangle from font metrics or from fixed numbers, and the drawing test compares two
 * images painted from the same string.
 */
#include "foundation/controls/CenteredTextFieldCell.h"
#include "foundation/controls/FormTextField.h"
#include "foundation/controls/NSLabel.h"

#include "Screenshots.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <memory>

namespace ov {
namespace {

TEST(NSLabel, IsStaticSingleLineText) {
    std::unique_ptr<NSLabel> label(platform::makeView<NSLabel>());
    label->setText("Recording saved");
    EXPECT_EQ(label->frameShape(), QFrame::NoFrame);
    EXPECT_FALSE(label->autoFillBackground());
    EXPECT_EQ(label->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_FALSE(label->wordWrap());
}

TEST(CenteredTextFieldCell, CentresTheTextRectangle) {
    CenteredTextFieldCell cell;
    const QFontMetricsF metrics(cell.font);
    const qreal textHeight = metrics.ascent() + metrics.descent();
    // The heights cover a roomy frame, one lower than the font, and an exact fit, where the inset
    // is 0.
    for (qreal height : {24.0, 40.0, 7.0, textHeight}) {
        SCOPED_TRACE(height);
        const QRectF frame(10, 20, 120, height);
        const QRectF text = cell.centeredTextRect(frame);
        // Rounding down keeps the offset whole and the rectangle at least as high as the text. The
        // same offset is applied at top and bottom, so the centre doesn't move.
        const qreal dy = std::floor((height - textHeight) * 0.5);
        EXPECT_EQ(text, frame.adjusted(0, dy, 0, -dy));
        EXPECT_DOUBLE_EQ(text.center().y(), frame.center().y()); // centred, even when taller
        EXPECT_EQ(cell.editRect(frame), text);
    }
}

// The font is 13.2 + 3.4 = 16.6 high. In 24 the spare half is 3.7, floored to 3; in 10 it is -3.3,
// floored to -4. Cutting towards zero would give -3 and a height of 16, too low for the text.
TEST(CenteredTextFieldCell, KnownFontNumbers) {
    // Ascender 13.2, descender -3.4: a 24-high frame is inset by 3 at the top and the bottom.
    EXPECT_EQ(CenteredTextFieldCell::centeredTextRect(QRectF(0, 0, 100, 24), 13.2, -3.4), QRectF(0, 3, 100, 18));
    // A frame lower than the font: negative inset, a taller rectangle on the same centre.
    EXPECT_EQ(CenteredTextFieldCell::centeredTextRect(QRectF(0, 0, 100, 10), 13.2, -3.4), QRectF(0, -4, 100, 18));
}

TEST(CenteredTextFieldCell, SecureCellDrawsBullets) {
    QImage plain(160, 30, QImage::Format_ARGB32);
    QImage secure(160, 30, QImage::Format_ARGB32);
    for (auto [image, cell] :
         {std::pair<QImage*, std::shared_ptr<CenteredTextFieldCell>>{&plain, std::make_shared<CenteredTextFieldCell>()},
          {&secure, std::make_shared<CenteredSecureTextFieldCell>()}}) {
        // A new QImage has undefined pixels, so both need the same background before they can be
        // compared.
        image->fill(Qt::white);
        QPainter painter(image);
        cell->drawInterior(painter, QRectF(0, 0, 160, 30), "hunter2");
    }
    EXPECT_NE(plain, secure);
}

TEST(FormTextField, BorderSettingsMakeALayer) {
    FormTextField field;
    EXPECT_FALSE(field.hasLayer());
    EXPECT_EQ(field.borderColor(), QColor(Qt::black));
    field.maskToBounds = true;
    // Assigning the flag makes no layer; the first setter call below does.
    EXPECT_FALSE(field.hasLayer());
    field.setBorderWidth(2);
    ASSERT_TRUE(field.hasLayer());
    field.setBorderColor(QColor(217, 217, 222));
    field.setCornerRadius(5);
    EXPECT_EQ(field.layer()->borderWidth, 2);
    EXPECT_EQ(field.layer()->borderColor, QColor(217, 217, 222));
    EXPECT_EQ(field.layer()->cornerRadius, 5);
    EXPECT_FALSE(field.hasFrame());
    field.resize(200, 32);
    field.setText("name@example.com");
    test::saveScreenshot(field, "form-text-field");
}

} // namespace
} // namespace ov
