/*
 * Decides which advanced recording controls work, what they show and what a click changes. The
 * recorded sources are copied when the model is made, while the advanced preferences are read and
 * written directly in the shared PreferenceManager and saved after each change. Drop-down lists
 * take two calls: fieldClicked() opens a list and returns its items, then didSelect() applies an
 * index into that same list. openField_ links the two, so a selection for a list that is not open
 * does nothing. Devices go through the hooks, not the preferences.
 */
#include "app/preferences/AdvancedSettingsModel.h"

#include "foundation/EventNames.h"
#include "foundation/EventTracker.h"
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"

namespace ov {

namespace {

using Field = AdvancedSettingsModel::Field;
using Check = AdvancedSettingsModel::Check;

// The order is the item order of the size list: fieldClicked() builds the items from this array
// and didSelect() indexes it, so index 1 is medium in both.
constexpr WebcamSize webcamSizes[] = {WebcamSize::small, WebcamSize::medium, WebcamSize::large};

// Refers to the shared preferences, not a copy: a write is visible to other readers at once, and
// save() hands it on for storing.
AdvancedPreferences& advanced() { return PreferenceManager::shared().advancedPreferences; }

// Returns a reference so that isChecked() can read and checkboxClicked() can write through the
// same mapping. The last case leaves the switch and uses the final return, which gives the
// function a result on every path.
bool& checkField(Check check) {
    switch (check) {
    case Check::showTimer:
        return advanced().showTimer;
    case Check::makeFullScreenRecording:
        return advanced().makeFullScreenDefaultRecording;
    case Check::showMarkupTool:
        return advanced().showMarkupTools;
    case Check::webcamInCentre:
        break;
    }
    return advanced().isWebcamInCentre;
}

// The device itself when it is set and still connected, else the system's default.
std::optional<platform::CaptureDevice> connectedOrDefault(const std::optional<platform::CaptureDevice>& device,
                                                          const AdvancedSettingsHooks& hooks,
                                                          platform::MediaType type) {
    // A device that has been unplugged counts as not set. Without a defaultDevice hook the result
    // is empty, which the constructor shows as an empty name.
    if (device && device->isConnected()) return device;
    return hooks.defaultDevice ? hooks.defaultDevice(type) : std::nullopt;
}

// Turns a fixed list into items whose id is the index as text, marking the stored value. With
// medium stored, the webcam sizes get the ids "0", "1" and "2", and "1" is selected.
template <typename T, std::size_t N>
std::vector<AdvancedSettingsModel::Choice> choices(const T (&values)[N], T stored) {
    std::vector<AdvancedSettingsModel::Choice> items;
    for (std::size_t i = 0; i < N; ++i) {
        items.push_back({std::to_string(i), displayText(values[i]), values[i] == stored});
    }
    return items;
}

// The same for the std::array lists of qualities and aspect ratios, which the built-in array
// overload does not match.
template <typename T, std::size_t N>
std::vector<AdvancedSettingsModel::Choice> choices(const std::array<T, N>& values, T stored) {
    std::vector<AdvancedSettingsModel::Choice> items;
    for (std::size_t i = 0; i < N; ++i) {
        items.push_back({std::to_string(i), displayText(values[i]), values[i] == stored});
    }
    return items;
}

} // namespace

// One instance, made on first use and returned by reference so it can be filled in. A model takes
// a copy when it is made, so hooks set later reach only models made after that.
AdvancedSettingsHooks& AdvancedSettingsHooks::shared() {
    static AdvancedSettingsHooks hooks;
    return hooks;
}

AdvancedSettingsModel::AdvancedSettingsModel(AdvancedSettingsHooks hooks) : hooks_(std::move(hooks)) {
    // Reads hooks_ and not the parameter, which has already been moved from.
    selectedAudioDevice_ = connectedOrDefault(hooks_.audioDevice ? hooks_.audioDevice() : std::nullopt, hooks_,
                                              platform::MediaType::audio);
    selectedVideoDevice_ = connectedOrDefault(hooks_.videoDevice ? hooks_.videoDevice() : std::nullopt, hooks_,
                                              platform::MediaType::video);
    const auto& recording = PreferenceManager::shared().recordingPreferences;
    // Copies, so switching a source on or off later does not change which controls this model
    // enables.
    screen_ = recording.isScreenRecordingEnabled;
    camera_ = recording.isCamEnabled;
    microphone_ = recording.micEnabled;
    // The webcam preview box is never offered: each showing turns it off.
    advanced().showWebcamPreview = false;
    save();
    webcamSourceText_ = selectedVideoDevice_ ? selectedVideoDevice_->localizedName : std::string();
    audioSourceText_ = selectedAudioDevice_ ? selectedAudioDevice_->localizedName : std::string();
}

void AdvancedSettingsModel::track(std::string_view event) const {
    if (hooks_.track) {
        hooks_.track(event);
    } else {
        EventTracker::track(event);
    }
}

void AdvancedSettingsModel::save() const { PreferenceManager::shared().saveAdvancedPreferences(advanced()); }

// Webcam size and aspect ratio are never active together: the size needs camera and screen, the
// ratio needs the camera without the screen. With the camera alone, for example, the ratio reacts
// and the size does not.
bool AdvancedSettingsModel::isFieldActive(Field field) const {
    switch (field) {
    case Field::resolution:
        return screen_;
    case Field::webcamSource:
        return camera_;
    case Field::webcamSize:
        return camera_ && screen_;
    case Field::aspectRatio:
        return camera_ && !screen_;
    case Field::audioSource:
        return microphone_;
    }
    return false;
}

bool AdvancedSettingsModel::isFieldDisabled(Field field) const {
    // With the camera off the aspect-ratio field is left as it is: enabled, without an action.
    if (field == Field::aspectRatio) return camera_ && screen_;
    return !isFieldActive(field);
}

// Centring the webcam needs both sources, as the corners do; the other boxes depend on the screen
// alone.
bool AdvancedSettingsModel::isCheckEnabled(Check check) const {
    if (check == Check::webcamInCentre) return camera_ && screen_;
    return screen_;
}

bool AdvancedSettingsModel::areCornersEnabled() const { return camera_ && screen_; }

bool AdvancedSettingsModel::isChecked(Check check) const { return checkField(check); }

WebcamPosition AdvancedSettingsModel::webcamPosition() const { return advanced().webcamPosition; }

// The device names are the texts kept by this model, while the other three fields read the stored
// preference on each call and so show a change immediately.
std::string AdvancedSettingsModel::fieldText(Field field) const {
    switch (field) {
    case Field::webcamSource:
        return webcamSourceText_;
    case Field::audioSource:
        return audioSourceText_;
    case Field::resolution:
        return displayText(advanced().resolution);
    case Field::webcamSize:
        return displayText(advanced().webcamSize);
    case Field::aspectRatio:
        return displayText(advanced().aspectRatio);
    }
    return {};
}

void AdvancedSettingsModel::checkboxClicked(Check check, bool on) {
    // A click on a disabled box sends no event and leaves the preference alone.
    if (!isCheckEnabled(check)) return;
    switch (check) {
    case Check::showTimer:
        track(on ? Events::showTimerEnabled : Events::showTimerDisabled);
        break;
    case Check::makeFullScreenRecording:
        track(on ? Events::fullScreenRecordingEnabled : Events::fullScreenRecordingDisabled);
        break;
    case Check::showMarkupTool:
        track(on ? Events::showMarkupToolEnabled : Events::showMarkupToolDisabled);
        break;
    case Check::webcamInCentre:
        track(on ? Events::webcamInCentreEnabled : Events::webcamInCentreDisabled);
        break;
    }
    checkField(check) = on;
    save();
}

bool AdvancedSettingsModel::webcamPositionChanged(WebcamPosition position) {
    // Also false while the corners are disabled, that is, unless both camera and screen are
    // recorded.
    if (!areCornersEnabled() || position == advanced().webcamPosition) return false;
    track(Events::webcamPositionChanged);
    advanced().webcamPosition = position;
    save();
    return true;
}

std::optional<std::vector<AdvancedSettingsModel::Choice>> AdvancedSettingsModel::fieldClicked(Field field) {
    if (!isFieldActive(field)) return std::nullopt;
    const bool enumField = field == Field::resolution || field == Field::webcamSize || field == Field::aspectRatio;
    if (enumField) {
        // Sent before the check for an open list, so the click that closes one of these three
        // lists is tracked too. The device fields send their event further down, only when the
        // list opens.
        track(field == Field::resolution   ? Events::resolutionClicked
              : field == Field::webcamSize ? Events::webcamSizeClicked
                                           : Events::aspectRatioClicked);
    }
    if (openField_ == field) {
        openField_.reset();
        return std::nullopt;
    }
    openField_ = field;
    // Drops the devices of an earlier list, so an index can never refer to a list that is no
    // longer shown.
    listedDevices_.clear();
    std::vector<Choice> items;
    switch (field) {
    case Field::webcamSource:
    case Field::audioSource: {
        const bool camera = field == Field::webcamSource;
        track(camera ? Events::webcamSourceClicked : Events::audioSourceClicked);
        const auto& list = camera ? hooks_.cameras : hooks_.microphones;
        // Keeps the devices as they were when the list opened, so the index passed to didSelect()
        // still means the item the user saw if a device comes or goes meanwhile. Without a hook
        // the list opens with no items, which differs from the empty optional returned when
        // nothing opens.
        listedDevices_ = list ? list() : std::vector<platform::CaptureDevice>{};
        for (std::size_t i = 0; i < listedDevices_.size(); ++i) {
            items.push_back({std::to_string(i), listedDevices_[i].localizedName, false});
        }
        break;
    }
    case Field::resolution:
        items = choices(allSessionQualities, advanced().resolution);
        break;
    case Field::webcamSize:
        items = choices(webcamSizes, advanced().webcamSize);
        break;
    case Field::aspectRatio:
        items = choices(allAspectRatios, advanced().aspectRatio);
        break;
    }
    return items;
}

void AdvancedSettingsModel::didSelect(Field field, std::size_t index) {
    if (openField_ != field) return;
    // Reset before the index is checked, so an index out of range still closes the list but
    // changes nothing else.
    openField_.reset();
    switch (field) {
    case Field::webcamSource:
    case Field::audioSource: {
        if (index >= listedDevices_.size()) return;
        // A copy, so the value passed to the hook does not depend on listedDevices_ staying
        // unchanged.
        const platform::CaptureDevice device = listedDevices_[index];
        if (field == Field::webcamSource) {
            track(Events::webcamSourceChanged);
            webcamSourceText_ = device.localizedName;
            selectedVideoDevice_ = device;
            if (hooks_.chooseVideoDevice) hooks_.chooseVideoDevice(device);
        } else {
            track(Events::audioSourceChanged);
            audioSourceText_ = device.localizedName;
            selectedAudioDevice_ = device;
            if (hooks_.chooseAudioDevice) hooks_.chooseAudioDevice(device);
        }
        // Leaves before save(), since a device choice changes no advanced preference.
        return;
    }
    case Field::resolution:
        if (index >= allSessionQualities.size()) return;
        track(Events::resolutionChanged);
        advanced().resolution = allSessionQualities[index];
        break;
    case Field::webcamSize:
        if (index >= std::size(webcamSizes)) return;
        track(Events::webcamSizeChanged);
        advanced().webcamSize = webcamSizes[index];
        break;
    case Field::aspectRatio:
        if (index >= allAspectRatios.size()) return;
        track(Events::aspectRatioChanged);
        advanced().aspectRatio = allAspectRatios[index];
        break;
    }
    // Reached only by the three preference fields, after a valid index.
    save();
}

void AdvancedSettingsModel::close() {
    track(Events::advancedSettingsCloseIconClicked);
    post(NotificationName::homeViewController);
}

} // namespace ov
