#pragma once

#include "backend/AWSVideoProcessingStatus.h"
#include "foundation/PreferenceRecords.h"
#include "foundation/controls/DropDownListView.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// The connection-speed rank the options panel shows; `unmeasured`: connected, with no speed
// measured yet, of which the panel says nothing.
enum class InternetSpeed { bad = 0, good = 1, fast = 2, none = 3, unmeasured = 4 };

std::string rawText(InternetSpeed speed);

// The logic of the recording options panel, without any window: what the start button may do,
// the speed line, the screen-mode items, and how a panel reacts to a processing status.
namespace RecordingOptionsModel {

// The start button is enabled exactly when at least one source is on.
bool canStart(bool screen, bool camera, bool microphone);

// A measured speed in Mbit/s: above 10 fast, above 2 good, else bad.
InternetSpeed rankOfMeasuredSpeed(double megabitsPerSecond);

// The speed line: a leading sentence in the secondary text colour, then the rank word (empty for
// no connection) in the rank's colour, which the indicator takes too. Unmeasured: no line (an
// empty sentence), since nothing is known of the speed.
struct SpeedLine {
    QString description;
    QString rank;
    QColor color;
};
SpeedLine speedLine(InternetSpeed speed);

// The three screen modes as drop-down items; `selected` marks the one whose mode it is (the
// first when none is given). The item's payload is its ScreenRecordingMode.
std::vector<DropDownListItem> screenModeItems(bool multipleDisplays,
                                              std::optional<ScreenRecordingMode> selected = std::nullopt);
// The drop-down's secondary button for a mode: none for full screen with one display.
std::optional<QString> secondaryButtonText(ScreenRecordingMode mode, bool multipleDisplays);

// What pressing start does.
enum class StartAction {
    uploadInProgressAlert, // an upload still runs: the alert, nothing else
    nothing,               // no delegate (a panel that is never shown)
    showChooser,           // screen recording with several displays: the chooser picks the display first
    startRecording,        // the recording manager starts from the stored preferences
};
StartAction startAction(bool isUploading, bool hasDelegate, bool screenOn, bool multipleDisplays);

// What a panel does with one processing status.
struct StatusReaction {
    bool showProgress = false;     // the status text and percentage in the progress view
    bool finishProcessing = false; // collapse the progress view and hide the main window
    enum class Open { nothing, preview, webPage } open = Open::nothing;
    bool forwardStatus = false;     // the template flow's observable values
    bool forwardCompletion = false; // ... and its completion value
    bool sendVideoFlowsSuccess = false;
};
// `owns`: this panel owns the recording (only the owner acts); `fromVideoFlow`: the recording
// belongs to a template flow; `hasLocalCopy`: the joined copy exists; `assetID`: the back end's
// id of the video (0 when it has none).
StatusReaction reactionToStatus(const AWSVideoProcessingStatus& status, bool owns, bool fromVideoFlow,
                                bool hasLocalCopy, std::int64_t assetID);

// Whether more than one display is attached now.
bool multipleDisplaysAttached();

// The note the panel shows while no compositing manager runs, until the user has dismissed it
// once (its "Got it" link is "dismiss"): what that changes, and that recording works as usual.
// None while a compositor runs or once dismissed.
std::optional<QString> compositorNotice(bool hasCompositor, bool dismissed);
// The user default that keeps the dismissal.
inline constexpr const char* compositorNoticeDismissedKey = "kCompositorNoticeDismissed";

} // namespace RecordingOptionsModel

// Which panel acts on a recording's notifications. Every panel observes the same app-wide
// notifications, so without an owner a processing success would open the preview (or the web
// page) once per panel. The panel whose start button armed the recording owns it; a recording
// started elsewhere (a hot key, a chooser) belongs to the first panel that is a candidate (the
// shown panel, or the template flow's panel for a template recording). Main thread only.
class RecordingOwnership final {
public:
    static RecordingOwnership& shared();

    // A panel's start button was pressed: it owns the next recording that begins.
    void startPressed(std::uint64_t panel);
    // "Recording did begin" as one panel sees it, for the recording `recording` (each panel of
    // one post passes the same key); answers whether `panel` owns it.
    bool recordingDidBegin(std::uint64_t recording, std::uint64_t panel, bool candidate);
    // Whether `panel` owns the newest recording.
    bool owns(std::uint64_t panel) const;
    // A new id for a panel.
    std::uint64_t makePanelID() { return nextPanel_++; }
    void reset();

private:
    std::optional<std::uint64_t> pendingStarter_;
    std::optional<std::uint64_t> recording_;
    std::optional<std::uint64_t> owner_;
    std::uint64_t nextPanel_ = 1;
};

} // namespace ov
