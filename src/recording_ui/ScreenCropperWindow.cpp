/*
 * Lets the user drag out an area of a display and start recording it, or dims the screen around an
 * area without taking input. CropView turns mouse and key events into calls on its model, and
 * refresh then copies the model's state to the child views: dimming, handles, start panel, size
 * label and hint. After each refresh the window is told to recompute which parts of the display
 * take the mouse. Start, close and activate travel upwards through callbacks, and
 * ScreenCropperWindow turns a start into a RecordingRequest.
 */
#include "recording_ui/ScreenCropperWindow.h"

#include "Tessakit/ViewHelpers.h"
#include "app/ShellServices.h"
#include "app/preferences/KeyboardShortcuts.h"
#include "capture/RecordingManager.h"
#include "foundation/PreferenceManager.h"
#include "foundation/controls/ImageButton.h"
#include "platform/ui/ColorAssets.h"
#include "platform/ui/Geometry.h"
#include "recording_ui/MarkupToolShortcutsInfoView.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace ov {

namespace {

QColor primaryTextColor() { return platform::namedColorAsset("primary_text_color").value_or(Qt::black); }

QFont systemFont(int pixelSize, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void giveShadow(platform::View& view, qreal radius) {
    auto& layer = view.ensureLayer();
    layer.shadow.opacity = 0.3;
    layer.shadow.radius = radius;
    layer.shadow.offset = {0, 0};
    view.syncShadowEffect();
}

Qt::CursorShape cursorShape(CropCursor cursor) {
    switch (cursor) {
    case CropCursor::crosshair:
        return Qt::CrossCursor;
    case CropCursor::resizeDiagonalDown:
        return Qt::SizeFDiagCursor;
    case CropCursor::resizeDiagonalUp:
        return Qt::SizeBDiagCursor;
    case CropCursor::resizeVertical:
        return Qt::SizeVerCursor;
    case CropCursor::resizeHorizontal:
        return Qt::SizeHorCursor;
    case CropCursor::move:
        return Qt::SizeAllCursor;
    case CropCursor::none:
        break;
    }
    // Reached for CropCursor::none, which leaves the ordinary arrow.
    return Qt::ArrowCursor;
}

} // namespace

// ---------------------------------------------------------------------------------------------

CropDimView::CropDimView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

// With odd-even filling, an area inside two of the path's rectangles counts twice and stays clear,
// which makes the hole for the selection. The stored selection is rounded outwards to whole
// pixels: x from 10.4 to 110.6 becomes 10 to 111, a width of 101.
void CropDimView::setPath(QPainterPath newPath, const QRectF& selection) {
    newPath.setFillRule(Qt::OddEvenFill);
    path = std::move(newPath);
    // Kept because the frame drawn around the old selection has to be erased too.
    const QRect old = selection_;
    selection_ = selection.toAlignedRect();
    if (framed_) {
        // Only the old and the new frame change.
        const int w = frameWidth;
        update(QRegion(old.adjusted(-w, -w, w, w)) + QRegion(selection_.adjusted(-w, -w, w, w)));
    } else {
        update();
    }
}

// Chooses between a solid frame around the selection and the half-transparent dimming; the window
// sets it by whether it is shaped.
void CropDimView::setFramed(bool framed) {
    framed_ = framed;
    update();
}

// A ring frameWidth pixels wide just outside the selection, clipped to this view, so a selection
// touching the screen's left edge has no left side. An empty selection has no frame. The window
// adds this region to its shape, so painting and shape must both use it.
QRegion CropDimView::frameRegion() const {
    if (selection_.width() <= 0 || selection_.height() <= 0) {
        return {};
    }
    return (QRegion(selection_.adjusted(-frameWidth, -frameWidth, frameWidth, frameWidth)) - QRegion(selection_)) &
           rect();
}

void CropDimView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (framed_) {
        // Dark outside, light inside, so that it shows on any screen.
        const QRegion outer = frameRegion() - QRegion(selection_.adjusted(-1, -1, 1, 1));
        for (const QRect& r : outer) painter.fillRect(r, QColor(40, 40, 40));
        for (const QRect& r : frameRegion() - outer) painter.fillRect(r, Qt::white);
        return;
    }
    // No path has been set yet, so there is nothing to dim.
    if (!path) {
        return;
    }
    // 0.4 * 255 gives an alpha of 102.
    painter.fillPath(*path, QColor(0, 0, 0, qRound(0.4 * 255)));
}

