/*
 * Checks that the preference records are read from stored JSON, replaced by defaults when they
 * don't decode, and written back by queued saves. The shared manager holds the records in memory,
 * and the defaults store beneath it holds one JSON text per kind. Tests plant text in that store
 * or ask for a save, then simulate a new start and compare whole records. Saves are queued, so a
 * test must wait for them before it looks into the store. The last test covers plain conversions
 * and needs neither object.
 */
#include "foundation/PreferenceManager.h"

#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

using platform::UserDefaults;

// Each test starts with a private config folder (the test main gives every test one), so the
// store starts empty.
class PreferenceManagerTest : public ::testing::Test {
protected:
    // Simulates a new start within one process. The order matters: queued saves must reach the
    // store before it is dropped, and the manager must reload last so that it reads from the fresh
    // store. The manager object itself stays the same, so references to it remain usable.
    static void restart() {
        PreferenceManager::shared().waitForPendingSaves();
        UserDefaults::resetStandard();
        PreferenceManager::shared().reload();
    }
    // Stores the text without checking it, which lets tests plant broken JSON or wrong types, then
    // restarts so that the manager has to decode it.
    static void storeRaw(PreferenceKind kind, const std::string& text) {
        UserDefaults::standard().setData(preferencesKey(kind), text);
        restart();
    }
    // Reads the store and not the manager's memory. A missing key gives a null JSON value, which
    // tests use to show that nothing was written. Call waitForPendingSaves() first if a save was
    // just requested.
    static nlohmann::json stored(PreferenceKind kind) {
        auto bytes = UserDefaults::standard().data(preferencesKey(kind));
        return bytes ? nlohmann::json::parse(*bytes) : nlohmann::json();
    }
};

TEST_F(PreferenceManagerTest, FirstStartGivesTheDefaultsOfAllThreeRecords) {
    auto& m = PreferenceManager::shared();
    EXPECT_TRUE(m.recordingPreferences.isScreenRecordingEnabled);
    EXPECT_TRUE(m.recordingPreferences.isCamEnabled);
    EXPECT_TRUE(m.recordingPreferences.micEnabled);
    EXPECT_EQ(m.recordingPreferences.screenRecordingMode, ScreenRecordingMode::fullScreen);
    EXPECT_FALSE(m.recordingPreferences.isFromVideoFlow);

    const auto& a = m.advancedPreferences;
    EXPECT_TRUE(a.showMarkupTools && a.showTimer && a.makeFullScreenDefaultRecording);
    EXPECT_EQ(a.resolution, SessionQuality::hd1080);
    EXPECT_FALSE(a.showWebcamPreview);
    EXPECT_TRUE(a.isWebcamVisibleWhileRecording);
    EXPECT_FALSE(a.isWebcamInCentre);
    EXPECT_TRUE(a.showCountdown);
    EXPECT_EQ(a.webcamPosition, WebcamPosition::bottomLeft);
    EXPECT_EQ(a.webcamSize, WebcamSize::medium);
    EXPECT_EQ(a.aspectRatio, AspectRatio::_16x9);

    EXPECT_FALSE(m.appPreferences.showDockIcon);
    EXPECT_TRUE(m.appPreferences.isAutoUpdateApp && m.appPreferences.isLauchAtStartup && m.appPreferences.isDNDEnabled);
}

