/*
 * Draws a source tile and keeps its parts in step with the selection. redraw() turns the selected
 * state into stored colours, pictures and the custom view in place; placeParts() turns the tile's
 * size and those parts into geometry; paintEvent() draws just the background and border from the
 * stored values. `customView_` is the view wanted and `shownCustomView_` the one standing in the
 * tile, and the two are reconciled in redraw(). setupView() has to run before the text, image or
 * selection is set, since those setters use the child widgets.
 */
#include "recording_ui/RecordingOptionToggleView.h"

#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"
#include "capture/CameraPreviewSession.h"
#include "capture/CameraPreviewView.h"
#include "foundation/controls/ImageTint.h"
#include "platform/ui/ImageAssets.h"
#include "recording_ui/AudioVisualisationView.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>

namespace ov {

namespace {
// Half of this hangs below the drawn tile, so both placeParts() and paintEvent() subtract 8.5 from
// the height. Half is also the corner radius that makes the box round.
constexpr int checkboxSide = 17;
constexpr int pictureRise = 10; // the picture's centre above the tile's centre
constexpr int captionDrop = 27; // the caption's centre below the tile's centre
} // namespace

RecordingOptionToggleView::RecordingOptionToggleView(QWidget* parent) : BaseNSControl(parent) {}

void RecordingOptionToggleView::setupView() {
    BaseNSControl::setupView();
    unSelectedBorderColor = NSColor::optionsControlBorderColor();
    unSelectedCheckBoxBackgroundColor = NSColor::checkboxUnselectedBackgroundColor();
    selectedOptionsColor = NSColor::appGreen();
    // Nothing has called redraw() yet, so the first paint takes its border colour from here.
    borderColor_ = unSelectedBorderColor;

    imageView_ = platform::makeView<platform::ImageView>(this);
    imageView_->setImageScaling(platform::ImageScaling::proportionallyUpOrDown);
    // Clicks on the picture fall through to the tile, which handles them. The caption and check
    // box are set the same way, so the whole tile is one target.
    imageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_ = platform::makeView<NSLabel>(this);
    setTextColor(*label_, NSColor::secondaryTextColor());
    QFont font = label_->font();
    font.setPixelSize(10);
    label_->setFont(font);
    label_->setAlignment(Qt::AlignCenter);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    checkboxView_ = platform::makeView<platform::ImageView>(this);
    auto& box = checkboxView_->ensureLayer();
    box.backgroundColor = unSelectedCheckBoxBackgroundColor;
    box.cornerRadius = checkboxSide / 2.0;
    checkboxView_->resize(checkboxSide, checkboxSide);
    checkboxView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
    placeParts();
}

// The base class comes first because redraw() reads isSelected(). The redraw happens even when the
// value is unchanged, so setting the same state again brings in a newly set custom view.
void RecordingOptionToggleView::setIsSelected(bool selected) {
    BaseNSControl::setIsSelected(selected);
    redraw();
}

void RecordingOptionToggleView::setText(const QString& text) {
    text_ = text;
    label_->setText(text);
    placeParts();
}

// The image is also kept, because redraw() puts it back when the tile is selected after showing
// its unselected picture.
void RecordingOptionToggleView::setImage(const QImage& image) {
    image_ = image;
    imageView_->setImage(image);
    placeParts();
}

// Tests the view standing in the tile now, not the one waiting for the next redraw. With none
// there the cast of a null pointer is null and the answer is false.
bool RecordingOptionToggleView::showsLevelBar() const {
    return qobject_cast<AudioVisualisationView*>(shownCustomView_.data()) != nullptr;
}

bool RecordingOptionToggleView::showsCameraPreview() const {
    return dynamic_cast<CameraPreviewView*>(shownCustomView_.data()) != nullptr;
}

void RecordingOptionToggleView::redraw() {
    if (isSelected()) {
        imageView_->setImage(image_);
        borderColor_ = selectedOptionsColor;
        borderWidth_ = 1.5;
        background_ = NSColor::optionsControlBackgroundColor();
        checkboxView_->layer()->backgroundColor = selectedOptionsColor;
        checkboxView_->setImage(tinted(platform::namedImage("checklist-checked-box"), Qt::white));
        // A different view still in place has to leave before the new one comes in. A camera
        // preview goes through removeCameraPreview(), because its session has to stop as well.
        if (shownCustomView_ && shownCustomView_ != customView_) {
            if (showsCameraPreview()) {
                removeCameraPreview();
            } else {
                shownCustomView_->hide();
                // Without a parent the view is no longer among the tile's children, so it is not
                // deleted along with the tile.
                shownCustomView_->setParent(nullptr);
            }
        }
        if (customView_) {
            // Added once: a second redraw keeps the one view in place.
            customView_->setParent(this);
            // QWidget::setParent() hides a widget as part of changing its parent, so show() has to
            // follow it.
            customView_->show();
            shownCustomView_ = customView_;
            // showsCameraPreview() reads `shownCustomView_`, so that is assigned first. The
            // preview takes the picture's place, while a level bar leaves the picture visible
            // beside it.
            imageView_->setVisible(!showsCameraPreview());
        }
    } else {
        // Without a separate unselected picture the current one stays.
        if (!unSelectedImage_.isNull()) imageView_->setImage(unSelectedImage_);
        if (showsCameraPreview()) {
            removeCameraPreview();
        } else if (shownCustomView_) {
            shownCustomView_->hide();
            shownCustomView_->setParent(nullptr);
            shownCustomView_ = nullptr;
        }
        borderWidth_ = 1;
        borderColor_ = unSelectedBorderColor;
        checkboxView_->layer()->backgroundColor = unSelectedCheckBoxBackgroundColor;
        checkboxView_->setImage({});
        // With no value here paintEvent() skips the fill, and the parent shows through.
        background_.reset();
    }
    placeParts();
    QWidget::update();
    checkboxView_->update();
}

void RecordingOptionToggleView::removeCameraPreview() {
    if (shownCustomView_ && showsCameraPreview()) {
        shownCustomView_->hide();
        shownCustomView_->setParent(nullptr);
    }
    // Cleared after the test above, which depends on it, and before placeParts(), which would
    // otherwise still position the old view.
    shownCustomView_ = nullptr;
    imageView_->show();
    if (CameraPreviewSession::shared().isRunning()) CameraPreviewSession::shared().stop();
    placeParts();
}

void RecordingOptionToggleView::placeParts() {
    // A resize can come before setupView() has made the parts.
    if (!imageView_) return;
    // The check box hangs half below the drawn tile, whose centre the parts are placed from.
    const QPointF centre = QRectF(0, 0, width(), height() - checkboxSide / 2.0).center();
    const QSize picture = imageView_->sizeHint();
    QRectF pictureRect(QPointF(0, 0), picture);
    // In a tile 100 x 90 the drawn part is 81.5 high and its centre is (50, 40.75). The picture's
    // centre is then at 30.75, the caption's at 67.75 and the check box's at 81.5, so the box
    // spans 73 to 90 and ends at the widget's bottom edge.
    pictureRect.moveCenter(centre - QPointF(0, pictureRise));
    if (shownCustomView_ && showsLevelBar()) {
        // The bar left of the centre line, the picture right of it.
        shownCustomView_->setGeometry(QRectF(centre.x() - 5 - 4, centre.y() - pictureRise - 15, 4, 30).toRect());
        // The bar ends 5 points left of the centre line, so this leaves a gap of 5 between it and
        // the picture.
        pictureRect.moveLeft(centre.x());
    } else if (shownCustomView_ && showsCameraPreview()) {
        QRectF preview(0, 0, width() - 25, 55);
        preview.moveCenter(centre - QPointF(0, pictureRise));
        shownCustomView_->setGeometry(preview.toRect());
    }
    imageView_->setGeometry(pictureRect.toRect());
    const QSize caption = label_->sizeHint();
    // A caption wider than the tile is limited to the tile's width.
    QRectF captionRect(QPointF(0, 0), QSizeF(std::min(caption.width(), width()), caption.height()));
    captionRect.moveCenter(centre + QPointF(0, captionDrop));
    label_->setGeometry(captionRect.toRect());
    QRectF box(0, 0, checkboxSide, checkboxSide);
    box.moveCenter(QPointF(centre.x(), height() - checkboxSide / 2.0)); // on the drawn bottom edge
    checkboxView_->setGeometry(box.toRect());
}

void RecordingOptionToggleView::resizeEvent(QResizeEvent* event) {
    BaseNSControl::resizeEvent(event);
    placeParts();
}

void RecordingOptionToggleView::changeEvent(QEvent* event) {
    BaseNSControl::changeEvent(event);
    if (event->type() != QEvent::EnabledChange) return;
    if (isEnabled()) {
        // Passing null makes Qt delete the installed effect, so the next disabling creates a new
        // one. The effect covers the child widgets too.
        setGraphicsEffect(nullptr);
    } else if (!graphicsEffect()) {
        auto* faded = new QGraphicsOpacityEffect(this);
        faded->setOpacity(0.45);
        setGraphicsEffect(faded);
    }
}

void RecordingOptionToggleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border stands above the check box's half, which hangs over the bottom edge.
    const QRectF frame = QRectF(rect()).adjusted(borderWidth_ / 2, borderWidth_ / 2, -borderWidth_ / 2,
                                                 -borderWidth_ / 2 - checkboxSide / 2.0);
    // The pen is centred on the path, so the frame is inset by half the border to keep the stroke
    // inside the widget: 0.75 for a border of 1.5. The fill goes first so that the border lies on
    // top of it.
    QPainterPath path;
    path.addRoundedRect(frame, 6, 6);
    if (background_) painter.fillPath(path, *background_);
    painter.setPen(QPen(borderColor_, borderWidth_));
    painter.drawPath(path);
}

} // namespace ov
