/*
 * Lays out the preferences window: a tab bar over two panes, one listing shortcut recorders and
 * one showing the account and its switches. A recorder turns mouse, key and focus events into
 * calls on its model and pauses the global hot keys for as long as it records, so each way out of
 * a recording has to resume them. Refusals travel up through callbacks to one message line below
 * the rows. The settings pane is built only when a tab is first selected, and its switches report
 * to its model by row number.
 */
#include "app/preferences/PreferenceWindow.h"

#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"
#include "app/ScreenHelpers.h"
#include "app/WindowManager.h"
#include "backend/UserManager.h"
#include "foundation/EventNames.h"
#include "foundation/EventTracker.h"
#include "foundation/controls/Button.h"
#include "foundation/controls/PageIndicator.h"
#include "foundation/controls/SwitchView.h"
#include "platform/ui/ColorAssets.h"
#include "platform/ui/WindowStacking.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ov {

namespace {

QLabel* makeTextLabel(QWidget* parent, const QString& text, int pixelSize, const QColor& color,
                      Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    return makeLabel(parent, text, systemFont(pixelSize), color, alignment);
}

} // namespace

// --- The recorder control

ShortcutRecorder::ShortcutRecorder(const std::string& name, QWidget* parent, ShortcutLibrary library)
    : platform::View(parent), model_(name, library), library_(std::move(library)) {
    // Key presses arrive only with focus, and focus is taken by a click, not by tabbing through
    // the window.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(minimumRecorderWidth);
    setFixedHeight(recorderHeight);
    // Runs inside the model's calls, so during a key press it comes before the hot keys are
    // resumed in keyPressEvent().
    model_.changed = [this] {
        update();
        if (changed) changed();
    };
}

// A recorder destroyed in the middle of a recording would otherwise leave the hot keys paused.
ShortcutRecorder::~ShortcutRecorder() {
    if (model_.isRecording()) setRecording(false);
}

void ShortcutRecorder::setShortcutName(const std::string& name) {
    // Must come before setName(), which ends the recording in the model without resuming the hot
    // keys. Afterwards isRecording() would be false and nothing would show that they are still
    // paused.
    if (model_.isRecording()) setRecording(false);
    model_.setName(name);
    update();
}

// A square as high as the control, 2 pixels in from the right edge. Painting and hit testing both
// use it, so the drawn cross and the clickable area move together.
QRect ShortcutRecorder::clearButtonRect() const {
    return QRect(width() - recorderHeight - 2, 0, recorderHeight, recorderHeight);
}

// Starts a recording, or ends one from outside: by a second click, loss of focus, a new name or
// destruction. Recordings that end through a key do not pass here; keyPressEvent() resumes the hot
// keys for them.
void ShortcutRecorder::setRecording(bool recording) {
    if (recording) {
        model_.startRecording();
    } else {
        model_.cancelRecording();
    }
    // While a combination is being recorded the hot keys stand aside, so that it reaches us.
    if (library_.pauseAll) library_.pauseAll(recording);
    update();
}