TEST_F(PreferenceManagerTest, StoredRecordingRecordLoadsOnlyWhenEveryFieldDecodes) {
    const RecordingPreferences defaults;
    // Differs from the defaults in two fields, so a fallback to defaults cannot be mistaken for a
    // successful load.
    RecordingPreferences windowNoCam;
    windowNoCam.isCamEnabled = false;
    windowNoCam.screenRecordingMode = ScreenRecordingMode::window;

    // The refused objects below also carry `isCamEnabled` false, whose default is true. A loader
    // that kept the good fields and replaced just the bad one would therefore fail the comparison.
    // The bad values cover a missing member, numbers outside 0 to 2, a number for a bool, a string
    // for a number, and null.
    struct Case {
        const char* stored;
        RecordingPreferences expected;
    } cases[] = {
        {R"({"isScreenRecordingEnabled":true,"isCamEnabled":false,"micEnabled":true,"screenRecordingMode":1,"isFromVideoFlow":false})",
         windowNoCam},
        // Extra members are ignored; member order does not matter.
        {R"({"isFromVideoFlow":false,"screenRecordingMode":1,"micEnabled":true,"isCamEnabled":false,"isScreenRecordingEnabled":true,"extra":5})",
         windowNoCam},
        // One missing field: all defaults, nothing taken from the stored record.
        {R"({"isScreenRecordingEnabled":false,"isCamEnabled":false,"micEnabled":false,"screenRecordingMode":1})",
         defaults},
        {R"({"isScreenRecordingEnabled":true,"isCamEnabled":false,"micEnabled":true,"screenRecordingMode":3,"isFromVideoFlow":false})",
         defaults},
        {R"({"isScreenRecordingEnabled":true,"isCamEnabled":false,"micEnabled":true,"screenRecordingMode":-1,"isFromVideoFlow":false})",
         defaults},
        {R"({"isScreenRecordingEnabled":1,"isCamEnabled":false,"micEnabled":true,"screenRecordingMode":1,"isFromVideoFlow":false})",
         defaults},
        {R"({"isScreenRecordingEnabled":true,"isCamEnabled":false,"micEnabled":true,"screenRecordingMode":"1","isFromVideoFlow":false})",
         defaults},
        {R"({"isScreenRecordingEnabled":true,"isCamEnabled":false,"micEnabled":null,"screenRecordingMode":1,"isFromVideoFlow":false})",
         defaults},
        {"[1,2,3]", defaults},
        {"not json {", defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The manager still holds the previous case's record here. The first refused case follows
        // a valid one, so a failed load must put the defaults back and not merely leave memory as
        // it was.
        storeRaw(PreferenceKind::recording, c.stored);
        EXPECT_EQ(PreferenceManager::shared().recordingPreferences, c.expected);
    }
}

TEST_F(PreferenceManagerTest, StoredAdvancedRecordDecodesRawValuesAndRefusesOutOfRangeOnes) {
    // Builds a full default record and swaps a single member, so a refusal can come only from that
    // member. Passing the value as JSON keeps 720, 720.0 and "720" distinct. Inside this test the
    // lambda hides the fixture's function of the same name.
    auto stored = [](const char* member, nlohmann::json value) {
        auto json = AdvancedPreferences{}.toJson();
        json[member] = std::move(value);
        return json.dump();
    };
    AdvancedPreferences hd720;
    hd720.resolution = SessionQuality::hd720;
    AdvancedPreferences large;
    large.webcamSize = WebcamSize::large;
    AdvancedPreferences topRight;
    topRight.webcamPosition = WebcamPosition::topRight;
    AdvancedPreferences fourThree;
    fourThree.aspectRatio = AspectRatio::_4x3;
    // Marks the cases that must fall back, so a fallback can't pass by accident.
    AdvancedPreferences marker;
    marker.showTimer = false;

    // Whole numbers pass even when written as 720.0, but 1.5 is refused, not rounded. The values
    // 3, 4 and 3 lie one past the last size, position and ratio. Resolution is a set of named
    // values and not a range, so 1000 is refused although 720 and 1080 are valid on either side of
    // it.
    struct Case {
        std::string stored;
        AdvancedPreferences expected;
    } cases[] = {
        {stored("resolution", 720), hd720},
        {stored("resolution", 720.0), hd720},
        {stored("webcamSize", 2), large},
        {stored("webcamPosition", 2), topRight},
        {stored("aspectRatio", 1), fourThree},
        {stored("webcamSize", 3), AdvancedPreferences{}},
        {stored("webcamPosition", 4), AdvancedPreferences{}},
        {stored("aspectRatio", 3), AdvancedPreferences{}},
        {stored("resolution", 1000), AdvancedPreferences{}},
        {stored("resolution", "720"), AdvancedPreferences{}},
        {stored("webcamSize", 1.5), AdvancedPreferences{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Placed in memory before the reload: if a failed load kept the old record, `showTimer`
        // would still be false and the comparison with the defaults would fail.
        PreferenceManager::shared().advancedPreferences = marker;
        storeRaw(PreferenceKind::advanced, c.stored);
        EXPECT_EQ(PreferenceManager::shared().advancedPreferences, c.expected);
    }
}

TEST_F(PreferenceManagerTest, SavesStoreTheExactJsonInOrderAndSurviveARestart) {
    auto& m = PreferenceManager::shared();
    RecordingPreferences first;
    first.isCamEnabled = false;
    RecordingPreferences second;
    second.screenRecordingMode = ScreenRecordingMode::customSize;
    second.isFromVideoFlow = true;
    m.saveRecordingPreferences(first, PreferenceKind::recording);
    // Both saves go to the same key, so the queue must run them in order. If they were swapped,
    // the store would end with the camera off and full-screen mode.
    m.saveRecordingPreferences(second, PreferenceKind::recording);

    AdvancedPreferences advanced;
    // Raw values are what gets stored, as the expected text shows: vga480 becomes 480, bottomRight
    // 3, small 0 and _11x9 2.
    advanced.resolution = SessionQuality::vga480;
    advanced.webcamPosition = WebcamPosition::bottomRight;
    advanced.webcamSize = WebcamSize::small;
    advanced.aspectRatio = AspectRatio::_11x9;
    advanced.showCountdown = false;
    m.saveAdvancedPreferences(advanced, PreferenceKind::advanced);
    m.waitForPendingSaves();

    // Both sides are parsed, so member order and spacing don't count in this comparison.
    EXPECT_EQ(stored(PreferenceKind::recording),
              nlohmann::json::parse(R"({"isScreenRecordingEnabled":true,"isCamEnabled":true,"micEnabled":true,
                                        "screenRecordingMode":2,"isFromVideoFlow":true})"));
    EXPECT_EQ(stored(PreferenceKind::advanced),
              nlohmann::json::parse(R"({"showMarkupTools":true,"showTimer":true,"makeFullScreenDefaultRecording":true,
                                        "resolution":480,"showWebcamPreview":false,"isWebcamVisibleWhileRecording":true,
                                        "isWebcamInCentre":false,"showCountdown":false,"webcamPosition":3,
                                        "webcamSize":0,"aspectRatio":2})"));

    // Saving does not change what the running system holds...
    EXPECT_EQ(m.recordingPreferences, RecordingPreferences{});
    // ...until the next start.
    restart();
    EXPECT_EQ(m.recordingPreferences, second);
    EXPECT_EQ(m.advancedPreferences, advanced);
    // The restart refills the existing manager and does not replace it, which is why `m` could
    // still be used above.
    EXPECT_EQ(&m, &PreferenceManager::shared());
}

TEST_F(PreferenceManagerTest, QueuedSaveKeepsItsCopyAndAMismatchedKindStoresNothing) {
    auto& m = PreferenceManager::shared();
    m.recordingPreferences.micEnabled = false;
    // Without a second argument the record goes under its own kind, as the check of the recording
    // key below confirms.
    m.saveRecordingPreferences(m.recordingPreferences);
    m.recordingPreferences.micEnabled = true; // a change after the save was asked for
    // The kind must match the type of record. Were this call stored, the advanced key would no
    // longer be null; were the next one stored, the recording key would lose `micEnabled`.
    m.saveRecordingPreferences(m.recordingPreferences, PreferenceKind::advanced);
    m.saveAdvancedPreferences(m.advancedPreferences, PreferenceKind::recording);
    m.waitForPendingSaves();

    // The value is false although memory was changed to true straight after the call, so the save
    // must take its copy when it is requested and not when the queue runs.
    EXPECT_EQ(stored(PreferenceKind::recording).at("micEnabled"), false);
    EXPECT_TRUE(stored(PreferenceKind::advanced).is_null());
}

// Settings as the versions before this one wrote them (each record's JSON, compact, keys in
// order, under its key): every field reads back, and saving writes the very same bytes.
TEST_F(PreferenceManagerTest, SettingsWrittenByEarlierVersionsReadBackAndAreWrittenUnchanged) {
    // The members are in alphabetical order because nlohmann::json sorts object keys by default,
    // and dump() without arguments adds no spaces. Together these make the output reproducible
    // byte for byte, which the comparisons at the end rely on.
    const std::string recording = R"({"isCamEnabled":false,"isFromVideoFlow":true,"isScreenRecordingEnabled":true,)"
                                  R"("micEnabled":true,"screenRecordingMode":1})";
    const std::string advanced =
        R"({"aspectRatio":1,"isWebcamInCentre":true,"isWebcamVisibleWhileRecording":true,)"
        R"("makeFullScreenDefaultRecording":true,"resolution":720,"showCountdown":true,"showMarkupTools":true,)"
        R"("showTimer":false,"showWebcamPreview":true,"webcamPosition":2,"webcamSize":2})";
    const std::string app =
        R"({"isAutoUpdateApp":true,"isDNDEnabled":true,"isLauchAtStartup":false,"showDockIcon":true})";
    UserDefaults::standard().setData(preferencesKey(PreferenceKind::recording), recording);
    UserDefaults::standard().setData(preferencesKey(PreferenceKind::advanced), advanced);
    UserDefaults::standard().setData(preferencesKey(PreferenceKind::app), app);
    // The texts must be written out before restart() drops the store object; if that fails, the
    // later checks would mean nothing, so the test stops here.
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    restart();

    auto& m = PreferenceManager::shared();
    RecordingPreferences expectedRecording;
    expectedRecording.isCamEnabled = false;
    expectedRecording.screenRecordingMode = ScreenRecordingMode::window;
    expectedRecording.isFromVideoFlow = true;
    EXPECT_EQ(m.recordingPreferences, expectedRecording);
    // Only members that differ from the defaults are set. The raw numbers above decode as 720 to
    // hd720, position 2 to topRight, size 2 to large and ratio 1 to _4x3.
    AdvancedPreferences expectedAdvanced;
    expectedAdvanced.showTimer = false;
    expectedAdvanced.resolution = SessionQuality::hd720;
    expectedAdvanced.showWebcamPreview = true;
    expectedAdvanced.isWebcamInCentre = true;
    expectedAdvanced.webcamPosition = WebcamPosition::topRight;
    expectedAdvanced.webcamSize = WebcamSize::large;
    expectedAdvanced.aspectRatio = AspectRatio::_4x3;
    EXPECT_EQ(m.advancedPreferences, expectedAdvanced);
    AppPreferences expectedApp;
    expectedApp.showDockIcon = true;
    expectedApp.isLauchAtStartup = false;
    EXPECT_EQ(m.appPreferences, expectedApp);

    // The planted texts are removed first, so the bytes compared below must come from the saves
    // and cannot be the originals left in place.
    UserDefaults::standard().remove(preferencesKey(PreferenceKind::recording));
    UserDefaults::standard().remove(preferencesKey(PreferenceKind::advanced));
    m.saveRecordingPreferences(m.recordingPreferences);
    m.saveAdvancedPreferences(m.advancedPreferences);
    m.waitForPendingSaves();
    EXPECT_EQ(UserDefaults::standard().data(preferencesKey(PreferenceKind::recording)), recording);
    EXPECT_EQ(UserDefaults::standard().data(preferencesKey(PreferenceKind::advanced)), advanced);
    // The app record is encoded directly instead of being saved, so this checks its JSON form and
    // not its way through the queue.
    EXPECT_EQ(m.appPreferences.toJson().dump(), app);
}

TEST(RecordingSettingsTest, RawValuesAndTextsFollowTheTables) {
    EXPECT_EQ(screenRecordingModeFromRaw(2), ScreenRecordingMode::customSize);
    // Values just outside the table, above or below, give no result instead of the nearest entry.
    EXPECT_EQ(screenRecordingModeFromRaw(3), std::nullopt);
    EXPECT_EQ(webcamSizeFromRaw(-1), std::nullopt);
    EXPECT_EQ(webcamPositionFromRaw(3), WebcamPosition::bottomRight);
    EXPECT_EQ(webcamPositionFromRaw(4), std::nullopt);
    EXPECT_EQ(displayText(ScreenRecordingMode::fullScreen), "Full Screen");
    EXPECT_EQ(displayText(ScreenRecordingMode::customSize), "Custom Size");
    EXPECT_EQ(displayText(WebcamSize::large), "Large");
    // The list starts with the smallest size, so code that shows the sizes in list order depends
    // on this.
    EXPECT_EQ(allWebcamSizes.front(), WebcamSize::small);
}

} // namespace
} // namespace ov
