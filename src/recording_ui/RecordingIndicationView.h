#pragma once

#include "foundation/controls/BaseView.h"
#include "foundation/controls/Button.h"
#include "foundation/controls/ImageButton.h"
#include "platform/NotificationCenter.h"

#include <QLabel>

#include <functional>
#include <string>
#include <vector>

namespace ov {

class TimerView;

// The main window's control of a running recording: a blinking red dot with "Recording" or
// "Paused", one row per recorded source, the elapsed time, and Pause/Resume, Finish and Cancel.
// The buttons post the app-wide notifications the recording manager acts on.
class RecordingIndicationView final : public platform::View {
    Q_OBJECT
public:
    // One row: its title, icon and icon box.
    struct Row {
        QString title;
        std::string icon;
        int box = 0;
        bool operator==(const Row&) const = default;
    };
    // The rows of the recorded sources, in the order screen, camera, microphone.
    static std::vector<Row> rowsFor(bool screen, bool camera, bool microphone);
    // The image-to-title spacing of the row at `index`.
    static int rowSpacing(std::size_t index);
    static constexpr int rowHeight = 43;
    // An icon of `size` fitted into a square box of side `side`, keeping its aspect ratio.
    static QSizeF fitted(QSizeF size, double side);

    explicit RecordingIndicationView(QWidget* parent = nullptr);
    ~RecordingIndicationView() override;
    void setupView() override;

    // Whether the recording is paused now; by default the recording manager's recorder.
    std::function<bool()> isPaused;

    // Rebuilds the rows from the stored preferences and restarts the blink.
    void configure();

    BaseView* recordingIndicator() const { return indicator_; }
    QLabel* titleLabel() const { return titleLabel_; }
    const std::vector<ImageButton*>& rows() const { return rows_; }
    int stackHeight() const { return static_cast<int>(rows_.size()) * rowHeight; }
    Button* pauseButton() const { return pauseButton_; }
    Button* finishRecordingButton() const { return finishButton_; }
    ImageButton* cancelRecordingButton() const { return cancelButton_; }
    TimerView* timerView() const { return timer_; }
    bool isBlinking() const;

    Q_INVOKABLE void finishRecordingButtonClicked();
    Q_INVOKABLE void cancelButtonClicked();
    Q_INVOKABLE void pauseButtonClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void pauseChanged();
    void layoutParts();

    BaseView* indicator_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QWidget* stack_ = nullptr;
    std::vector<ImageButton*> rows_;
    Button* pauseButton_ = nullptr;
    Button* finishButton_ = nullptr;
    ImageButton* cancelButton_ = nullptr;
    TimerView* timer_ = nullptr;
    std::vector<platform::ObserverToken> observers_;
};

} // namespace ov