void ShortcutRecorder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts a line one pixel wide exactly on a row of pixels instead of
    // blurring it over two.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool recording = model_.isRecording();
    painter.setPen(QPen(recording ? NSColor::accentOrange() : namedColor("textfield_border_color", Qt::lightGray),
                        recording ? 1.5 : 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);

    // False while recording, so the prompt is shown in the lighter style and without the clear
    // button, even if a combination is set.
    const bool hasKeys = !recording && !model_.keys().empty();
    painter.setFont(systemFont(12, hasKeys ? QFont::Medium : QFont::Normal));
    painter.setPen(hasKeys ? namedColor("primary_text_color", Qt::black)
                           : namedColor("secondary_text_color", Qt::gray));
    QRect textRect = rect().adjusted(8, 0, -8, 0);
    // The text is centred in what remains to the left of the clear button, so the two do not
    // overlap.
    if (hasKeys) textRect.setRight(clearButtonRect().left());
    painter.drawText(textRect, Qt::AlignCenter, QString::fromStdString(model_.displayText()));
    if (hasKeys) {
        // The clear button: a small grey disc with a cross.
        const QRectF disc = QRectF(clearButtonRect()).adjusted(7, 7, -7, -7);
        painter.setPen(Qt::NoPen);
        painter.setBrush(namedColor("checkbox_border_color", Qt::gray));
        painter.drawEllipse(disc);
        painter.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
        const QRectF cross = disc.adjusted(3.5, 3.5, -3.5, -3.5);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
}

void ShortcutRecorder::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Tests the same conditions under which the cross is painted. Clearing this way starts no
    // recording, so the hot keys need no pause.
    if (!model_.isRecording() && !model_.keys().empty() && clearButtonRect().contains(event->position().toPoint())) {
        model_.clear();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // A click toggles: the first starts recording and a second one cancels it. Focus is taken
    // first, because the keys have to arrive here.
    setRecording(!model_.isRecording());
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event) {
    if (!model_.isRecording()) {
        // Outside a recording, keys keep their usual handling.
        platform::View::keyPressEvent(event);
        return;
    }
    const auto outcome = model_.keyPressed(event->keyCombination());
    // A modifier pressed alone leaves the recording running, so the hot keys must stay paused
    // until the rest of the combination comes.
    if (outcome == ShortcutRecorderModel::Outcome::ignored) return;
    // Any other outcome has already ended the recording in the model. Only the hot keys remain to
    // be put back.
    if (library_.pauseAll) library_.pauseAll(false);
    update();
    // Reported last, when the hot keys are live again and the control shows its normal text.
    if (outcome == ShortcutRecorderModel::Outcome::refused && refused) refused(model_.message());
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event) {
    platform::View::focusOutEvent(event);
    // Without focus no key would arrive any more, and the hot keys would stay paused for nothing.
    // After a finished recording this does nothing.
    if (model_.isRecording()) setRecording(false);
}

// --- Shortcut rows

KeyboardShortcutsCellView::KeyboardShortcutsCellView(QWidget* parent, ShortcutLibrary library)
    : QWidget(parent), library_(std::move(library)) {
    textField_ = makeTextLabel(this, QString(), 13, namedColor("primary_text_color", Qt::black));
    awakeFromNib();
}

ShortcutRecorder* KeyboardShortcutsCellView::shortcutsRecorder() {
    if (!shortcutsRecorder_) {
        // The name only fills the slot until configure() sets the row's real one.
        shortcutsRecorder_ = new ShortcutRecorder("Eraser", this, library_);
        shortcutsRecorder_->show();
    }
    return shortcutsRecorder_;
}

// Makes the recorder during construction. resizeEvent() uses the pointer directly, so it must
// exist before the row is first laid out.
void KeyboardShortcutsCellView::awakeFromNib() {
    shortcutsRecorder();
    resize(width(), rowHeight);
}

void KeyboardShortcutsCellView::configure(const std::string& name) {
    shortcutsRecorder()->setShortcutName(name);
    textField_->setText(QString::fromStdString(name));
}

void KeyboardShortcutsCellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int recorderWidth = 140;
    // For a row 480 wide, x is 480 - 10 - 140 = 330. The text then runs from 20 to 322, 8 pixels
    // short of the recorder.
    const int x = width() - 10 - recorderWidth;
    shortcutsRecorder_->setGeometry(x, (height() - ShortcutRecorder::recorderHeight) / 2, recorderWidth,
                                    ShortcutRecorder::recorderHeight);
    // A very narrow row would give a negative width, hence the lower limit of 0.
    textField_->setGeometry(20, 0, std::max(0, x - 28), height());
}

KeyboardShortcutsListView::KeyboardShortcutsListView(QWidget* parent, ShortcutLibrary library)
    : QWidget(parent), library_(std::move(library)), shortcuts_(listedShortcutNames()) {
    setObjectName(QStringLiteral("KeyboardShortcutsListView"));
    paintWhite(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 12);
    layout->setSpacing(6);
    // The label exists only where there is something to say, so noteLabel_ is not assigned on
    // other desktops.
    if (const auto note = globalHotKeysNote()) {
        noteLabel_ = makeTextLabel(this, QString::fromStdString(*note), 12, QColor(0x55, 0x55, 0x55), Qt::AlignCenter);
        noteLabel_->setObjectName(QStringLiteral("hotKeysNote"));
        noteLabel_->setWordWrap(true);
        layout->addWidget(noteLabel_);
    }
    scrollView_ = new QScrollArea(this);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setWidgetResizable(true);
    // The nine rows fit the fixed window; the wheel still scrolls them.
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* document = new QWidget;
    paintWhite(*document);
    auto* rowsLayout = new QVBoxLayout(document);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    for (std::size_t i = 0; i < shortcuts_.size(); ++i) {
        auto* row = new KeyboardShortcutsCellView(document, library_);
        row->setFixedHeight(KeyboardShortcutsCellView::rowHeight);
        // messageLabel_ is created further down, after the rows. That works because the lambda
        // reads the member when it runs, and configuring a row does not call changed. A change in
        // one row also clears a refusal left by another.
        row->shortcutsRecorder()->changed = [this] { messageLabel_->clear(); };
        row->shortcutsRecorder()->refused = [this](const std::string& message) {
            messageLabel_->setText(QString::fromStdString(message));
        };
        rowsLayout->addWidget(row);
        rows_.push_back(row);
    }
    rowsLayout->addStretch(1);
    scrollView_->setWidget(document);
    layout->addWidget(scrollView_, 1);
    messageLabel_ = makeTextLabel(this, QString(), 12, QColor(0xD9, 0x30, 0x25), Qt::AlignCenter);
    messageLabel_->setObjectName(QStringLiteral("messageLabel"));
    messageLabel_->setWordWrap(true);
    // Reserves room even while the text is empty, so that the rows do not shift when a short
    // message appears.
    messageLabel_->setMinimumHeight(32);
    layout->addWidget(messageLabel_);
    reloadData();
}

