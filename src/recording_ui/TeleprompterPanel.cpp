/*
 * Runs the teleprompter inside the camera window: a toggle row, a control bar, and an area that
 * shows either the scrolling script or the script list. Slider and switch changes go through
 * inputChanged into the model; a chosen script goes through didSelectScript into the text view,
 * and clock ticks then move the model's offset, from which the text view paints. The model's
 * offset is therefore the link between timing and drawing, and a repaint has to be requested after
 * it changes. setupView has to run before the layout and action methods, because it creates the
 * widgets they use. Opening the list, switching off, starting a recording and closing all stop the
 * clock first or on their way out.
 */
#include "recording_ui/TeleprompterPanel.h"

#include "Tessakit/ViewHelpers.h"
#include "capture/AudioPreviewSession.h"
#include "capture/RecordingManager.h"
#include "foundation/EventNames.h"
#include "foundation/EventTracker.h"
#include "foundation/NotificationNames.h"
#include "foundation/RecordingPhase.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>

namespace ov {

namespace {

const QColor orange = NSColor::fromRGB(244, 122, 88);
// QSlider holds whole numbers, so the range 0.2-0.6 becomes 20-60, and a slider value of 30 is
// divided back to 0.3 in inputChanged.
constexpr int referenceScale = 100; // the reference slider counts hundredths

QColor panelBlack(qreal alpha) { return NSColor::fromRGB(0, 0, 0, alpha); }

NSLabel* barLabel(const QString& text, QWidget* parent) {
    auto* label = new NSLabel(parent);
    QFont font = label->font();
    font.setPixelSize(14);
    label->setFont(font);
    setTextColor(*label, Qt::white);
    label->setText(text);
    return label;
}

QWidget* separator(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedSize(1, 30); // half a point, drawn one pixel wide
    // A plain QWidget does not paint its palette's window colour by itself; without this the line
    // would be invisible.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, Qt::gray);
    line->setPalette(p);
    return line;
}

} // namespace

// Empty until assigned. It is read once, while the panel is being built, so assigning it later has
// no effect on a panel that already exists.
std::function<TpScriptList*(QWidget* parent)> TeleprompterPanel::makeScriptList;

// ---------------------------------------------------------------------------------------------
// Slider and text

TeleprompterSlider::TeleprompterSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setFixedSize(60, 40);
    setTracking(true);
    setCursor(Qt::PointingHandCursor);
}

// An empty range gives 0 instead of dividing by zero. For speed 5 in the range 1-7 the result is 4
// / 6, about 0.67.
double TeleprompterSlider::fraction() const {
    return maximum() == minimum() ? 0 : double(value() - minimum()) / double(maximum() - minimum());
}

void TeleprompterSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal knob = 12;
    // The track is inset by half a knob at both ends so that the knob stays inside the widget at
    // the extremes: with a width of 60 it runs from 6 to 54.
    const QRectF bar(knob / 2, height() / 2.0 - 2, width() - knob, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(255, 255, 255, 110));
    painter.drawRoundedRect(bar, 3, 3);
    painter.setBrush(isEnabled() ? orange : QColor(orange.red(), orange.green(), orange.blue(), 110));
    // The orange part may end a little past the knob's centre, but the knob is painted afterwards
    // and covers the end. At half range it ends at 6 + 26 = 32 while the knob spans 24 to 36; at
    // full range it ends at 58 under a knob reaching 60.
    painter.drawRoundedRect(QRectF(bar.left(), bar.top(), (width() - 8) * fraction(), 4), 3, 3);
    const qreal x = bar.left() + bar.width() * fraction();
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 60), 0.5));
    painter.drawEllipse(QPointF(x, height() / 2.0), knob / 2, knob / 2);
}

TeleprompterTextView::TeleprompterTextView(const TeleprompterModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    // Clicks and wheel events over the text pass to whatever lies beneath it, since the text moves
    // by the clock and not by hand.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TeleprompterTextView::setText(const QString& text) {
    text_ = text;
    relayout();
}

void TeleprompterTextView::setFontSize(int size) {
    fontSize_ = size;
    relayout();
}

void TeleprompterTextView::setLineSpacing(int spacing) {
    lineSpacing_ = spacing;
    relayout();
}