CropSelectionView::CropSelectionView(QWidget* parent) : platform::View(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The view is larger than the selection by half a circle on each side, as refresh lays it out.
// Taking that margin off gives back the selection, and handles centred on its edges are not cut
// off.
void CropSelectionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal half = circleSize / 2.0;
    const QRectF inner = QRectF(rect()).adjusted(half, half, -half, -half);
    if (isDraggingInProgress) {
        painter.fillRect(inner, QColor(255, 255, 255, 1)); // not quite transparent
    }
    const qreal xs[] = {inner.left(), inner.center().x(), inner.right()};
    const qreal ys[] = {inner.top(), inner.center().y(), inner.bottom()};
    for (qreal y : ys) {
        for (qreal x : xs) {
            // A three by three grid without its middle gives the eight handles. The exact
            // comparison works because both sides come from the same calls.
            if (x == inner.center().x() && y == inner.center().y()) {
                continue;
            }
            const QRectF dot(x - half, y - half, circleSize, circleSize);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 60)); // the handle's soft shadow
            painter.drawEllipse(dot.adjusted(-1, -1, 1, 1));
            painter.setBrush(circleColor);
            painter.drawEllipse(dot);
        }
    }
}

void DimensionLabel::setupView() {
    NSLabel::setupView();
    setAlignment(Qt::AlignCenter);
    setFont(systemFont(14, QFont::Normal));
    setTextColor(*this, primaryTextColor());
    setStyleSheet("background-color: white; border-radius: 2px;");
}

// Rounded up before the margin is added, so a fractional text width is not clipped: 61.2 becomes
// 62, and 67 with the margin.
QSize DimensionLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()))) + 5, int(std::ceil(metrics.height())) + 5);
}

// ---------------------------------------------------------------------------------------------

// The start/stop hot key as the shortcut library reads it now ("Alt+S"; none when cleared), or
// its default without a library.
std::function<std::optional<QString>()> CropInfoView::startShortcutText = []() -> std::optional<QString> {
    const auto& library = ShortcutLibrary::shared();
    if (!library.keys) return QStringLiteral("Alt+S");
    const std::string keys = library.keys(ShortcutName::startStopRecording);
    if (keys.empty()) return std::nullopt;
    return QString::fromStdString(keys);
};

// "Alt+S" gives "Start Recording(Alt+S)"; without a shortcut the brackets are left out.
QString CropInfoView::startButtonTitle(const std::optional<QString>& shortcut) {
    return shortcut ? "Start Recording(" + *shortcut + ")" : QString("Start Recording");
}

CropInfoView::CropInfoView(QWidget* parent)
    : QWidget(parent),
      startRecordingButton_(platform::makeView<GradientButton>(this)),
      infoLabel_(platform::makeView<MarkupToolShortcutsInfoView>(this)) {
    setAttribute(Qt::WA_NoSystemBackground);

    auto* button = startRecordingButton_;
    button->setIsUpperCased(false);
    // The shortcut is read once, while the panel is being built.
    button->setText(startButtonTitle(startShortcutText ? startShortcutText() : std::nullopt));
    button->setTextColor(Qt::white);
    button->setTitleFont(systemFont(12, QFont::Medium));
    button->setBackgroundColor(NSColor::fromRGB(244, 122, 88));
    button->setCornerRadius(3);
    button->setCanAllowAlphaAnimation(true);
    // resizeEvent centres the button with half of these numbers, 75 and 15, and the label below
    // with half of its width, 125. Change them together.
    button->resize(150, 30);
    connect(button, &Button::clicked, this, &CropInfoView::startRecordingButtonClicked);

    // Named as this desktop names the key that moves the selection (command, with the Super key
    // standing in for it).
    infoLabel_->contentString =
        QStringLiteral("Hold down %1 key and drag the selection").arg(QLatin1String(platform::commandKeyName()));
    infoLabel_->font = systemFont(10, QFont::Medium);
    infoLabel_->padding = 10;
    infoLabel_->setCornerRadius(3);
    infoLabel_->roundedCorners = 15;
    giveShadow(*infoLabel_, 6);
    infoLabel_->resize(250, 25);

    // Held weakly: the panel may be gone when a post comes.
    QPointer<CropInfoView> weak(this);
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::startStopRecording, ObserverQueue::posting, [weak](bool stop) {
            if (weak) {
                weak->startOnRecordingNotification(stop);
            }
        });
}

