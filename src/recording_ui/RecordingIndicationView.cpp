/*
 * Builds the panel shown while a recording runs and keeps its texts, dot and rows in step with the
 * recorder. setupView() creates the child widgets once, configure() fills in one row per recorded
 * source, and an observer of the pause notification ends in pauseChanged(). The buttons change
 * nothing here themselves: they post notifications, and a pause comes back through that observer.
 * layoutParts() computes every position from the current size and texts, so it runs again after
 * each change to either.
 */
#include "recording_ui/RecordingIndicationView.h"

#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"
#include "foundation/EventTracker.h"
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/ImageAssets.h"
#include "recording_ui/TimerView.h"

#include <QPainter>
#include <QPointer>

namespace ov {

namespace {
constexpr int margin = 24;
const QColor systemRed(255, 59, 48);

// `size` is in logical points, so it is multiplied by the image's pixel ratio before scaling: 28 x
// 28 at ratio 2 gives 56 x 56 pixels. The ratio is then set on the result so that it still draws
// at 28 x 28.
QImage resized(const QImage& image, QSizeF size) {
    if (image.isNull()) return image;
    const qreal ratio = image.devicePixelRatio();
    QImage scaled = image.scaled((size * ratio).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}
} // namespace

std::vector<RecordingIndicationView::Row> RecordingIndicationView::rowsFor(bool screen, bool camera, bool microphone) {
    std::vector<Row> rows;
    if (screen) rows.push_back({QStringLiteral("Screen"), "camera_option", 28});
    if (camera) rows.push_back({QStringLiteral("Camera"), "webcam_on", 25});
    if (microphone) rows.push_back({QStringLiteral("Microphone"), "mic_option", 28});
    return rows;
}

// `index` counts the rows that are shown, not the sources. With the screen off, the camera row
// comes first and gets 5.
int RecordingIndicationView::rowSpacing(std::size_t index) { return index == 0 ? 5 : index == 1 ? 9 : 10; }

// The smaller of the two factors decides, so the longer side fills the box. For 40 x 20 and side
// 28 the factors are 0.7 and 1.4, which gives 28 x 14. Icons smaller than the box are enlarged the
// same way. An empty size answers the whole box, which also keeps the divisions away from zero.
QSizeF RecordingIndicationView::fitted(QSizeF size, double side) {
    if (size.width() <= 0 || size.height() <= 0) return {side, side};
    const double byWidth = side / size.width();
    const double byHeight = side / size.height();
    if (byWidth > byHeight) return {size.width() * side / size.height(), side};
    if (byWidth < byHeight) return {side, size.height() * side / size.width()};
    return {side, side};
}

RecordingIndicationView::RecordingIndicationView(QWidget* parent) : platform::View(parent), isPaused(recorderIsPaused) {
    setObjectName(QStringLiteral("RecordingIndicationView"));
}

// The observers are registered with the app-wide centre, which does not belong to this view, so
// each token has to be given back here.
RecordingIndicationView::~RecordingIndicationView() {
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

void RecordingIndicationView::setupView() {
    platform::View::setupView();
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    titleLabel_ = new QLabel(QStringLiteral("Recording"), this);
    QFont titleFont = font();
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::DemiBold);
    titleLabel_->setFont(titleFont);
    setTextColor(*titleLabel_, NSColor::primaryTextColor());
    // 1. The dot.
    indicator_ = platform::makeView<BaseView>(this);
    indicator_->setBackgroundColor(systemRed);
    indicator_->setCornerRadius(5);
    QPointer<BaseView> dot(indicator_);
    // The layer's callback asks for a repaint of the dot. It holds a QPointer, which turns null
    // when the widget is destroyed, so a late call does nothing.
    indicator_->layer()->onChange = [dot] {
        if (dot) dot->update();
    };
    stack_ = new QWidget(this);
    timer_ = platform::makeView<TimerView>(this);
    // The timer asks through this view on each call instead of copying the function, so replacing
    // `isPaused` later reaches the timer too. An empty function counts as not paused.
    timer_->isPaused = [this] { return isPaused && isPaused(); };

    // 2-5. The buttons.
    QFont buttonFont = font();
    buttonFont.setPixelSize(14);
    buttonFont.setWeight(QFont::Medium);
    finishButton_ = platform::makeView<Button>(this);
    finishButton_->setText(QStringLiteral("Finish"));
    finishButton_->setTitleFont(buttonFont);
    finishButton_->setTextColor(Qt::white);
    finishButton_->setBackgroundColor(NSColor::fromRGB(235, 96, 45));
    finishButton_->setCornerRadius(12);
    // The string names a Q_INVOKABLE method of this class, so the two have to be renamed together.
    // The same holds for the other two buttons.
    finishButton_->addTarget("finishRecordingButtonClicked", this);
    pauseButton_ = platform::makeView<Button>(this);
    pauseButton_->setText(QStringLiteral("Pause"));
    pauseButton_->setTitleFont(buttonFont);
    pauseButton_->setTextColor(NSColor::primaryTextColor());
    pauseButton_->setBackgroundColor(NSColor::optionsControlBackgroundColor());
    pauseButton_->setCornerRadius(12);
    pauseButton_->setPreferredCursor(QCursor(Qt::PointingHandCursor));
    pauseButton_->ensureLayer().borderWidth = 1;
    pauseButton_->layer()->borderColor = NSColor::optionsControlBorderColor();
    pauseButton_->addTarget("pauseButtonClicked", this);
    cancelButton_ = platform::makeView<ImageButton>(this);
    cancelButton_->setText(QStringLiteral("Cancel"));
    cancelButton_->setIsUpperCased(false);
    cancelButton_->setTitleFont(buttonFont);
    cancelButton_->setTextColor(NSColor::secondaryTextColor());
    cancelButton_->setImage(platform::namedImage("close"));
    cancelButton_->imageView()->setImageScaling(platform::ImageScaling::proportionallyDown);
    cancelButton_->setBackgroundColor(Qt::white);
    cancelButton_->addTarget("cancelButtonClicked", this);

    // 6. The rows.
    configure();
    // 7. Pause and resume, wherever they come from (this view, the tool bar, a hot key).
    QPointer<RecordingIndicationView> self(this);
    observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::pauseOrResumeRecording.text(), platform::ObserverQueue::posting,
        [self](const platform::Notification&) {
            // With the `posting` queue the handler runs on the thread that posted, while widgets
            // may be touched on the main thread only. A post from the main thread updates the view
            // at once; another thread's post is queued over.
            if (platform::MainQueue::isMainThread()) {
                if (self) self->pauseChanged();
                return;
            }
            // `self` is tested when the queued call runs, not when it is queued, because the view
            // can be destroyed in between.
            platform::MainQueue::async([self] {
                if (self) self->pauseChanged();
            });
        }));
    layoutParts();
}