double TeleprompterTextView::textHeight() { return document_.size().height(); }

void TeleprompterTextView::resizeEvent(QResizeEvent*) { relayout(); }

// Rebuilds the document from text_, the font size, the spacing and the current width. setPlainText
// replaces the content, so the block and character formats have to be merged after it, over a
// selection of the whole document; done earlier they would be lost. The width must be set for
// lines to wrap, and so textHeight depends on it too.
void TeleprompterTextView::relayout() {
    QFont font = this->font();
    font.setPixelSize(fontSize_);
    font.setBold(true);
    document_.setDefaultFont(font);
    document_.setPlainText(text_);
    document_.setTextWidth(width());
    QTextCursor cursor(&document_);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setAlignment(Qt::AlignHCenter);
    // LineDistanceHeight adds the spacing in pixels between lines on top of their natural height,
    // so a value of 5 does not depend on the font size.
    block.setLineHeight(lineSpacing_, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(block);
    QTextCharFormat characters;
    characters.setForeground(Qt::white);
    cursor.mergeCharFormat(characters);
    update();
}

void TeleprompterTextView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect());
    // The offset is applied at paint time, so scrolling needs a repaint but no new layout. A
    // positive offset pushes the text down, a negative one moves its top above the visible area,
    // where the clip cuts it off.
    painter.translate(0, model_.offset);
    document_.drawContents(&painter);
}

// ---------------------------------------------------------------------------------------------
// The panel

TeleprompterPanel::TeleprompterPanel(QWidget* parent, std::unique_ptr<TeleprompterClock> clock)
    : BaseView(parent), clock_(clock ? std::move(clock) : TeleprompterClock::makeMainThreadClock()) {
    setObjectName("tpView");
    // These four hooks are defaults that a caller may replace after construction. Without a
    // recording manager both questions answer false.
    isRecordingInProgress = [] {
        const auto manager = RecordingManager::shared();
        return manager && manager->isRecordingInProgress();
    };
    hasRecording = [] {
        const auto manager = RecordingManager::shared();
        return manager && manager->phase() != RecordingPhase::idle;
    };
    startMicrophonePreview = [] { AudioPreviewSession::shared().start(); };
    stopMicrophonePreview = [] {
        // The panel asks for a stop on many paths without tracking whether the preview was
        // started, so the running check belongs here.
        if (AudioPreviewSession::shared().isRunning()) AudioPreviewSession::shared().stop();
    };
}

// The notification centre outlives the panel, so the observer has to be taken out by its token; 0
// means setupView never registered one.
TeleprompterPanel::~TeleprompterPanel() {
    clock_->cancelScheduled();
    clock_->stopTicking();
    if (phaseObserver_) {
        platform::NotificationCenter::defaultCenter().removeObserver(phaseObserver_);
    }
}

void TeleprompterPanel::setupView() {
    BaseView::setupView();
    // Toggle row, in the camera view beside the panel.
    tpEnableStack_ = platform::makeView<BaseView>(parentWidget());
    tpEnableStack_->setObjectName("tpEnableStack");
    tpEnableStack_->setBackgroundColor(panelBlack(0.65));
    tpEnableStack_->setCornerRadius(5);
    auto* row = new QHBoxLayout(tpEnableStack_);
    row->setContentsMargins(10, 0, 10, 0);
    enableTpLabel_ = platform::makeView<NSLabel>(tpEnableStack_);
    QFont bold = enableTpLabel_->font();
    bold.setPixelSize(12);
    bold.setBold(true);
    enableTpLabel_->setFont(bold);
    setTextColor(*enableTpLabel_, Qt::white);
    enableTpLabel_->setText("Teleprompter");
    // Taken after the font and text are set, because the size hint depends on both; it keeps the
    // row from squeezing the label.
    enableTpLabel_->setMinimumWidth(enableTpLabel_->sizeHint().width());
    tpEnable_ = platform::makeView<SwitchView>(tpEnableStack_);
    tpEnable_->setFixedSize(38, 24);
    row->setSpacing(4);
    row->addWidget(enableTpLabel_);
    row->addStretch();
    row->addWidget(tpEnable_);

    buildTeleprompterPanel();

    setSwitch(tpEnable_, false);
    connect(tpEnable_, &BaseNSControl::clicked, this, [this] { tpEnabled(); });

    // A recording that ends (stopped, cancelled, given up) takes its delayed start with it.
    const QPointer<TeleprompterPanel> self(this);
    // The callback holds a QPointer, which turns null when the panel is destroyed, so a late
    // delivery does nothing. Going idle cancels the pending start but leaves ticking that has
    // already begun.
    phaseObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::recordingPhaseChanged, ObserverQueue::main, [self](const RecordingPhaseChange& change) {
            if (self && change.to == RecordingPhase::idle) {
                self->clock_->cancelScheduled();
            }
        });
}