CropInfoView::~CropInfoView() { platform::NotificationCenter::defaultCenter().removeObserver(observer_); }

// The parts of the panel that take the mouse, in the panel's own coordinates. The rest of the
// panel lies over the selection and lets clicks through to what is beneath.
QRegion CropInfoView::hitRegion() const {
    return QRegion(startRecordingButton_->geometry()) + QRegion(infoLabel_->geometry());
}

void CropInfoView::startRecordingButtonClicked() {
    if (onStart) {
        onStart();
    }
}

// Lets the start/stop notification act like a click on the button. It is ignored for a stop, while
// refresh keeps the panel hidden, and in modes other than customSize. As in the chooser, the mode
// of the armed request goes before the saved preference.
void CropInfoView::startOnRecordingNotification(bool stop) {
    if (stop || isHidden()) {
        return;
    }
    auto mode = PreferenceManager::shared().recordingPreferences.screenRecordingMode;
    if (auto manager = RecordingManager::shared(); manager && manager->request().mode) {
        mode = *manager->request().mode;
    }
    if (mode == ScreenRecordingMode::customSize) {
        startRecordingButtonClicked();
    }
}

void CropInfoView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // QRect::center() rounds down, so a width of 300 gives 149; adding 1 gives 150 and puts the
    // button at x = 75.
    const QPoint centre = rect().center() + QPoint(1, 1);
    startRecordingButton_->move(centre.x() - 75, centre.y() - 15);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added before the gap of 10. In
    // a panel 200 high the button covers rows 85 to 114 and the label starts at 125.
    infoLabel_->move(centre.x() - 125, startRecordingButton_->geometry().bottom() + 1 + 10);
}

// ---------------------------------------------------------------------------------------------

