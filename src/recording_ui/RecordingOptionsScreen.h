#pragma once

#include "platform/NotificationCenter.h"
#include "recording_ui/RecordingOptionsView.h"

#include <QWidget>

#include <vector>

namespace ov {

class RecordingIndicationView;

// The recording options as the home screen hosts them (its "Record" segment): the panel, covered
// by the recording indicator from "Recording did begin" to "Recording did end". It is the panel's
// delegate: choosing a window, a display or an area goes through the recording manager, whose
// choosers open as their own windows.
class RecordingOptionsScreen final : public QWidget, public RecordingOptionsViewDelegate {
    Q_OBJECT
public:
    explicit RecordingOptionsScreen(RecordingOptionsServices services = RecordingOptionsServices::standard(),
                                    QWidget* parent = nullptr);
    ~RecordingOptionsScreen() override;

    RecordingOptionsView* recordingOptionsView() const { return panel_; }
    // Made on the first recording.
    RecordingIndicationView* recordingIndicationView() const { return indicator_; }

    void showWindowSelection() override;
    void showDisplaySelection() override;

    // Registers the screen as "RecordingOptionsView", which the home screen shows.
    static void registerScreen();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void recordingDidBegin();
    void recordingDidEnd();

    RecordingOptionsServices services_;
    RecordingOptionsView* panel_ = nullptr;
    RecordingIndicationView* indicator_ = nullptr;
    std::vector<platform::ObserverToken> observers_;
};

} // namespace ov
