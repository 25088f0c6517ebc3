/*
 * Tests the advanced settings pane both through its model alone and through the widget with
 * simulated mouse clicks. A Devices object supplies the hooks for device lists, recording manager
 * and event tracking, and the hooks write what they are asked into one ordered log that tests
 * clear and then compare whole. Preferences sit in process-wide singletons: the fixture resets
 * them before a test, and storedAdvanced() imitates a restart to show what reached the store. The
 * source switches are set before a pane is built, because they decide which fields respond.
 */
#include "app/preferences/AdvancedSettingsView.h"
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "foundation/controls/Checkbox.h"
#include "foundation/controls/DropDownListView.h"
#include "foundation/controls/DropDownView.h"
#include "foundation/controls/ImageButton.h"
#include "foundation/controls/WebcamSelectionView.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

namespace ov {
namespace {

using Field = AdvancedSettingsModel::Field;
using Check = AdvancedSettingsModel::Check;
using platform::CaptureDevice;

// Builds a device from type, id and name; the backend is the same for all of them, so tests tell
// devices apart by uniqueID or localizedName.
CaptureDevice device(platform::MediaType type, const std::string& id, const std::string& name) {
    CaptureDevice d;
    d.mediaType = type;
    d.backend = "lavfi";
    d.uniqueID = id;
    d.localizedName = name;
    return d;
}

// The devices and the recording manager as the pane sees them.
struct Devices {
    // Order matters: the first entry is also what the defaultDevice hook returns, and list items
    // are addressed by index, so index 1 is cam2.
    std::vector<CaptureDevice> cameras = {device(platform::MediaType::video, "cam1", "Desk Camera"),
                                          device(platform::MediaType::video, "cam2", "USB Camera")};
    std::vector<CaptureDevice> microphones = {device(platform::MediaType::audio, "mic1", "Headset")};
    // Empty until a test presets it or chooseVideoDevice fills it; the videoDevice hook reports it
    // back to the pane.
    std::optional<CaptureDevice> managerCamera;
    // One log for events and device calls together, so a comparison also fixes the order between
    // the two kinds.
    std::vector<std::string> calls;