CropView::CropView(QSize size, qreal scale, QWidget* parent)
    : QWidget(parent),
      model_(size.width(), size.height()),
      scale_(scale),
      dimView_(new CropDimView(this)),
      cropSelectionView_(platform::makeView<CropSelectionView>(this)),
      postSelectionInfoView_(new CropInfoView(this)),
      dimensionLabel_(platform::makeView<DimensionLabel>(this)),
      preSelectionInfoView_(platform::makeView<MarkupToolShortcutsInfoView>(this)) {
    setObjectName("CropView");
    resize(size);
    // Without tracking, Qt sends no moves while no button is down, and the cursor would not change
    // over the handles.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    dimView_->setGeometry(rect());

    // The outer callback is looked up at the click, since it is assigned after this constructor
    // has finished.
    postSelectionInfoView_->onStart = [this] {
        if (onStart) {
            onStart();
        }
    };

    // The hint: "Drag" in semibold, then the rest, on white.
    auto* hint = preSelectionInfoView_;
    const QString plain = "Drag to make a selection.";
    hint->attributedContentString = AttributedText{{"Drag", systemFont(14, QFont::DemiBold)},
                                                   {" to make a selection.", systemFont(14, QFont::Normal)}};
    hint->textColor = primaryTextColor();
    hint->setBackgroundColor(Qt::white);
    hint->setCornerRadius(3);
    hint->roundedCorners = 15;
    giveShadow(*hint, 6);
    hint->resize(size.width(), 300);
    // Measured as if the whole text were semibold, usually the wider weight, so that the mixed
    // text fits.
    const QSizeF textSize = hint->textSize(plain, systemFont(14, QFont::DemiBold));
    hint->resize(int(std::ceil(textSize.width() + hint->padding)), int(std::ceil(textSize.height() + hint->padding)));
    hint->move((size.width() - hint->width()) / 2, (size.height() - hint->height()) / 2);

    dimensionLabelTimer_.setSingleShot(true);
    dimensionLabelTimer_.setInterval(1000);
    // Hides the size label a second after a drag ends. The rectangle is unchanged, so the dimming
    // need not be rebuilt.
    connect(&dimensionLabelTimer_, &QTimer::timeout, this, [this] {
        model_.isSizeLabelVisible = false;
        refresh(false);
    });

    // Escape and the command key, whichever application has the keyboard.
    if (QGuiApplication::platformName() == "xcb") {
        // Capturing this is enough, because the view owns the monitor.
        keyMonitor_ = std::make_unique<platform::GlobalKeyMonitor>(
            [this](const platform::KeyMonitorEvent& event) { handleModifierEvent(event.modifiers, event.keyCode); });
        // An inactive monitor is dropped because a null keyMonitor_ is what tells keyPressEvent to
        // handle Escape itself.
        if (!keyMonitor_->isActive()) {
            keyMonitor_.reset();
        }
    }
    // onInputChanged is not set yet, so the window has to compute the first input region on its
    // own.
    refresh(true);
}

CropView::~CropView() = default;

// The model's y axis runs opposite to the widget's. The conversion is its own inverse, so toModel
// uses the same one: with a height of 1080, y = 100 becomes 980, and 980 becomes 100.
QRectF CropView::toView(const QRectF& r) const { return platform::FlippedSpace(model_.height()).convert(r); }

QPointF CropView::toModel(const QPointF& p) const { return platform::FlippedSpace(model_.height()).convert(p); }

// Takes the selection in model coordinates. The path is the selection plus the whole view, so the
// odd-even fill darkens everything except the selection; an empty selection darkens the whole
// display.
void CropView::updateDimPath(const QRectF& selection) {
    QPainterPath path;
    path.addRect(toView(selection));
    path.addRect(QRectF(dimView_->rect()));
    dimView_->setPath(path, toView(selection));
}

// A preview must not react to keys pressed in other applications, so the monitor goes. Leaving the
// preview does not bring it back; from then on Escape arrives through keyPressEvent.
void CropView::setPreview(bool preview) {
    model_.setPreview(preview);
    if (preview) {
        keyMonitor_.reset();
    }
    refresh(false);
}

void CropView::handleModifierEvent(std::uint32_t modifiers, int keyCode) {
    switch (model_.handleModifierEvent(modifiers, keyCode)) {
    case CropModel::KeyOutcome::activate:
        if (onActivate) {
            onActivate();
        }
        break;
    case CropModel::KeyOutcome::close:
        if (onClose) {
            onClose(); // may delete this view
        }
        // Returns instead of breaking, because the refresh below would touch a view that may be
        // gone.
        return;
    case CropModel::KeyOutcome::none:
        break;
    }
    refresh(false);
}

// Preview is tested first and wins over the rest. Until there is a finished rectangle the whole
// display takes the mouse; after that, just the area from inputRegion does.
platform::InputMode CropView::inputMode() const {
    if (model_.isPreview()) {
        return platform::InputMode::passAll;
    }
    if (!model_.hasRectangle() || model_.isSelectionInProcess) {
        return platform::InputMode::takeAll;
    }
    return platform::InputMode::passAllBut;
}