// Configures each row with the name at the same index; the constructor made exactly one row per
// name. A recording in progress in a row ends here, since setShortcutName() stops it.
void KeyboardShortcutsListView::reloadData() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i]->configure(shortcuts_.at(i));
    }
}

bool KeyboardShortcutsListView::event(QEvent* event) {
    // Being placed in a parent, as PreferencesView does through its layout, refreshes the rows.
    // Being detached leaves no parent and is skipped.
    if (event->type() == QEvent::ParentChange && parentWidget()) reloadData();
    return QWidget::event(event);
}

// --- Settings rows

SettingsPreferenceCellView::SettingsPreferenceCellView(QWidget* parent) : QWidget(parent) {
    textField_ = makeTextLabel(this, QString(), 13, namedColor("primary_text_color", Qt::black));
    switchView_ = platform::makeView<SwitchView>(this);
    switchView_->addTarget("valueChanged", this);
    setFixedHeight(rowHeight);
}

void SettingsPreferenceCellView::configure(const std::string& name, bool state) {
    // Switched off before the state is set, so that a row appears in its state at once instead of
    // moving into it.
    switchView_->isAnimated = false;
    switchView_->setIsSelected(state);
    textField_->setText(QString::fromStdString(name));
}

// Drops the handler of the previous configuration, so that setting the switch in configure()
// cannot be reported as a user's change.
void SettingsPreferenceCellView::prepareForReuse() { preferenceChanged = nullptr; }

void SettingsPreferenceCellView::valueChanged() {
    if (preferenceChanged) preferenceChanged(switchView_->isSelected());
}

void SettingsPreferenceCellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize switchSize(44, 24);
    // For a row 480 wide the switch starts at 480 - 24 - 44 = 412, and the text below runs from 24
    // to 404.
    switchView_->setGeometry(width() - 24 - switchSize.width(), (height() - switchSize.height()) / 2,
                             switchSize.width(), switchSize.height());
    textField_->setGeometry(24, 0, std::max(0, switchView_->x() - 32), height());
}

// --- The avatar

ImageViewContainerView::ImageViewContainerView(QWidget* parent) : platform::View(parent) {
    ensureLayer();
    profileAvatarImageView_ = platform::makeView<platform::ImageView>(this);
    profileAvatarImageView_->setImageScaling(platform::ImageScaling::axesIndependently);
}

void ImageViewContainerView::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    profileAvatarImageView_->setGeometry(rect());
    // The image view is rectangular, so an elliptical mask cuts the picture to the circle that
    // paintEvent() draws beneath it. It is rebuilt on each resize because it is in absolute
    // pixels.
    profileAvatarImageView_->setMask(QRegion(rect(), QRegion::Ellipse));
}

void ImageViewContainerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.fillPath(circle, namedColor("thumbnail_background_color", QColor(0xED, 0xED, 0xF0)));
    // Without this clip the lower ellipse would spill over the edge of the circle.
    painter.setClipPath(circle);
    // A person's outline, under the picture when there is one.
    painter.setPen(Qt::NoPen);
    painter.setBrush(namedColor("checkbox_border_color", Qt::gray));
    // Both shapes scale with the width alone, so the view is expected to be square. At 72 pixels
    // the head is centred at (36, 27.4) with a radius of 12.2, and the shoulders begin at about y
    // = 46.8 and run on past the bottom.
    const qreal w = width();
    painter.drawEllipse(QPointF(w / 2, w * 0.38), w * 0.17, w * 0.17);
    painter.drawEllipse(QPointF(w / 2, w * 0.95), w * 0.34, w * 0.3);
}