    // The lambdas hold a pointer to this object, so it must outlive any model or view made with
    // them. Tests declare it first, which destroys it last.
    AdvancedSettingsHooks hooks() {
        AdvancedSettingsHooks h;
        // Returns a copy of the vector as it is at the moment of the call, so a test may empty it
        // between two clicks and the next opening sees the change.
        h.cameras = [this] {
            calls.push_back("list cameras");
            return cameras;
        };
        h.microphones = [this] {
            calls.push_back("list microphones");
            return microphones;
        };
        // Looking up the default is not logged, so the log shows list requests only where a list
        // was really asked for. An emptied vector gives no default instead of an out-of-range
        // read.
        h.defaultDevice = [this](platform::MediaType type) -> std::optional<CaptureDevice> {
            if (type == platform::MediaType::video) return cameras.empty() ? std::nullopt : std::optional(cameras[0]);
            return microphones.empty() ? std::nullopt : std::optional(microphones[0]);
        };
        h.videoDevice = [this] { return managerCamera; };
        // The manager reports no microphone at any time, so the "Headset" expected in the audio
        // field cannot come from this hook.
        h.audioDevice = [] { return std::optional<CaptureDevice>(); };
        // Logs the choice and remembers it, unlike the microphone hook below, which only logs.
        h.chooseVideoDevice = [this](const CaptureDevice& d) {
            calls.push_back("camera " + d.uniqueID);
            managerCamera = d;
        };
        h.chooseAudioDevice = [this](const CaptureDevice& d) { calls.push_back("microphone " + d.uniqueID); };
        // Event names go in bare, while device calls carry a word in front, as in "camera cam2".
        h.track = [this](std::string_view event) { calls.push_back(std::string(event)); };
        return h;
    }
};

class AdvancedSettingsTest : public ::testing::Test {
protected:
    // The folders are redirected first, so that the fresh defaults store does not open the user's
    // own files; the reload then replaces preferences an earlier test left in the singleton.
    void SetUp() override {
        test::isolateUserFolders();
        platform::UserDefaults::resetStandard();
        PreferenceManager::shared().reload();
    }
    // Changes the switches in memory only and saves nothing, which is why storedAdvanced() has to
    // carry them over its reload.
    static void sources(bool screen, bool camera, bool microphone) {
        auto& r = PreferenceManager::shared().recordingPreferences;
        r.isScreenRecordingEnabled = screen;
        r.isCamEnabled = camera;
        r.micEnabled = microphone;
    }
    // What a restart reads back.
    static AdvancedPreferences storedAdvanced() {
        auto& preferences = PreferenceManager::shared();
        // A copy, not a reference: the reload below would otherwise overwrite the switches that
        // sources() set without saving.
        const auto recording = preferences.recordingPreferences;
        // The order imitates a shutdown and a start: queued saves finish, the defaults are written
        // out, the store in memory is dropped, and the preferences are read anew. Without the wait
        // a late save could be missed.
        preferences.waitForPendingSaves();
        platform::UserDefaults::standard().synchronize();
        platform::UserDefaults::resetStandard();
        preferences.reload();
        preferences.recordingPreferences = recording;
        // The singleton keeps the reloaded values, so a model built after this call starts from
        // what was stored.
        return preferences.advancedPreferences;
    }
};

void saveScreenshot(QWidget& widget, const std::string& name) {
    // An empty directory means no pictures are wanted, and the test goes on without them.
    const auto dir = test::screenshotDir();
    if (dir.empty()) return;
    widget.grab().save(QString::fromStdString((dir / ("advanced-settings-" + name + ".png")).string()));
}

// Builds a new view for each row of the table and compares enabled state, dimming and visibility
// with it.
TEST_F(AdvancedSettingsTest, WhatWorksForEachChoiceOfSources) {
    struct Case {
        bool screen, camera, microphone;
        // The rows are filled by position, so a new column needs a value in every row. The aspect
        // ratio has two columns because active and enabled differ: in the all-off row the model
        // calls the field inactive, yet its drop-down stays enabled.
        bool resolution, screenChecks, webcamSource, webcamSize, corners, centre, aspectActive, aspectDisabled, audio;
        // Dimming does not simply follow the enabled state. With only the screen and microphone
        // on, the webcam size drop-down is disabled but its label keeps full strength.
        bool sizeLabelsDimmed, aspectLabelDimmed;
        // A null pointer means no picture is taken for the row.
        const char* picture;
    };
    // Take the second row, camera and microphone without screen: resolution, size, corners and
    // centre are off, the camera source stays usable, the aspect ratio becomes active, and the
    // size and position labels are dimmed. The aspect ratio drop-down is disabled only in the two
    // rows with both screen and camera.
    const std::vector<Case> cases = {
        {true, true, true, true, true, true, true, true, true, false, true, true, false, true, "all-on"},
        {false, true, true, false, false, true, false, false, false, true, false, true, true, false, "camera-only"},
        {true, false, true, true, true, false, false, false, false, false, false, true, false, false, "camera-off"},
        {true, true, false, true, true, true, true, true, true, false, true, false, false, true, nullptr},
        {false, false, false, false, false, false, false, false, false, false, false, false, false, false, "all-off"},
    };
    for (const auto& c : cases) {
        // Set before the view is made, since a view is built per case and not updated afterwards.
        sources(c.screen, c.camera, c.microphone);
        Devices devices;
        AdvancedSettingsView view(nullptr, devices.hooks());
        // Needed for the isVisible() checks below: a Qt child widget counts as visible only when
        // its ancestors are shown.
        view.show();
        const auto& m = view.model();
        // Names the sources that are on, so a failure tells which row it belongs to.
        const std::string what =
            std::string(c.screen ? "screen " : "") + (c.camera ? "camera " : "") + (c.microphone ? "microphone" : "");
        EXPECT_EQ(m.isFieldActive(Field::resolution), c.resolution) << what;
        EXPECT_EQ(view.dropDown(Field::resolution)->isEnabled(), c.resolution) << what;
        // These three follow the screen switch alone; the centre checkbox is checked apart because
        // it needs the camera as well.
        for (auto check : {Check::showTimer, Check::makeFullScreenRecording, Check::showMarkupTool}) {
            EXPECT_EQ(view.checkbox(check)->isEnabled(), c.screenChecks) << what;
        }
        EXPECT_EQ(view.dropDown(Field::webcamSource)->isEnabled(), c.webcamSource) << what;
        EXPECT_EQ(view.dropDown(Field::webcamSize)->isEnabled(), c.webcamSize) << what;
        for (auto position : allWebcamPositions) {
            EXPECT_EQ(view.cornerView(position)->isEnabled(), c.corners) << what;
        }
        EXPECT_EQ(view.checkbox(Check::webcamInCentre)->isEnabled(), c.centre) << what;
        EXPECT_EQ(m.isFieldActive(Field::aspectRatio), c.aspectActive) << what;
        EXPECT_EQ(view.dropDown(Field::aspectRatio)->isEnabled(), !c.aspectDisabled) << what;
        EXPECT_EQ(view.dropDown(Field::audioSource)->isEnabled(), c.audio) << what;
        // Dimming is read from the opacity of the text colour: below one half counts as dimmed.
        EXPECT_EQ(view.webcamSizeLabel()->palette().color(QPalette::WindowText).alphaF() < 0.5, c.sizeLabelsDimmed)
            << what;
        EXPECT_EQ(view.webcamPositionLabel()->palette().color(QPalette::WindowText).alphaF() < 0.5, c.sizeLabelsDimmed)
            << what;
        EXPECT_EQ(view.aspectRatioLabel()->palette().color(QPalette::WindowText).alphaF() < 0.5, c.aspectLabelDimmed)
            << what;
        // The three covers mirror their source switches: one is visible exactly when its source is
        // off.
        EXPECT_EQ(view.screenRecordingDisabledView()->isVisible(), !c.screen) << what;
        EXPECT_EQ(view.webcamDisabledView()->isVisible(), !c.camera) << what;
        EXPECT_EQ(view.audioDisabledView()->isVisible(), !c.microphone) << what;
        // Hidden for every combination in the table, even with the camera on.
        EXPECT_FALSE(view.showWebcamPreviewCheckbox()->isVisible()) << what;
        // A click on an inactive field opens nothing and sends nothing.
        devices.calls.clear();
        // Walks the five fields by number, so the enumerators must run from 0 to 4 without gaps,
        // and the bound must grow with the enumeration.
        for (std::size_t f = 0; f < 5; ++f) {
            const auto field = static_cast<Field>(f);
            if (!m.isFieldActive(field)) {
                EXPECT_FALSE(view.model().fieldClicked(field)) << what;
            }
        }
        EXPECT_TRUE(devices.calls.empty()) << what;
        if (c.picture) saveScreenshot(view, c.picture);
    }
}

TEST_F(AdvancedSettingsTest, OpeningThePaneTurnsTheWebcamPreviewOff) {
    PreferenceManager::shared().advancedPreferences.showWebcamPreview = true;
    PreferenceManager::shared().saveAdvancedPreferences(PreferenceManager::shared().advancedPreferences);
    // Shows that the flag had reached the store, so the false values below can only come from
    // making the model.
    ASSERT_TRUE(storedAdvanced().showWebcamPreview);
    Devices devices;
    // Construction alone clears the flag, in memory and in the store; no view and no click is
    // involved.
    AdvancedSettingsModel model(devices.hooks());
    EXPECT_FALSE(PreferenceManager::shared().advancedPreferences.showWebcamPreview);
    EXPECT_FALSE(storedAdvanced().showWebcamPreview);
}

TEST_F(AdvancedSettingsTest, FieldClicksOpenCloseAndSendTheirEvents) {
    Devices devices;
    AdvancedSettingsModel model(devices.hooks());
    // The enumerated fields send their event on every click, the closing one too.
    ASSERT_TRUE(model.fieldClicked(Field::resolution));
    // Closing is reported as an empty optional, the same answer an inactive field gives.
    EXPECT_FALSE(model.fieldClicked(Field::resolution)) << "a click on the open field closes its list";
    EXPECT_EQ(devices.calls, (std::vector<std::string>{"macOS_Resolution_Clicked", "macOS_Resolution_Clicked"}));
    // The source fields only when their list opens, asking for the devices afresh each time.
    devices.calls.clear();
    auto cameras = model.fieldClicked(Field::webcamSource);
    ASSERT_TRUE(cameras);
    EXPECT_FALSE(model.fieldClicked(Field::webcamSource));
    ASSERT_TRUE(model.fieldClicked(Field::webcamSource));
    // Three clicks leave two pairs: the middle one closes the list and is not logged. The event
    // goes out before the devices are asked for.
    EXPECT_EQ(devices.calls, (std::vector<std::string>{"macOS_WebcamSource_Clicked", "list cameras",
                                                       "macOS_WebcamSource_Clicked", "list cameras"}));
    ASSERT_EQ(cameras->size(), 2u);
    // The item id is the index in the list written as text, not the device's uniqueID, which would
    // be "cam2".
    EXPECT_EQ((*cameras)[1].id, "1");
    EXPECT_EQ((*cameras)[1].name, "USB Camera");
    EXPECT_FALSE((*cameras)[0].isSelected) << "device items are never marked";
    // Opening another field's list closes this one.
    ASSERT_TRUE(model.fieldClicked(Field::webcamSize));
    // The model holds at most one open field, so opening the size list replaces the source list
    // without a closing click.
    EXPECT_EQ(model.openField(), Field::webcamSize);
    // Closes the list without a choice, as when the user clicks elsewhere.
    model.listDismissed();
    EXPECT_EQ(model.openField(), std::nullopt);
    // No camera: the list opens empty.
    devices.cameras.clear();
    auto none = model.fieldClicked(Field::webcamSource);
    // The optional holds a value although the list is empty: an open list without rows is
    // different from no list.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(AdvancedSettingsTest, ChoicesAreStoredAndMarked) {
    // Set in memory only; the model works from the shared preferences, so a save is not needed for
    // the mark to appear.
    PreferenceManager::shared().advancedPreferences.resolution = SessionQuality::vga480;
    Devices devices;
    AdvancedSettingsModel model(devices.hooks());
    const auto items = model.fieldClicked(Field::resolution);
    ASSERT_TRUE(items);
    std::vector<std::string> names, marked;
    for (const auto& item : *items) {
        names.push_back(item.name);
        if (item.isSelected) marked.push_back(item.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"1080p HD", "720p HD", "480p", "360p"}));
    // Exactly one item is marked, the one matching the current value.
    EXPECT_EQ(marked, std::vector<std::string>{"480p"});
    devices.calls.clear();
    // The index counts in the order of the names above, so 1 stands for "720p HD".
    model.didSelect(Field::resolution, 1);
    EXPECT_EQ(devices.calls, std::vector<std::string>{"macOS_Resolution_changed"});
    EXPECT_EQ(model.fieldText(Field::resolution), "720p HD");