QRegion CropView::inputRegion() const {
    switch (inputMode()) {
    case platform::InputMode::passAll:
        return {};
    case platform::InputMode::takeAll:
        return QRegion(rect());
    case platform::InputMode::passAllBut:
        break;
    }
    // For a finished selection the mouse is taken outside it and on the handles, leaving a hole
    // through which the applications beneath can be used. While the selection can be moved, its
    // inside is added back.
    const QRect selection = toView(model_.rect()).toAlignedRect();
    QRegion region = QRegion(rect()) - QRegion(selection);
    for (DragPosition position : CropModel::handleOrder) {
        region += toView(model_.handleFrame(position)).toAlignedRect();
    }
    if (model_.isDraggingInProgress) {
        region += selection;
    }
    if (postSelectionInfoView_->isVisible()) {
        // The hit region is in the panel's coordinates and has to be shifted into this view's.
        region += postSelectionInfoView_->hitRegion().translated(postSelectionInfoView_->pos());
    }
    return region;
}

// Brings the child views in line with the model; call it after each change to the model. Pass true
// when the rectangle may have changed, false when just visibility or modes have.
void CropView::refresh(bool recomputeDimming) {
    const QRectF selection = toView(model_.rect());
    if (recomputeDimming) {
        updateDimPath(model_.rect());
    }
    const int half = CropSelectionView::circleSize / 2;
    // The margin must match the one CropSelectionView::paintEvent takes off again.
    cropSelectionView_->setGeometry(selection.toAlignedRect().adjusted(-half, -half, half, half));
    cropSelectionView_->isDraggingInProgress = model_.isDraggingInProgress;
    cropSelectionView_->setVisible(model_.isRectangleVisible);
    cropSelectionView_->update();

    postSelectionInfoView_->setGeometry(selection.toAlignedRect());
    postSelectionInfoView_->setVisible(model_.isInfoPanelVisible && model_.isRectangleVisible);

    dimensionLabel_->setText(QString::fromStdString(model_.sizeText(scale_)));
    const QSize labelSize = dimensionLabel_->sizeHint();
    // The label sits 10 pixels below the selection with its right edge aligned: a right edge at
    // 500.4 and a label 67 wide give x = 433.
    dimensionLabel_->setGeometry(int(std::lround(selection.right())) - labelSize.width(),
                                 int(std::lround(selection.bottom())) + 10, labelSize.width(), labelSize.height());
    dimensionLabel_->setVisible(model_.isSizeLabelVisible);

    preSelectionInfoView_->setVisible(model_.isHintVisible);
    dimView_->lower();
    // Comes last, since the input region depends on the panel's visibility and position set above.
    if (onInputChanged) {
        onInputChanged();
    }
}

void CropView::startLabelTimer() { dimensionLabelTimer_.start(); }

// Takes a point in model coordinates. The inside of the selection counts as a handle just while
// the selection can be moved; otherwise the overlay's cursor applies there.
void CropView::updateCursor(QPointF point) {
    const auto hit = model_.hitTest(point);
    if (hit && *hit != DragPosition::center) {
        setCursor(cursorShape(CropModel::handleCursor(*hit)));
    } else if (hit && model_.isDraggingInProgress) {
        setCursor(cursorShape(CropCursor::move));
    } else {
        setCursor(cursorShape(model_.overlayCursor()));
    }
}

void CropView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || model_.isPreview()) {
        return;
    }
    const QPointF point = toModel(event->position());
    lastPointer_ = event->position();
    const auto hit = model_.hitTest(point);
    dragTarget_.reset();
    // A press on an edge or corner handle starts a resize, and one inside the selection a move if
    // moving is on. Any other press goes to the model as the start of a new selection.
    if (hit && (*hit != DragPosition::center || model_.isDraggingInProgress)) {
        dragTarget_ = hit;
        return;
    }
    model_.mouseDown(point);
    refresh(true);
}