// --- The settings pane

SettingsPreferenceView::SettingsPreferenceView(QWidget* parent, PreferencesHooks hooks)
    : QWidget(parent), hooks_(hooks), model_(std::move(hooks)) {
    setObjectName(QStringLiteral("SettingsPreferenceView"));
    paintWhite(*this);

    imageViewContainerView_ = platform::makeView<ImageViewContainerView>(this);
    imageViewContainerView_->resize(72, 72);
    auto& frame = imageViewContainerView_->ensureLayer();
    // Half of 72 is 36, which makes the frame, and with it the shadow, a circle.
    frame.cornerRadius = imageViewContainerView_->height() / 2.0;
    frame.shadow.radius = 6;
    frame.shadow.color = QColor::fromRgbF(0, 0, 0, 0.16);
    frame.shadow.opacity = 1;
    frame.shadow.offset = QPointF(0, -3);
    // Comes after the shadow's values are set, so that the effect is made from the final ones.
    imageViewContainerView_->syncShadowEffect();
    // Needs a signed-in user, a loader and a usable address. If one of them is missing, the
    // painted outline stays as the picture.
    if (const auto& user = UserManager::shared().currentUser(); user && hooks_.loadImage) {
        if (auto url = SettingsPreferenceModel::avatarURL(user->avatarURL)) {
            hooks_.loadImage(*url, imageViewContainerView_->profileAvatarImageView());
        }
    }

    emailLabel_ = makeTextLabel(this, QString::fromStdString(SettingsPreferenceModel::currentEmailText()), 13,
                                namedColor("primary_text_color", Qt::black), Qt::AlignCenter);
    emailLabel_->setObjectName(QStringLiteral("emailLabel"));

    logoutButton_ = platform::makeView<Button>(this);
    logoutButton_->setPreferredCursor(QCursor(Qt::PointingHandCursor));
    logoutButton_->setTitleFont(systemFont(12, QFont::Medium));
    logoutButton_->setIsUpperCased(false);
    logoutButton_->setText(QStringLiteral("Sign Out"));
    logoutButton_->setTextColor(namedColor("primary_text_color", Qt::black));
    logoutButton_->setBackgroundColor(Qt::white);
    logoutButton_->setCornerRadius(5);
    auto& border = logoutButton_->ensureLayer();
    border.borderColor = namedColor("checkbox_border_color", Qt::gray);
    border.borderWidth = 1;
    logoutButton_->delaysMouseEvents = false;
    logoutButton_->addTarget("logoutButtonClicked", this);

    tableView_ = new QWidget(this);
    auto* rows = new QVBoxLayout(tableView_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // One cell per preference, so that reloadData() can use the same index for both.
    for (std::size_t r = 0; r < model_.settingsPreferences().size(); ++r) {
        auto* cell = new SettingsPreferenceCellView(tableView_);
        rows->addWidget(cell);
        cells_.push_back(cell);
    }
    rows->addStretch(1);
    reloadData();
}

void SettingsPreferenceView::reloadData() {
    const auto& rows = model_.settingsPreferences();
    for (std::size_t r = 0; r < cells_.size(); ++r) {
        SettingsPreferenceCellView* cell = cells_[r];
        // The order counts: the old handler goes, the switch is set, and only then is the new
        // handler attached. Filling in the rows therefore does not write back to the model.
        cell->prepareForReuse();
        cell->configure(rows[r].name, rows[r].isSelected);
        // r is captured by value and becomes the row number given to the model, so the cells must
        // stay in the order of settingsPreferences().
        cell->preferenceChanged = [this, r](bool on) { model_.preferenceChanged(on, static_cast<int>(r)); };
    }
}

bool SettingsPreferenceView::event(QEvent* event) {
    // Shows the model's values again whenever the pane is put under a parent, which also happens
    // right after it is made, when it enters the container's layout.
    if (event->type() == QEvent::ParentChange && parentWidget()) reloadData();
    return QWidget::event(event);
}

void SettingsPreferenceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    // Stacks the parts from the top: the avatar at 28, the address at 28 + 72 + 14 = 114, the
    // button at 146, and the rows from 204 down to the bottom edge.
    int y = 28;
    imageViewContainerView_->move((w - imageViewContainerView_->width()) / 2, y);
    y += imageViewContainerView_->height() + 14;
    emailLabel_->setGeometry(16, y, w - 32, 20);
    y += 20 + 12;
    logoutButton_->setGeometry((w - 96) / 2, y, 96, 30);
    y += 30 + 28;
    tableView_->setGeometry(0, y, w, height() - y);
}