void RecordingIndicationView::configure() {
    startBlinking(indicator_->ensureLayer(), 700);
    for (auto* row : rows_) {
        // deleteLater() waits for the event loop, so the old row is hidden first; otherwise it
        // could still show beneath its replacement.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    const auto& stored = PreferenceManager::shared().recordingPreferences;
    // The preferences are read at this moment. A later change to them shows up at the next
    // configure().
    const auto rows = rowsFor(stored.isScreenRecordingEnabled, stored.isCamEnabled, stored.micEnabled);
    QFont rowFont = font();
    rowFont.setPixelSize(14);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* button = platform::makeView<ImageButton>(stack_);
        const QImage icon = platform::namedImage(rows[i].icon);
        // Pixels divided by the ratio give the logical size. An icon of 56 x 42 pixels at ratio 2
        // is 28 x 21; fitted into a box of 25 it becomes 25 x 18.75, and resized() makes that 50 x
        // 38 pixels. A missing icon yields an invalid size, which fitted() answers with the full
        // box, and resized() hands the null image back.
        const QSizeF logical = icon.isNull() ? QSizeF() : QSizeF(icon.size()) / icon.devicePixelRatio();
        button->setImage(resized(icon, fitted(logical, rows[i].box)));
        button->setIsUpperCased(false);
        button->setText(rows[i].title);
        button->setTitleFont(rowFont);
        button->setTextPosition(platform::NSTextAlignment::left);
        button->setTextSpacing(35);
        button->setCanAllowAlphaAnimation(false);
        button->delaysMouseEvents = false;
        button->setTextColor(NSColor::primaryTextColor());
        button->setBackgroundColor(Qt::transparent);
        button->setProperty("imageTitleSpacing", rowSpacing(i));
        // The rows are for display: mouse events pass through them as if they were not there.
        button->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Qt does not show a child added to a parent that is already visible, and configure() can
        // run after the view has appeared.
        button->show();
        rows_.push_back(button);
    }
    layoutParts();
}