void CropView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = toModel(event->position());
    if (!(event->buttons() & Qt::LeftButton)) {
        updateCursor(point);
        return;
    }
    // The step is in widget coordinates, with y growing downwards, while the point passed beside
    // it is in model coordinates. The model has to treat the two differently.
    const QPointF delta = event->position() - lastPointer_;
    // Updated before the early returns below, so that the next step covers one move and not
    // several.
    lastPointer_ = event->position();
    if (model_.isPreview()) {
        return;
    }
    if (dragTarget_) {
        model_.dragHandle(*dragTarget_, point, delta);
    } else if (model_.isSelectionInProcess) {
        model_.mouseDragged(point, delta);
    } else {
        return;
    }
    // A timer left from the previous drag would hide the size label in the middle of this one.
    dimensionLabelTimer_.stop();
    refresh(true);
}

void CropView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPointF point = toModel(event->position());
    // The target is cleared whatever happens next. Resizing by an edge or corner ends through
    // dragEnded; moving the selection and drawing a new one both end through mouseUp.
    const auto target = std::exchange(dragTarget_, std::nullopt);
    const bool startTimer = target && *target != DragPosition::center ? model_.dragEnded() : model_.mouseUp(point);
    if (startTimer) {
        startLabelTimer();
    }
    refresh(true);
    updateCursor(point);
}

void CropView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // The keyboard monitor sees this key too; without one it is handled here.
        if (!keyMonitor_) {
            handleModifierEvent(0, 53);
        }
        // Accepted in both cases, so that the key does not travel on to the parent window.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------

ScreenCropperWindow* ScreenCropperWindow::make(const std::optional<platform::DisplayInfo>& display) {
    // The window has no parent given here, so the caller must delete it.
    return new ScreenCropperWindow(display);
}

ScreenCropperWindow::ScreenCropperWindow(const std::optional<platform::DisplayInfo>& display)
    : OverlayWindow(platform::WindowLevel::screenCropper), display_(display) {
    setObjectName("ScreenCropperWindow");
    // Must come before the view is made, which takes its size and scale from the window as it
    // covers the display.
    coverDisplay(display);
    screenCropperView_ = new CropView(size(), scale(), this);
    screenCropperView_->onActivate = [this] { orderFront(true); };
    // The window's callbacks are read when they fire, so they can be assigned after make has
    // returned.
    screenCropperView_->onClose = [this] {
        if (onClose) {
            onClose();
        }
    };
    screenCropperView_->onStart = [this] {
        if (onStart) {
            RecordingRequest request;
            request.captureRect = screenCropperView_->model().captureRect(scale());
            request.display = display_;
            onStart(request);
        }
    };
    screenCropperView_->onInputChanged = [this] { updateInputRegion(); };
    // Sets frame or dimming for the window's present state; the input region follows because the
    // view's own first refresh came before onInputChanged was connected.
    shapedChanged();
    updateInputRegion();
}

void ScreenCropperWindow::setPreview(bool preview) { screenCropperView_->setPreview(preview); }

// In a shaped window, what lies outside the shape is not shown, so the frame has to be part of it.
// The region is moved from the dimming view's coordinates to the window's.
QRegion ScreenCropperWindow::shapeRegion() {
    auto* dim = screenCropperView_->dimView();
    return OverlayWindow::shapeRegion() + dim->frameRegion().translated(dim->mapTo(this, QPoint(0, 0)));
}

void ScreenCropperWindow::shapedChanged() { screenCropperView_->dimView()->setFramed(isShaped()); }

// Cuts the hole for an area given in pixels. With a scale of 2, an area at 200, 100 of 800 by 600
// becomes 100, 50 of 400 by 300. The model is not changed, so no handles or start panel appear for
// it.
void ScreenCropperWindow::showSelection(const platform::PixelRect& area) {
    const qreal s = scale();
    const QRectF topDown(area.x / s, area.y / s, area.width / s, area.height / s);
    // updateDimPath expects model coordinates and flips them again, so the area is flipped here
    // first and ends up where it began.
    screenCropperView_->updateDimPath(screenCropperView_->toView(topDown)); // the same flip, both ways
}

void ScreenCropperWindow::updateInputRegion() {
    setInputMode(screenCropperView_->inputMode(), screenCropperView_->inputRegion());
}

} // namespace ov