void TeleprompterPanel::buildTeleprompterPanel() {
    // Corner radius 10 on the top corners only: the panel runs along the window's rounded top.
    setBackgroundColor(panelBlack(0.5));
    stackViewTp_ = platform::makeView<BaseView>(this);
    stackViewTp_->setObjectName("stackViewTp");
    stackViewTp_->setBackgroundColor(Qt::black);
    stackViewTp_->setCornerRadius(10);
    auto* bar = new QHBoxLayout(stackViewTp_);
    bar->setContentsMargins(10, 0, 0, 0);
    bar->setSpacing(5);
    const auto slider = [this](int minimum, int maximum, int value) {
        auto* s = new TeleprompterSlider(stackViewTp_);
        s->setRange(minimum, maximum);
        s->setValue(value);
        // Connected after the range and value are set. Setting them can emit valueChanged, and
        // inputChanged reads all the sliders, the switch and the text view, which do not exist yet
        // at this point.
        connect(s, &QSlider::valueChanged, this, [this] { inputChanged(); });
        return s;
    };
    speedSlider_ = slider(TeleprompterModel::minimumSpeed, TeleprompterModel::maximumSpeed, model_.speed());
    fontSizeSlider_ = slider(TeleprompterModel::minimumFontSize, TeleprompterModel::maximumFontSize,
                             TeleprompterModel::defaultFontSize);
    lineSpaceSlider_ = slider(TeleprompterModel::minimumLineSpace, TeleprompterModel::maximumLineSpace,
                              TeleprompterModel::defaultLineSpace);
    // Rounding protects the conversion to int: a product such as 0.3 * 100 may land slightly off
    // the whole number, and truncation could lose a step.
    referenceSlider_ = slider(qRound(TeleprompterModel::minimumReference * referenceScale),
                              qRound(TeleprompterModel::maximumReference * referenceScale),
                              qRound(TeleprompterModel::defaultReference * referenceScale));
    stopOnSilence_ = platform::makeView<SwitchView>(stackViewTp_);
    stopOnSilence_->setFixedSize(30, 24);
    stopOnSilence_->lineSize = QSizeF(26, 11);
    stopOnSilence_->circleSize = QSizeF(16, 16);
    setSwitch(stopOnSilence_, model_.pauseOnSilence());
    connect(stopOnSilence_, &BaseNSControl::clicked, this, [this] { inputChanged(); });

    bar->addWidget(barLabel("Speed", stackViewTp_));
    bar->addWidget(speedSlider_);
    bar->addWidget(separator(stackViewTp_));
    bar->addWidget(barLabel("Font Size", stackViewTp_));
    bar->addWidget(fontSizeSlider_);
    bar->addWidget(separator(stackViewTp_));
    bar->addWidget(barLabel("Line space", stackViewTp_));
    bar->addWidget(lineSpaceSlider_);
    bar->addWidget(separator(stackViewTp_));
    bar->addWidget(barLabel("Pause on silence", stackViewTp_));
    bar->addWidget(stopOnSilence_);
    bar->addWidget(separator(stackViewTp_));
    bar->addWidget(barLabel("Reference noise", stackViewTp_));
    bar->addWidget(referenceSlider_);
    bar->addStretch();

    changeScriptButton_ = new platform::PushButton(this);
    changeScriptButton_->setObjectName("changeScriptButton");
    changeScriptButton_->setBordered(false);
    changeScriptButton_->ensureLayer().backgroundColor = orange;
    changeScriptButton_->ensureLayer().cornerRadius = 5;
    QFont buttonFont = changeScriptButton_->font();
    buttonFont.setPixelSize(13);
    changeScriptButton_->setAttributedTitle(
        platform::PushButton::AttributedTitle{"Change script", Qt::white, buttonFont});
    changeScriptButton_->setCursor(Qt::PointingHandCursor);
    connect(changeScriptButton_, &QPushButton::clicked, this, [this] { changeScriptButtonClicked(); });

    scrollview_ = new QWidget(this);
    scrollview_->setObjectName("scrollview");
    textView_ = new TeleprompterTextView(model_, scrollview_);
    // The list is a child of the panel and shares the text's area; it stays hidden until the user
    // is asked to choose.
    if (makeScriptList) {
        controller_ = makeScriptList(this);
        controller_->hide();
    }
    stackViewTp_->show();
    // The panel starts hidden to match its switch, which setupView sets to off; turning the switch
    // on shows it.
    hide();
    referenceSlider_->setEnabled(model_.pauseOnSilence());
}

