#pragma once

#include "capture/RecordingRequest.h"
#include "foundation/NotificationNames.h"
#include "foundation/controls/NSLabel.h"
#include "platform/ui/OverlayWindow.h"
#include "platform/ui/View.h"
#include "platform/x11/GlobalKeyMonitor.h"
#include "recording_ui/CropModel.h"

#include <QPainterPath>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace ov {

class GradientButton;
class MarkupToolShortcutsInfoView;

// Darkens the overlay except inside the selection (the path's two rectangles, filled even-odd).
// Without a compositor nothing can be darkened: a thin dark and light frame around the outside
// of the selection stands for the dimming.
class CropDimView : public QWidget {
    Q_OBJECT
public:
    static constexpr int frameWidth = 2;

    explicit CropDimView(QWidget* parent = nullptr);
    std::optional<QPainterPath> path;
    void setPath(QPainterPath newPath, const QRectF& selection);
    void setFramed(bool framed);
    bool isFramed() const { return framed_; }
    // The frame's pixels (this view's coordinates); empty without a selection.
    QRegion frameRegion() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect selection_;
    bool framed_ = false;
};

// The selection rectangle's eight white handles (and, while the body can be dragged, a
// background that is not quite transparent). It is larger than the rectangle by half a handle
// on each side, as the handles stick out.
class CropSelectionView : public platform::View {
    Q_OBJECT
public:
    explicit CropSelectionView(QWidget* parent = nullptr);
    static constexpr int circleSize = 12;
    QColor circleColor = Qt::white;
    bool isDraggingInProgress = false;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The size of the selection in pixels, in a small white box.
class DimensionLabel : public NSLabel {
    Q_OBJECT
public:
    explicit DimensionLabel(QWidget* parent = nullptr) : NSLabel(parent) {}
    void setupView() override;
    QSize sizeHint() const override;
};

// The panel over the selection: the start button and the line about the command key. Only
// those two take the pointer; the rest of the panel lets it through.
class CropInfoView : public QWidget {
    Q_OBJECT
public:
    // The display text of the start/stop hot key ("Alt+S"); none when the user cleared it.
    static std::function<std::optional<QString>()> startShortcutText;
    // "Start Recording(Alt+S)", or "Start Recording" without a hot key.
    static QString startButtonTitle(const std::optional<QString>& shortcut);

    explicit CropInfoView(QWidget* parent = nullptr);
    ~CropInfoView() override;

    GradientButton* startRecordingButton() const { return startRecordingButton_; }
    MarkupToolShortcutsInfoView* infoLabel() const { return infoLabel_; }
    // The parts that take the pointer, in this panel's coordinates.
    QRegion hitRegion() const;

    // Asked to start: the button, or "Start / Stop Recording" with false in custom-size mode
    // while the panel shows.
    std::function<void()> onStart;
    void startRecordingButtonClicked();
    void startOnRecordingNotification(bool stop);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    GradientButton* startRecordingButton_;
    MarkupToolShortcutsInfoView* infoLabel_;
    platform::ObserverToken observer_ = 0;
};

// The cropper's content: the dimmed screen, the selection with its handles, the start panel,
// the size label and the hint. It reflects a CropModel, converting its y-up points once.
class CropView : public QWidget {
    Q_OBJECT
public:
    CropView(QSize size, qreal scale, QWidget* parent = nullptr);
    ~CropView() override;

    CropModel& model() { return model_; }
    const CropModel& model() const { return model_; }

    CropDimView* dimView() const { return dimView_; }
    CropSelectionView* cropSelectionView() const { return cropSelectionView_; }
    CropInfoView* postSelectionInfoView() const { return postSelectionInfoView_; }
    MarkupToolShortcutsInfoView* preSelectionInfoView() const { return preSelectionInfoView_; }
    DimensionLabel* dimensionLabel() const { return dimensionLabel_; }
    bool isLabelTimerRunning() const { return dimensionLabelTimer_.isActive(); }

    // Cuts the dimming around a rectangle (y-up points of this view).
    void updateDimPath(const QRectF& selection);
    void setPreview(bool preview);
    bool isPreview() const { return model_.isPreview(); }
    bool hasKeyMonitor() const { return keyMonitor_ != nullptr; }

    // A key press or a modifier change, from the keyboard monitor (or the window's own keys).
    void handleModifierEvent(std::uint32_t modifiers, int keyCode);

    // The part of the view that takes the pointer now (the rest passes to the windows below).
    platform::InputMode inputMode() const;
    QRegion inputRegion() const;

    // Set by the window.
    std::function<void()> onActivate;
    std::function<void()> onClose;
    std::function<void()> onStart;
    std::function<void()> onInputChanged;

    // y-up points of the model <-> this view's coordinates.
    QRectF toView(const QRectF& r) const;
    QPointF toModel(const QPointF& p) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh(bool recomputeDimming);
    void startLabelTimer();
    void updateCursor(QPointF point);

    CropModel model_;
    qreal scale_;
    CropDimView* dimView_;
    CropSelectionView* cropSelectionView_;
    CropInfoView* postSelectionInfoView_;
    DimensionLabel* dimensionLabel_;
    MarkupToolShortcutsInfoView* preSelectionInfoView_;
    QTimer dimensionLabelTimer_;
    std::unique_ptr<platform::GlobalKeyMonitor> keyMonitor_;
    std::optional<DragPosition> dragTarget_;
    QPointF lastPointer_;
};

// The custom-area cropper over one display (level 1000): interactive, or, in preview mode,
// only the dimming around the recorded area, letting every click through.
class ScreenCropperWindow : public platform::OverlayWindow {
    Q_OBJECT
public:
    static ScreenCropperWindow* make(const std::optional<platform::DisplayInfo>& display);

    CropView* screenCropperView() const { return screenCropperView_; }
    const std::optional<platform::DisplayInfo>& display() const { return display_; }

    void setPreview(bool preview);
    // Dims the screen around an area given as the recording manager holds it (device pixels of
    // the display, origin at its top-left corner).
    void showSelection(const platform::PixelRect& area);

    // Escape in interactive mode: the owner takes the window away.
    std::function<void()> onClose;
    // The start button: the request with the selection and the display.
    std::function<void(const RecordingRequest&)> onStart;

protected:
    QRegion shapeRegion() override;
    void shapedChanged() override;

private:
    explicit ScreenCropperWindow(const std::optional<platform::DisplayInfo>& display);
    void updateInputRegion();

    std::optional<platform::DisplayInfo> display_;
    CropView* screenCropperView_ = nullptr;
};

} // namespace ov