void SettingsPreferenceView::logoutButtonClicked() {
    // The model decides when to run this callback, and the window closes only then. A pane that is
    // its own window is left open.
    model_.logout([this] {
        if (QWidget* w = window(); w && w != this) w->close();
    });
}

// --- The window's content

PreferencesView::PreferencesView(QWidget* parent, PreferencesHooks hooks, ShortcutLibrary library)
    : QWidget(parent), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("PreferencesView"));
    paintWhite(*this);
    // Made without a parent; adding it to the container's layout below gives it one.
    shortcutsView_ = new KeyboardShortcutsListView(nullptr, std::move(library));

    tabView_ = platform::makeView<TabView>(this);
    containerView_ = new QWidget(this);
    auto* pin = new QVBoxLayout(containerView_);
    pin->setContentsMargins(0, 0, 0, 0);
    pin->addWidget(shortcutsView_);

    tabView_->buttonTitles = {QStringLiteral("Shortcuts"), QStringLiteral("Settings")};
    tabView_->setupButtons();
    // The handler goes in after setupButtons(), so setting up the buttons does not count as a tab
    // switch. The guarded pointer makes it do nothing once the view is gone.
    QPointer<PreferencesView> self = this;
    tabView_->selectionIndexChanged = [self](int index) {
        if (self) self->selectTab(index);
    };
}

// Builds the pane on first request, so the account's picture and address are looked up then and
// not when the window opens. Later calls return the same pane.
SettingsPreferenceView* PreferencesView::preferenceSettingsView() {
    if (!preferenceSettingsView_) {
        preferenceSettingsView_ = new SettingsPreferenceView(nullptr, hooks_);
        containerView_->layout()->addWidget(preferenceSettingsView_);
    }
    return preferenceSettingsView_;
}

void PreferencesView::selectTab(int index) {
    if (hooks_.track) {
        // A supplied hook replaces the shared tracker, so a switch is counted by one or the other,
        // not both.
        hooks_.track(Events::preferencesTabSwitched);
    } else {
        EventTracker::track(Events::preferencesTabSwitched);
    }
    shortcutsView_->setVisible(index == 0);
    // Asks for the pane whatever the index, so the first selection builds it even when it is tab
    // 0; it is then hidden right away.
    preferenceSettingsView()->setVisible(index == 1);
}

void PreferencesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize tabs = tabView_->sizeHint();
    tabView_->setGeometry((width() - tabs.width()) / 2, 16, tabs.width(), tabs.height());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. Tabs 30 high at y = 16
    // end at 45, and the container starts at 45 + 1 + 12 = 58.
    const int top = tabView_->geometry().bottom() + 1 + 12;
    containerView_->setGeometry(0, top, width(), height() - top);
}

// --- The window

PreferenceWindow::PreferenceWindow(PreferencesHooks hooks, ShortcutLibrary library)
    : BaseWindow(Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setObjectName(QStringLiteral("PreferenceWindow"));
    setWindowTitle(QStringLiteral("Preferences"));
    paintWhite(*this);
    setFixedSize(contentWidth, contentHeight);
    preferencesView_ = new PreferencesView(this, std::move(hooks), std::move(library));
    // Set once and without a layout, which is enough because the window's size is fixed.
    preferencesView_->setGeometry(0, 0, contentWidth, contentHeight);
    platform::setWindowLevel(this, windowLevel);
    // Centres the window in the part of the screen that panels leave free. With no screen there is
    // nothing to centre on and the position is left alone.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), QSize(contentWidth, contentHeight));
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void PreferenceWindow::closeEvent(QCloseEvent* event) {
    auto& windows = WindowManager::shared();
    // Gives up the role only if this window still holds it, so closing an old window does not
    // unregister a newer one. It is done before the base class handles the close.
    if (windows.window(WindowRole::preference) == this) windows.setWindow(WindowRole::preference, nullptr);
    BaseWindow::closeEvent(event);
}

} // namespace ov
