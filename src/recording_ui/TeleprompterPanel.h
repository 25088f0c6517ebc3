#pragma once

#include "foundation/controls/BaseView.h"
#include "foundation/controls/NSLabel.h"
#include "foundation/controls/SwitchView.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/PushButton.h"
#include "recording_ui/TeleprompterModel.h"

#include <QPointer>
#include <QSlider>
#include <QTextDocument>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ov {

// Who hears which script the user chose: the text of its content (a single space for a script
// without content), or an empty text when the list was closed without a choice.
class TpViewDelegate {
public:
    virtual ~TpViewDelegate() = default;
    virtual void didSelectScript(const std::string& content) = 0;
};

// The list of the user's scripts that the teleprompter shows to choose from. The media pickers'
// layer provides it (`TeleprompterPanel::makeScriptList`); it hides itself after a choice or a
// cancel and tells its delegate.
class TpScriptList : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Held until cleared; with none the list hands nothing back.
    TpViewDelegate* delegate = nullptr;
};

// A slider whose bar is drawn flat: a white track 4 high with the part up to the knob in orange.
class TeleprompterSlider : public QSlider {
    Q_OBJECT
public:
    explicit TeleprompterSlider(QWidget* parent = nullptr);
    // The share of the range up to the value (0-1).
    double fraction() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The script as it scrolls: white, bold, centred lines drawn from the model's offset down.
class TeleprompterTextView : public QWidget {
    Q_OBJECT
public:
    explicit TeleprompterTextView(const TeleprompterModel& model, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    void setText(const QString& text);
    void setFontSize(int size);
    void setLineSpacing(int spacing);
    // The laid-out height of the whole text.
    double textHeight();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    const TeleprompterModel& model_;
    QString text_;
    int fontSize_ = TeleprompterModel::defaultFontSize;
    int lineSpacing_ = TeleprompterModel::defaultLineSpace;
    QTextDocument document_;
};

// The teleprompter of the camera window: a toggle row ("Teleprompter" and its switch) above the
// record button, and the panel along the window's top with the control bar (speed, font size,
// line space, pause on silence, reference noise, "Change script") over the scrolling script or
// the script list. While recording, a chosen script starts scrolling 4 seconds after the record
// button, unless the panel closes or the recording ends first.
class TeleprompterPanel : public BaseView, public TpViewDelegate {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds recordingStartDelay{4000};
    static constexpr int panelHeight = 400;
    static constexpr int barHeight = 60;
    static constexpr int textWidth = 500;

    // The script list of the media pickers, set at start-up (none: "Change script" shows nothing).
    static std::function<TpScriptList*(QWidget* parent)> makeScriptList;

    // `parent` is the camera view; the toggle row is made beside the panel in it.
    explicit TeleprompterPanel(QWidget* parent, std::unique_ptr<TeleprompterClock> clock = nullptr);
    ~TeleprompterPanel() override;
    void setupView() override;

    // Places the panel along the top of `view` and the toggle row above the record button's ring.
    void layoutIn(const QRect& view, const QRect& ring);

    // --- Actions
    void tpEnabled();
    void inputChanged();
    void changeScriptButtonClicked();
    void didSelectScript(const std::string& content) override;
    void startScrolling();
    void timerAction();
    // The record button was pressed: true when the recording goes with the teleprompter (its
    // script starts scrolling 4 s later), false when the teleprompter is switched off for it.
    bool startRecording();
    // The camera window closes: no timer or delayed start outlives it, the microphone preview stops.
    void close();

    bool isTeleprompterOn() const { return tpEnable_->isSelected(); }
    TeleprompterModel& model() { return model_; }
    TeleprompterClock& clock() { return *clock_; }

    // Whether a recording is in progress (recording or paused); the recording manager's answer
    // unless a test gives another.
    std::function<bool()> isRecordingInProgress;
    // Whether the recording the record button armed is still there (counting down, starting,
    // recording or paused): the manager's phase is not idle.
    std::function<bool()> hasRecording;
    // The microphone preview that measures the live level before recording.
    std::function<void()> startMicrophonePreview;
    std::function<void()> stopMicrophonePreview;

    // Parts (for the window and tests).
    SwitchView* tpEnable() const { return tpEnable_; }
    BaseView* tpEnableStack() const { return tpEnableStack_; }
    BaseView* stackViewTp() const { return stackViewTp_; }
    TeleprompterSlider* speedSlider() const { return speedSlider_; }
    TeleprompterSlider* fontSizeSlider() const { return fontSizeSlider_; }
    TeleprompterSlider* lineSpaceSlider() const { return lineSpaceSlider_; }
    TeleprompterSlider* referenceSlider() const { return referenceSlider_; }
    SwitchView* stopOnSilence() const { return stopOnSilence_; }
    platform::PushButton* changeScriptButton() const { return changeScriptButton_; }
    TeleprompterTextView* textView() const { return textView_; }
    TpScriptList* controller() const { return controller_; }
    const std::optional<std::string>& selectedRow() const { return selectedRow_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildTeleprompterPanel();
    void setSwitch(SwitchView* view, bool on);
    void placeInner();
    void stopScrolling();

    TeleprompterModel model_;
    std::unique_ptr<TeleprompterClock> clock_;
    BaseView* tpEnableStack_ = nullptr;
    NSLabel* enableTpLabel_ = nullptr;
    SwitchView* tpEnable_ = nullptr;
    BaseView* stackViewTp_ = nullptr;
    TeleprompterSlider* speedSlider_ = nullptr;
    TeleprompterSlider* fontSizeSlider_ = nullptr;
    TeleprompterSlider* lineSpaceSlider_ = nullptr;
    TeleprompterSlider* referenceSlider_ = nullptr;
    SwitchView* stopOnSilence_ = nullptr;
    platform::PushButton* changeScriptButton_ = nullptr;
    QWidget* scrollview_ = nullptr;
    TeleprompterTextView* textView_ = nullptr;
    TpScriptList* controller_ = nullptr;
    std::optional<std::string> selectedRow_;
    platform::ObserverToken phaseObserver_ = 0;
};

} // namespace ov
