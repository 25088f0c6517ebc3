/*
 * Checks a layer's shown opacity over time, the pixels it paints into transparent images, and the
 * codes a modal alert answers with. The shown opacity follows a running animation and falls back
 * to the model value once that ends or is removed. Alerts are answered through a static hook,
 * which has to be set before runModal is called.
 */
#include "platform/ui/Alert.h"
#include "platform/ui/Layer.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QVariantAnimation>

namespace ov::platform {
namespace {

using namespace std::chrono_literals;

TEST(Layer, NewestOpacityAnimationShowsThenTheModel) {
    Layer layer;
    int changes = 0;
    layer.onChange = [&] { ++changes; };
    layer.opacity = 1;
    layer.addAnimation("in", "opacity", makeBasicAnimation(0.0, 1.0, 100));
    // The model already holds 1, so a value below 0.5 can only come from the animation, which has
    // just begun at 0.
    EXPECT_LT(layer.presentationOpacity(), 0.5);
    EXPECT_TRUE(layer.hasAnimation("in"));
    ASSERT_TRUE(test::waitUntil([&] { return !layer.hasAnimation("in"); }, 2s));
    EXPECT_EQ(layer.presentationOpacity(), 1.0);
    EXPECT_GT(changes, 0);

    layer.opacity = 0;
    layer.addAnimation("out", "opacity", makeBasicAnimation(1.0, 0.0, 5000));
    EXPECT_GT(layer.presentationOpacity(), 0.5);
    // Removed long before its end, so the exact 0 that follows is the model's value and not the
    // animation's last one.
    layer.removeAnimation("out");
    EXPECT_EQ(layer.presentationOpacity(), 0.0);
    layer.removeAnimation("unknown"); // nothing happens
}

TEST(Layer, PaintsFillBorderAndCorners) {
    Layer layer;
    layer.backgroundColor = QColor(Qt::blue);
    layer.borderColor = QColor(Qt::red);
    layer.borderWidth = 2;
    layer.cornerRadius = 8;
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The scope ends this painter before the image is filled again and given a second one, as
        // an image takes one painter at a time.
        QPainter painter(&image);
        paintLayer(painter, layer, QRectF(0, 0, 40, 40));
    }
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(20, 0), QColor(Qt::red));
    // The pixel's centre is about 10.6 from the corner arc's centre at (8, 8), beyond the radius
    // of 8.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);

    layer.opacity = 0;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintLayer(painter, layer, QRectF(0, 0, 40, 40));
    EXPECT_EQ(image.pixelColor(20, 20).alpha(), 0);
}

TEST(Layer, ShadowFallsBelowTheShape) {
    Layer layer;
    layer.backgroundColor = QColor(Qt::white);
    layer.shadow.opacity = 0.8;
    layer.shadow.offset = QPointF(0, -4); // y up: below
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintLayer(painter, layer, QRectF(10, 10, 40, 40));
    }
    // The shape ends at y 50 and its shadow is moved 4 down, so row 52 holds shadow alone.
    EXPECT_GT(image.pixelColor(30, 52).alpha(), 0); // under the bottom edge
    EXPECT_EQ(image.pixelColor(30, 6).alpha(), 0);  // nothing above the top edge
    EXPECT_EQ(image.pixelColor(30, 30), QColor(Qt::white));
}

TEST(Alert, ButtonsAnswerWithResponseCodes) {
    for (int chosen : {0, 1, 2}) {
        Alert alert;
        alert.messageText = "Discard this recording?";
        alert.addButton("Discard");
        alert.addButton("Keep");
        alert.addButton("Later");
        Alert::onShownForTesting = [chosen](QMessageBox& box) {
            QList<QAbstractButton*> buttons = box.buttons();
            for (QAbstractButton* b : buttons) {
                // Matched by text, so the order in which the box lists its buttons does not
                // matter; the codes count up in the order of the addButton calls.
                if (b->text() == (QStringList{"Discard", "Keep", "Later"})[chosen]) {
                    b->click();
                }
            }
        };
        EXPECT_EQ(alert.runModal(), Alert::firstButtonReturn + chosen);
    }
    Alert escape;
    escape.addButton("OK");
    escape.addButton("Cancel");
    Alert::onShownForTesting = [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); };
    EXPECT_EQ(escape.runModal(), Alert::secondButtonReturn);
    // The hook is static and would otherwise act on alerts shown by later tests.
    Alert::onShownForTesting = nullptr;
}

} // namespace
} // namespace ov::platform