void TeleprompterPanel::setSwitch(SwitchView* view, bool on) {
    // Cleared before the state changes so that a switch set from code jumps to its place. The flag
    // is not turned back on.
    view->isAnimated = false;
    view->setIsSelected(on);
}

// The toggle row is a sibling of the panel, so it needs its own geometry and has to be raised
// above it. With a ring top of 600 the row's lower edge is at 590 and its top at 550; without a
// valid ring it is measured from the bottom of the view instead. Horizontally its middle sits 20
// left of the view's centre.
void TeleprompterPanel::layoutIn(const QRect& view, const QRect& ring) {
    setGeometry(view.left(), view.top(), view.width(), panelHeight);
    const int rowWidth = 150;
    const int bottom = ring.isValid() ? ring.top() - 10 : view.bottom() - 90;
    tpEnableStack_->setGeometry(view.center().x() - 20 - rowWidth / 2, bottom - 40, rowWidth, 40);
    tpEnableStack_->raise();
}

void TeleprompterPanel::resizeEvent(QResizeEvent* event) {
    BaseView::resizeEvent(event);
    placeInner();
}

// In a panel 1000 wide and 400 high, the text area starts at x 250, y 60 and is 500 by 340. The
// button belongs to the panel and not to the bar it overlaps, hence the raise.
void TeleprompterPanel::placeInner() {
    stackViewTp_->setGeometry(0, 0, width(), barHeight);
    const QSize button = changeScriptButton_->sizeHint() + QSize(16, 6);
    changeScriptButton_->setGeometry(width() - 35 - button.width(), (barHeight - button.height()) / 2, button.width(),
                                     button.height());
    changeScriptButton_->raise();
    const QRect area((width() - textWidth) / 2, barHeight, textWidth, height() - barHeight);
    scrollview_->setGeometry(area);
    textView_->setGeometry(scrollview_->rect());
    if (controller_) {
        controller_->setGeometry(area);
    }
}

// Scrolling has two sources, the running tick and a pending delayed start. Stopping just one could
// let the text move again later.
void TeleprompterPanel::stopScrolling() {
    clock_->stopTicking();
    clock_->cancelScheduled();
}

// --- Actions

void TeleprompterPanel::tpEnabled() {
    // The controls are copied into the model first, then the list opens. inputChanged may start
    // the microphone preview if an earlier script is still loaded; opening the list stops it again
    // until a choice is made. Switching off keeps the text, so closing the list after switching on
    // again brings the earlier script back.
    if (isTeleprompterOn()) {
        EventTracker::track(Events::teleprompterEnabled);
        inputChanged();
        changeScriptButtonClicked();
        return;
    }
    EventTracker::track(Events::teleprompterDisabled);
    hide();
    stopScrolling();
    stopMicrophonePreview();
}

// Any control's change copies all of them, so the model never mixes old and new settings. The
// preview is started only when there is a text for silence to hold; when pause on silence is off
// it is stopped, and the reference slider is disabled because nothing uses it.
void TeleprompterPanel::inputChanged() {
    model_.setSpeed(speedSlider_->value());
    model_.fontSize = fontSizeSlider_->value();
    model_.lineSpace = lineSpaceSlider_->value();
    model_.referenceLevel = double(referenceSlider_->value()) / referenceScale;
    model_.setPauseOnSilence(stopOnSilence_->isSelected());
    textView_->setFontSize(model_.fontSize);
    textView_->setLineSpacing(model_.lineSpace);
    if (model_.pauseOnSilence()) {
        if (!textView_->text().isEmpty()) startMicrophonePreview();
    } else {
        stopMicrophonePreview();
    }
    referenceSlider_->setEnabled(model_.pauseOnSilence());
}

