/*
 * Checks how the teleprompter's offset moves per tick and which controls outlive the model. The
 * model reads the stored speed and pause switch when built and writes them when they are set. A
 * tick moves the text by speed / 10 unless the recording is paused or, with pause on silence, the
 * live level is under the reference.
 */
#include "foundation/FlagDefaults.h"
#include "platform/UserDefaults.h"
#include "recording_ui/TeleprompterModel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ov {
namespace {

class TeleprompterModelTest : public ::testing::Test {
protected:
    // The defaults store is shared, so values left by an earlier test would show up in models
    // built later.
    void SetUp() override {
        for (const char* key :
             {Defaults::scrollSpeed.key, Defaults::isPauseOnSilence.key, Defaults::referenceNoiseLevel.key}) {
            platform::UserDefaults::standard().remove(key);
        }
    }
    static std::optional<double> storedSpeed() {
        return platform::UserDefaults::standard().doubleValue(Defaults::scrollSpeed.key);
    }
};

TEST_F(TeleprompterModelTest, DefaultControls) {
    TeleprompterModel model;
    EXPECT_EQ(model.speed(), 5);
    EXPECT_EQ(model.fontSize, 24);
    EXPECT_EQ(model.lineSpace, 5);
    EXPECT_TRUE(model.pauseOnSilence());
    EXPECT_EQ(model.referenceLevel, 0.3);
}

TEST_F(TeleprompterModelTest, TicksByLevelSpeedAndPause) {
    struct Case {
        const char* name;
        bool pauseOnSilence;
        double reference;
        float level;
        int speed;
        bool paused;
        double moved; // after 100 ticks (one second)
    };
    // The float 0.3f becomes slightly more than the double 0.3, so the equal case passes the level
    // check.
    const Case cases[] = {
        {"quiet under the reference holds", true, 0.3, 0.25f, 5, false, 0},
        {"a level equal to the reference moves", true, 0.3, 0.3f, 5, false, 50},
        {"louder moves", true, 0.3, 0.31f, 5, false, 50},
        {"without pause on silence any level moves", false, 0.3, 0.0f, 5, false, 50},
        {"speed 7: 70 per second", false, 0.3, 0.0f, 7, false, 70},
        {"speed 1: 10 per second", true, 0.2, 0.9f, 1, false, 10},
        {"a paused recording holds", false, 0.3, 1.0f, 5, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TeleprompterModel model;
        model.setPauseOnSilence(c.pauseOnSilence);
        model.referenceLevel = c.reference;
        model.liveLevel = [&] { return c.level; };
        model.setSpeed(c.speed);
        model.isPaused = c.paused;
        model.offset = 400;
        // Speed 5 moves 0.5 a tick, so the offset falls from 400 to 350; the tolerance covers
        // rounding that builds up.
        for (int i = 0; i < 100; ++i) model.tick();
        EXPECT_NEAR(400 - model.offset, c.moved, 1e-9);
    }
    // One tick at speed 7 is 0.7.
    TeleprompterModel model;
    model.setPauseOnSilence(false);
    model.setSpeed(7);
    model.tick();
    EXPECT_NEAR(model.offset, -0.7, 1e-12);
}

TEST_F(TeleprompterModelTest, TheLiveLevelIsReadFromTheStoredLevel) {
    TeleprompterModel model;
    // In spite of its name this sets the live level; the model's own reference stays at 0.3, so
    // 0.25 holds and 0.45 scrolls.
    setReferenceNoiseLevel(0.25f);
    EXPECT_TRUE(model.holds());
    setReferenceNoiseLevel(0.45f);
    EXPECT_FALSE(model.holds());
}

TEST_F(TeleprompterModelTest, SpeedAndSwitchAreStoredOnChangeNotOnEveryTick) {
    {
        TeleprompterModel model;
        model.setPauseOnSilence(false);
        EXPECT_EQ(storedSpeed(), std::nullopt);
        for (int i = 0; i < 500; ++i) model.tick();
        EXPECT_EQ(storedSpeed(), std::nullopt) << "ticks store nothing";
        model.setSpeed(3);
        EXPECT_EQ(storedSpeed(), 3.0);
        EXPECT_EQ(platform::UserDefaults::standard().boolValue(Defaults::isPauseOnSilence.key), false);
    }
    TeleprompterModel next; // the next camera window starts where the user left it
    // The first model is gone, so these values can come only from the store.
    EXPECT_EQ(next.speed(), 3);
    EXPECT_FALSE(next.pauseOnSilence());
}

TEST_F(TeleprompterModelTest, AStoredSpeedOutsideTheSliderStartsWithin) {
    struct Case {
        double stored;
        int speed;
    };
    // Fractions are cut, so 6.9 gives 6, and finite values are held within 1 to 7. Infinity and
    // NaN fall back to the default 5. -3e12 does not fit an int, so it must be limited before the
    // conversion, which would otherwise be undefined.
    const Case cases[] = {{6.9, 6},         {0, 1}, {99, 7}, {-3e12, 1}, {std::numeric_limits<double>::infinity(), 5},
                          {std::nan(""), 5}};
    for (const auto& c : cases) {
        platform::UserDefaults::standard().set(Defaults::scrollSpeed.key, c.stored);
        EXPECT_EQ(TeleprompterModel().speed(), c.speed) << c.stored;
    }
}

TEST_F(TeleprompterModelTest, AChosenScriptStartsOneTextHeightLower) {
    EXPECT_EQ(TeleprompterModel::scriptText("Hello"), "Hello\n\n\n");
    TeleprompterModel model;
    model.offset = 12;
    // 12 + 200 = 212: the height is added to the current offset, not set in its place.
    model.startScrolling(200);
    EXPECT_EQ(model.offset, 212);
}

} // namespace
} // namespace ov