    ASSERT_TRUE(model.fieldClicked(Field::webcamSize));
    model.didSelect(Field::webcamSize, 2);
    // Opened again so that index 7 meets an open list and is refused for its range.
    ASSERT_TRUE(model.fieldClicked(Field::webcamSize));
    model.didSelect(Field::webcamSize, 7); // outside the list: nothing
    // Reads both choices back through a simulated restart; the size still being large shows that
    // the refused index changed nothing.
    const auto stored = storedAdvanced();
    EXPECT_EQ(stored.resolution, SessionQuality::hd720);
    EXPECT_EQ(stored.webcamSize, WebcamSize::large);

    // Camera only: the aspect ratio.
    sources(false, true, true);
    // A second model is needed, because the aspect ratio field is active only with the camera on
    // and the screen off.
    AdvancedSettingsModel cameraOnly(devices.hooks());
    ASSERT_TRUE(cameraOnly.fieldClicked(Field::aspectRatio));
    cameraOnly.didSelect(Field::aspectRatio, 1);
    EXPECT_EQ(storedAdvanced().aspectRatio, AspectRatio::_4x3);
    EXPECT_EQ(cameraOnly.fieldText(Field::aspectRatio), "4:3");
}

TEST_F(AdvancedSettingsTest, ChoosingDevicesGoesToTheRecordingManagerAndThePreviews) {
    Devices devices;
    // A stored camera that has been unplugged: the field shows the default one, and the
    // recording manager keeps its device until the user chooses.
    devices.managerCamera = CaptureDevice::camera("/dev/video-unplugged-for-tests");
    devices.managerCamera->localizedName = "Old Camera";
    AdvancedSettingsModel model(devices.hooks());
    // The manager's camera is not in the device list, so the text falls back to the default, the
    // first camera.
    EXPECT_EQ(model.fieldText(Field::webcamSource), "Desk Camera");
    // Making the model must not call chooseVideoDevice, which would have replaced this id with
    // "cam1".
    EXPECT_EQ(devices.managerCamera->uniqueID, "/dev/video-unplugged-for-tests");
    EXPECT_EQ(model.fieldText(Field::audioSource), "Headset");

    devices.calls.clear();
    ASSERT_TRUE(model.fieldClicked(Field::webcamSource));
    model.didSelect(Field::webcamSource, 1);
    // The complete order of one choice: click event, device list, change event, and only then the
    // call to the recording manager.
    EXPECT_EQ(devices.calls, (std::vector<std::string>{"macOS_WebcamSource_Clicked", "list cameras",
                                                       "macOS_WebcamSource_Changed", "camera cam2"}));
    EXPECT_EQ(model.fieldText(Field::webcamSource), "USB Camera");
    EXPECT_EQ(model.selectedVideoDevice()->uniqueID, "cam2");
    devices.calls.clear();
    ASSERT_TRUE(model.fieldClicked(Field::audioSource));
    model.didSelect(Field::audioSource, 0);
    EXPECT_EQ(devices.calls, (std::vector<std::string>{"macOS_AudioSource_Clicked", "list microphones",
                                                       "macOS_AudioSource_Changed", "microphone mic1"}));
    // Device choices are not preferences.
    EXPECT_EQ(storedAdvanced(), AdvancedPreferences{});
}

TEST_F(AdvancedSettingsTest, CheckBoxesAndCornersFromTheWidget) {
    Devices devices;
    AdvancedSettingsView view(nullptr, devices.hooks());
    view.show();
    devices.calls.clear();
    // The clicks work only while screen and camera are on, which this test leaves to the default
    // recording preferences; Qt ignores clicks on disabled widgets.
    QTest::mouseClick(view.checkbox(Check::showTimer), Qt::LeftButton);
    QTest::mouseClick(view.checkbox(Check::webcamInCentre), Qt::LeftButton);
    QTest::mouseClick(view.checkbox(Check::showMarkupTool), Qt::LeftButton);
    QTest::mouseClick(view.checkbox(Check::makeFullScreenRecording), Qt::LeftButton);
    // The events also show the starting state: timer, markup tool and full screen begin on,
    // centring begins off.
    EXPECT_EQ(devices.calls,
              (std::vector<std::string>{"macOS_ShowTimer_Disabled", "macOS_WebcamInCentre_Enabled",
                                        "macOS_ShowMarkupTool_Disabled", "macOS_FullScreenRecording_Disabled"}));
    auto stored = storedAdvanced();
    EXPECT_FALSE(stored.showTimer);
    EXPECT_TRUE(stored.isWebcamInCentre);
    EXPECT_FALSE(stored.showMarkupTools);
    EXPECT_FALSE(stored.makeFullScreenDefaultRecording);

    // The corners work as one group.
    devices.calls.clear();
    // With nothing stored, the bottom left corner is the selected one.
    EXPECT_EQ(view.selectedWebcamPositionView(), view.cornerView(WebcamPosition::bottomLeft));
    QTest::mouseClick(view.cornerView(WebcamPosition::bottomLeft), Qt::LeftButton);
    EXPECT_TRUE(devices.calls.empty()) << "the selected corner again: nothing";
    EXPECT_TRUE(view.cornerView(WebcamPosition::bottomLeft)->isSelected());
    // The corners still react although the webcam was centred above; centring does not lock them.
    QTest::mouseClick(view.cornerView(WebcamPosition::topRight), Qt::LeftButton);
    EXPECT_EQ(devices.calls, std::vector<std::string>{"macOS_WebcamPosition_Changed"});
    EXPECT_TRUE(view.cornerView(WebcamPosition::topRight)->isSelected());
    EXPECT_FALSE(view.cornerView(WebcamPosition::bottomLeft)->isSelected());
    EXPECT_EQ(storedAdvanced().webcamPosition, WebcamPosition::topRight);

    // A new pane shows what is stored.
    AdvancedSettingsView again(nullptr, devices.hooks());
    // The second view is built after the simulated restart in storedAdvanced(), so it shows stored
    // values and not leftovers in memory.
    EXPECT_EQ(again.selectedWebcamPositionView(), again.cornerView(WebcamPosition::topRight));
    EXPECT_FALSE(again.cornerView(WebcamPosition::bottomLeft)->isSelected());
    EXPECT_FALSE(again.checkbox(Check::showTimer)->isSelected());
    EXPECT_TRUE(again.checkbox(Check::webcamInCentre)->isSelected());
}

TEST_F(AdvancedSettingsTest, TheCornersAreTheWebcamPositionSelectorsTiles) {
    Devices devices;
    AdvancedSettingsView view(nullptr, devices.hooks());
    // The search is recursive, so a count of four also rules out tiles nested deeper in the view.
    const auto tiles = view.findChildren<WebcamSelectionView*>();
    ASSERT_EQ(tiles.size(), 4) << "one selector tile per corner, and no other corner drawing";
    for (auto position : allWebcamPositions) {
        auto* tile = view.cornerView(position);
        // Compares pointers: the corner must be one of the widgets found, not an equal looking
        // one.
        ASSERT_TRUE(tiles.contains(tile));
        EXPECT_EQ(tile->webcamPosition(), position);
        // The tile offers its corner as enumerator and as raw number, and the two have to agree.
        EXPECT_EQ(tile->position(), rawValue(position));
        EXPECT_EQ(tile->selectedItemColor(), WebcamSelectionView::defaultSelectedItemColor());
    }
    saveScreenshot(view, "webcam-corners");
}

TEST_F(AdvancedSettingsTest, ListsFromTheFieldsAndTheCloseIcon) {
    Devices devices;
    AdvancedSettingsView view(nullptr, devices.hooks());
    view.show();
    QTest::mouseClick(view.dropDown(Field::webcamSource), Qt::LeftButton);
    DropDownListView* list = view.dropDownList(Field::webcamSource);
    // Opening is waited for while the event loop runs; the closing after a choice is expected at
    // once.
    ASSERT_TRUE(test::waitUntil([&] { return list->isOpen(); }));
    ASSERT_EQ(list->rows().size(), 2u);
    saveScreenshot(view, "camera-list");
    QTest::mouseClick(list->rows()[1], Qt::LeftButton);
    EXPECT_FALSE(list->isOpen());
    EXPECT_EQ(view.dropDown(Field::webcamSource)->text(), "USB Camera");
    // Before the choice this optional was empty, so the value can only come from the
    // chooseVideoDevice hook.
    EXPECT_EQ(devices.managerCamera->uniqueID, "cam2");
    EXPECT_EQ(view.model().openField(), std::nullopt);

    std::vector<std::string> posted;
    // The callback fills a local vector by reference, and the result is read right after the
    // click, so delivery has to happen during the post.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::homeViewController.text(), platform::ObserverQueue::posting,
        [&](const platform::Notification& n) { posted.push_back(n.name); });
    devices.calls.clear();
    QTest::mouseClick(view.backButton(), Qt::LeftButton);
    // Removed before the vector it writes to goes out of scope; a later post would otherwise write
    // to a dead local.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(devices.calls, std::vector<std::string>{"macOS_AdvancedSettings_CloseIcon_Clicked"});
    EXPECT_EQ(posted, std::vector<std::string>{"HomeViewController"});
}

} // namespace
} // namespace ov