// The text, bar and button give way to the list. Scrolling stays stopped until didSelectScript,
// which starts it again even when the list is closed without a choice.
void TeleprompterPanel::changeScriptButtonClicked() {
    EventTracker::track(Events::changeScriptClicked);
    stopScrolling();
    stopMicrophonePreview();
    show();
    raise();
    scrollview_->hide();
    stackViewTp_->hide();
    changeScriptButton_->hide();
    if (controller_) {
        controller_->show();
        controller_->raise();
        controller_->delegate = this;
    }
}

void TeleprompterPanel::didSelectScript(const std::string& content) {
    if (controller_) {
        // Cleared first, so one opening of the list yields one answer; the next opening sets it
        // again.
        controller_->delegate = nullptr;
    }
    scrollview_->show();
    stackViewTp_->show();
    changeScriptButton_->show();
    selectedRow_ = content;
    // Closing the list with no earlier script leaves nothing to show, so the teleprompter switches
    // itself off and the check below hides the panel. A script without content arrives as a single
    // space and does not count as a closed list.
    if (content.empty() && textView_->text().isEmpty()) {
        setSwitch(tpEnable_, false);
    }
    if (!isTeleprompterOn()) {
        hide();
        return;
    }
    if (content.empty() || isRecordingInProgress()) {
        // The list was closed, or a recording runs: the text shown stays.
        if (model_.pauseOnSilence()) startMicrophonePreview();
    } else {
        textView_->setText(QString::fromStdString(TeleprompterModel::scriptText(content)));
        if (model_.pauseOnSilence() && !textView_->text().isEmpty()) startMicrophonePreview();
    }
    startScrolling();
}

// The height must come from the finished layout, so the text has to be set before this call. The
// repaint shows the new starting position without waiting for the first tick.
void TeleprompterPanel::startScrolling() {
    model_.startScrolling(textView_->textHeight());
    textView_->update();
    const QPointer<TeleprompterPanel> self(this);
    clock_->startTicking([self] {
        if (self) self->timerAction();
    });
}

void TeleprompterPanel::timerAction() {
    // Reading the slider here makes the tick use the value on screen. At speed 5 a tick moves the
    // text by 0.5, and with ticks 10 ms apart that is about 50 a second.
    model_.setSpeed(speedSlider_->value());
    model_.tick();
    textView_->update();
}

// Whatever was scrolling stops first, so the script stands still until the delay ends. The toggle
// row is hidden on its own because it is not a child of the panel.
bool TeleprompterPanel::startRecording() {
    stopScrolling();
    tpEnableStack_->hide();
    stackViewTp_->hide();
    changeScriptButton_->hide();
    stopMicrophonePreview();
    if (controller_) {
        controller_->delegate = nullptr;
    }
    // A switch that is on without any script counts as off: the recording then goes ahead without
    // the teleprompter.
    if (!isTeleprompterOn() || textView_->text().isEmpty()) {
        setSwitch(tpEnable_, false);
        hide();
        return false;
    }
    if (controller_) {
        // Recording may start while the list is open; the list is then put away and the text area,
        // which opening the list had hidden, is shown again.
        controller_->hide();
    }
    scrollview_->show();
    // Starts only if the panel and the recording are both still there when the delay ends.
    const QPointer<TeleprompterPanel> self(this);
    clock_->schedule(recordingStartDelay, [self] {
        // hasRecording is asked rather than isRecordingInProgress, because the recording may still
        // be counting down or starting when the delay ends.
        if (self && self->isVisible() && self->hasRecording()) {
            self->startScrolling();
        }
    });
    return true;
}

// Without a delegate, a late answer from the list cannot start scrolling again. The switch and the
// text are left as they are.
void TeleprompterPanel::close() {
    if (controller_) {
        controller_->delegate = nullptr;
    }
    stopScrolling();
    stopMicrophonePreview();
}

} // namespace ov
