/*
 * Makes the decisions of the recording options panel without touching any widget: which texts to
 * show, what a press on start leads to, and how to answer a processing status. The functions keep
 * no state between calls. RecordingOwnership does: one shared object records which panel a
 * recording belongs to. Its order of calls is startPressed(), then recordingDidBegin() from the
 * panels, then owns().
 */
#include "recording_ui/RecordingOptionsModel.h"

#include "Tessakit/Palette.h"
#include "capture/ScreenListUtil.h"

namespace ov {

namespace {
// The desktop's standard red and orange.
const QColor alertRed(255, 59, 48);
const QColor systemOrange(255, 149, 0);
} // namespace

std::string rawText(InternetSpeed speed) {
    switch (speed) {
    case InternetSpeed::bad:
        return "bad";
    case InternetSpeed::good:
        return "good";
    case InternetSpeed::fast:
        return "fast";
    case InternetSpeed::none:
        return "none";
    case InternetSpeed::unmeasured:
        return "unmeasured";
    }
    // Reached only by a value outside the enumeration. Having no `default` lets the compiler warn
    // when a new enumerator is not handled above.
    return "none";
}

namespace RecordingOptionsModel {

bool canStart(bool screen, bool camera, bool microphone) { return screen || camera || microphone; }

// The limits belong to the lower rank: exactly 10 is good and exactly 2 is bad. Zero is bad as
// well; `none` and `unmeasured` do not come from a measurement here.
InternetSpeed rankOfMeasuredSpeed(double megabitsPerSecond) {
    if (megabitsPerSecond > 10) return InternetSpeed::fast;
    if (megabitsPerSecond > 2) return InternetSpeed::good;
    return InternetSpeed::bad;
}

SpeedLine speedLine(InternetSpeed speed) {
    switch (speed) {
    case InternetSpeed::none:
        return {QStringLiteral("You have no internet connection"), {}, alertRed};
    case InternetSpeed::bad:
        return {QStringLiteral("The internet speed is "), QStringLiteral("bad"), alertRed};
    case InternetSpeed::good:
        return {QStringLiteral("The internet speed is "), QStringLiteral("good"), systemOrange};
    case InternetSpeed::fast:
        return {QStringLiteral("The internet speed is "), QStringLiteral("fast"), NSColor::appGreen()};
    case InternetSpeed::unmeasured:
        return {};
    }
    return {};
}

std::optional<QString> secondaryButtonText(ScreenRecordingMode mode, bool multipleDisplays) {
    switch (mode) {
    case ScreenRecordingMode::fullScreen:
        // With a single display there is nothing to choose, so full screen gets no text.
        return multipleDisplays ? std::optional<QString>(QStringLiteral("Select Display")) : std::nullopt;
    case ScreenRecordingMode::window:
        return QStringLiteral("Select app");
    case ScreenRecordingMode::customSize:
        return QStringLiteral("Select area");
    }
    return std::nullopt;
}

std::vector<DropDownListItem> screenModeItems(bool multipleDisplays, std::optional<ScreenRecordingMode> selected) {
    const std::pair<ScreenRecordingMode, QString> modes[] = {{ScreenRecordingMode::fullScreen, "Full screen"},
                                                             {ScreenRecordingMode::window, "Window"},
                                                             {ScreenRecordingMode::customSize, "Custom size"}};
    std::vector<DropDownListItem> items;
    int id = 1;
    for (const auto& [mode, name] : modes) {
        DropDownListItem item;
        item.id = QString::number(id++);
        item.name = name;
        item.additionalInfoButtonText = secondaryButtonText(mode, multipleDisplays);
        // Without a selection full screen is marked, so the list has one selected item in either
        // case.
        item.isSelected = selected ? *selected == mode : mode == ScreenRecordingMode::fullScreen;
        item.associatedObject = mode;
        items.push_back(std::move(item));
    }
    return items;
}

// The order of the tests is the priority. A running upload raises its alert even without a
// delegate, and the chooser appears only when the screen is recorded and there is more than one
// display.
StartAction startAction(bool isUploading, bool hasDelegate, bool screenOn, bool multipleDisplays) {
    if (isUploading) return StartAction::uploadInProgressAlert;
    if (!hasDelegate) return StartAction::nothing;
    if (screenOn && multipleDisplays) return StartAction::showChooser;
    return StartAction::startRecording;
}

StatusReaction reactionToStatus(const AWSVideoProcessingStatus& status, bool owns, bool fromVideoFlow,
                                bool hasLocalCopy, std::int64_t assetID) {
    StatusReaction reaction;
    if (!owns) return reaction;
    const bool success = status.status == AWSVideoConvertionStatus::success;
    // The video flow gets each status forwarded, but the completion and success signals only on
    // success. It returns here, so no progress is shown and nothing is opened for it.
    if (fromVideoFlow) {
        reaction.forwardStatus = true;
        reaction.forwardCompletion = success;
        reaction.sendVideoFlowsSuccess = success;
        return reaction;
    }
    reaction.showProgress = true;
    if (!success) return reaction;
    reaction.finishProcessing = true;
    // A local copy wins over the web page: with a copy and asset 42 the preview opens. With
    // neither a copy nor an asset number, `open` keeps its default although processing is
    // finished.
    if (hasLocalCopy) {
        reaction.open = StatusReaction::Open::preview;
    } else if (assetID != 0) {
        reaction.open = StatusReaction::Open::webPage;
    }
    return reaction;
}

bool multipleDisplaysAttached() { return ScreenListUtil::hasMultipleScreens(); }

std::optional<QString> compositorNotice(bool hasCompositor, bool dismissed) {
    if (hasCompositor || dismissed) {
        return std::nullopt;
    }
    return QStringLiteral(
        "No compositing manager runs on this desktop: the screen is not dimmed around the area "
        "you choose or by the torch, and the overlays have no shadows. Recording works as usual. "
        "<a href=\"dismiss\">Got it</a>");
}

} // namespace RecordingOptionsModel

RecordingOwnership& RecordingOwnership::shared() {
    static RecordingOwnership ownership;
    return ownership;
}

// A second press before a recording begins replaces the first, so the latest panel counts.
void RecordingOwnership::startPressed(std::uint64_t panel) { pendingStarter_ = panel; }

// Several panels can report the same recording; the first report settles the owner. If panel 7
// pressed start and recording 3 begins, 7 becomes the owner whoever reports it, and panel 9 gets
// false. Without a press the first panel reporting as a candidate takes it, and later candidates
// do not displace it.
bool RecordingOwnership::recordingDidBegin(std::uint64_t recording, std::uint64_t panel, bool candidate) {
    if (recording_ != recording) {
        recording_ = recording;
        owner_ = pendingStarter_;
        // The press is used up, so a later recording begun without one does not fall to the same
        // panel.
        pendingStarter_.reset();
    }
    if (!owner_ && candidate) owner_ = panel;
    return owner_ == panel;
}

// An empty optional does not equal any number, so the answer is false while there is no owner.
bool RecordingOwnership::owns(std::uint64_t panel) const { return owner_ == panel; }

void RecordingOwnership::reset() {
    pendingStarter_.reset();
    // Forgetting the number too makes the next report count as a new recording, even if it carries
    // the same one.
    recording_.reset();
    owner_.reset();
}

} // namespace ov