// Asks the layer for the animation itself instead of keeping a flag, so it turns false as soon as
// pauseChanged() has removed the animations.
bool RecordingIndicationView::isBlinking() const {
    return indicator_->layer() && indicator_->layer()->hasAnimation("opacity_animation");
}

// The notification does not say which state was reached, so `isPaused` is asked when the handler
// runs. This makes the result independent of who posted it.
void RecordingIndicationView::pauseChanged() {
    if (isPaused && isPaused()) {
        pauseButton_->setText(QStringLiteral("Resume"));
        titleLabel_->setText(QStringLiteral("Paused"));
        // The blink is removed before the opacity is set, so that it no longer drives the dot and
        // the dot stays hidden during the pause.
        indicator_->layer()->removeAllAnimations();
        indicator_->layer()->opacity = 0;
    } else {
        pauseButton_->setText(QStringLiteral("Pause"));
        titleLabel_->setText(QStringLiteral("Recording"));
        // The pause left the opacity at 0, so it is restored before the blink starts again.
        indicator_->layer()->opacity = 1;
        startBlinking(indicator_->ensureLayer(), 700);
    }
    indicator_->update();
    // "Paused" and "Recording" differ in width, and the dot and title are centred as a pair, so
    // both have to move.
    layoutParts();
}

void RecordingIndicationView::finishRecordingButtonClicked() {
    EventTracker::track("macOS_Stop_Recording");
    platform::NotificationCenter::defaultCenter().post(NotificationName::startStopRecording, true);
}

void RecordingIndicationView::cancelButtonClicked() {
    platform::NotificationCenter::defaultCenter().post(NotificationName::cancelRecording);
}

// The text of the button is not changed here. The same notification reaches the observer from
// setupView(), so a click and a hot key take one path.
void RecordingIndicationView::pauseButtonClicked() {
    platform::NotificationCenter::defaultCenter().post(NotificationName::pauseOrResumeRecording);
}

void RecordingIndicationView::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    layoutParts();
}

// Clicks on the background go nowhere.
void RecordingIndicationView::mousePressEvent(QMouseEvent*) {}
// QWidget's own handlers ignore the event, which passes it on to the parent. An empty override
// leaves it accepted, so it ends here.
void RecordingIndicationView::mouseReleaseEvent(QMouseEvent*) {}

void RecordingIndicationView::layoutParts() {
    // A resize can arrive before setupView() has run. The cancel button is the last child created
    // there, so once it exists the others do too.
    if (!cancelButton_) return;
    const QSize title = titleLabel_->sizeHint();
    // The dot 5 points before the title, its centre 1 point below the title's; the pair centred.
    const int pairWidth = 10 + 5 + title.width();
    // In a view 400 wide, a title of 85 makes a pair of 100: the dot starts at 150 and the title
    // at 165.
    const int left = (width() - pairWidth) / 2;
    titleLabel_->setGeometry(left + 15, 32, title.width(), title.height());
    // For a title 24 high this gives 32 + 12 + 1 - 5 = 40, so the dot's centre is at 45 and the
    // title's at 44.
    indicator_->setGeometry(left, 32 + title.height() / 2 + 1 - 5, 10, 10);
    // QRect::bottom() is the last row inside the rectangle, y + height - 1, so adding 12 leaves 11
    // free rows. The same applies to the stack below.
    timer_->setGeometry((width() - 120) / 2, titleLabel_->geometry().bottom() + 12, 120, 32);
    const int stackTop = timer_->geometry().bottom() + 24;
    stack_->setGeometry(margin + 60, stackTop, width() - 2 * (margin + 60), stackHeight());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i]->setGeometry(0, static_cast<int>(i) * rowHeight, stack_->width(), rowHeight);
    }
    const int buttonsTop = height() - margin - 48;
    // Three equal widths with two gaps of 12. At width 400 this is 328 / 3 = 109, with the buttons
    // at 24, 145 and 266; the remainder of the division stays free at the right.
    const int third = (width() - 2 * margin - 2 * 12) / 3;
    pauseButton_->setGeometry(margin, buttonsTop, third, 48);
    finishButton_->setGeometry(margin + third + 12, buttonsTop, third, 48);
    cancelButton_->setGeometry(margin + 2 * (third + 12), buttonsTop, third, 48);
}

} // namespace ov
