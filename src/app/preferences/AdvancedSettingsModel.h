#pragma once

#include "foundation/RecordingSettings.h"
#include "foundation/SessionQuality.h"
#include "platform/media/CaptureDevice.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

// What the advanced settings reach outside themselves. `shared()` holds the application's: the
// capture layer's device lists and default devices, the recording manager's devices and the two
// preview sessions; tests hand their own to the model.
struct AdvancedSettingsHooks {
    std::function<std::vector<platform::CaptureDevice>()> cameras;
    std::function<std::vector<platform::CaptureDevice>()> microphones;
    std::function<std::optional<platform::CaptureDevice>(platform::MediaType)> defaultDevice;
    // The devices the next recording uses, and choosing one (for the next recordings and the
    // matching preview) until the application quits.
    std::function<std::optional<platform::CaptureDevice>()> videoDevice;
    std::function<std::optional<platform::CaptureDevice>()> audioDevice;
    std::function<void(const platform::CaptureDevice&)> chooseVideoDevice;
    std::function<void(const platform::CaptureDevice&)> chooseAudioDevice;
    // Analytics; EventTracker::track when unset.
    std::function<void(std::string_view event)> track;

    static AdvancedSettingsHooks& shared();
};

// The advanced recording settings without a window: which controls work for the sources chosen
// in the options panel, what each control shows, and what a click changes. Preference changes
// go into the advanced preferences and are saved at once; device choices go to the recording
// manager and the previews. Everything shown is read when the model is made. Main thread.
class AdvancedSettingsModel {
public:
    // The five drop-down fields, in the order of their lists.
    enum class Field { webcamSource, audioSource, resolution, webcamSize, aspectRatio };
    // The check boxes the user can click.
    enum class Check { showTimer, makeFullScreenRecording, showMarkupTool, webcamInCentre };

    struct Choice {
        std::string id; // the item's index as text
        std::string name;
        bool isSelected = false;
    };

    explicit AdvancedSettingsModel(AdvancedSettingsHooks hooks = AdvancedSettingsHooks::shared());

    // --- Sections (from the recording preferences when the model was made)
    bool isScreenRecordingEnabled() const { return screen_; }
    bool isCamEnabled() const { return camera_; }
    bool isMicEnabled() const { return microphone_; }
    // Whether the field reacts to clicks; the aspect-ratio field with the camera off looks
    // enabled and does nothing.
    bool isFieldActive(Field field) const;
    // Whether the field is drawn disabled.
    bool isFieldDisabled(Field field) const;
    bool isCheckEnabled(Check check) const;
    bool areCornersEnabled() const;
    // The labels drawn at 40 % opacity: the webcam size and position labels for a camera-only
    // recording, the aspect-ratio label for screen and camera.
    bool isWebcamSizeLabelDimmed() const { return camera_ && !screen_; }
    bool isAspectRatioLabelDimmed() const { return camera_ && screen_; }

    // --- What the controls show
    bool isChecked(Check check) const;
    WebcamPosition webcamPosition() const;
    std::string fieldText(Field field) const;
    const std::optional<platform::CaptureDevice>& selectedVideoDevice() const { return selectedVideoDevice_; }
    const std::optional<platform::CaptureDevice>& selectedAudioDevice() const { return selectedAudioDevice_; }

    // --- Clicks
    // The box's new state: its event, then the preference, saved.
    void checkboxClicked(Check check, bool on);
    // A corner: false (nothing sent or changed) when it is the selected one already.
    bool webcamPositionChanged(WebcamPosition position);
    // A click on a field: its list's items when the list opens, none when the click closed the
    // open list of that field or the field is not active. Opening one list closes another.
    std::optional<std::vector<Choice>> fieldClicked(Field field);
    std::optional<Field> openField() const { return openField_; }
    // The open list closed without a choice (a click elsewhere, Escape).
    void listDismissed() { openField_.reset(); }
    // The user chose item `index` of the open list of `field`.
    void didSelect(Field field, std::size_t index);
    // The close icon: its event, then "HomeViewController".
    void close();

private:
    void track(std::string_view event) const;
    void save() const;

    AdvancedSettingsHooks hooks_;
    bool screen_ = true;
    bool camera_ = true;
    bool microphone_ = true;
    std::optional<platform::CaptureDevice> selectedVideoDevice_;
    std::optional<platform::CaptureDevice> selectedAudioDevice_;
    std::optional<Field> openField_;
    // The devices the open source list shows, by item index.
    std::vector<platform::CaptureDevice> listedDevices_;
    std::string webcamSourceText_;
    std::string audioSourceText_;
};

} // namespace ov
