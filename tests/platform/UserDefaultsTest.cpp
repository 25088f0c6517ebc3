/*
 * Exercises the settings store against real files in temporary folders, and the lookup that layers
 * environment, file and fallback. Most store tests write in an inner scope, so the store is closed
 * before its file is opened again or the folder is removed. A second store on the same path plays
 * the part of a restarted program.
 */
#include "platform/AppSettings.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

using namespace ov::platform;

TEST(UserDefaults, ValuesSurviveARestartAndTheFileIsJson) {
    auto dir = ov::test::makeTempDir();
    auto file = dir / "defaults.json";
    {
        UserDefaults d(file);
        d.set("kScrollSpeed", 7.5);
        d.set("name", "Ada");
        // The explicit length keeps the zero byte and what follows: 7 characters of JSON, the zero
        // and "bin" make 11.
        d.setData("record", std::string("{\"a\":1}\0bin", 11));
        // Despite its name, a value set this way must be in the file as well: it is read back
        // below.
        d.setVolatile("kReferenceNoiseLevel", 0.35);
        EXPECT_TRUE(d.synchronize());
    }
    std::ifstream in(file);
    ASSERT_TRUE(in.good());
    auto parsed = nlohmann::json::parse(in);
    EXPECT_EQ(parsed["kScrollSpeed"], 7.5);

    UserDefaults again(file);
    EXPECT_EQ(again.doubleValue("kScrollSpeed"), 7.5);
    EXPECT_EQ(again.stringValue("name"), "Ada");
    EXPECT_EQ(again.data("record"), std::string("{\"a\":1}\0bin", 11));
    EXPECT_NEAR(*again.doubleValue("kReferenceNoiseLevel"), 0.35, 1e-9);
    std::filesystem::remove_all(dir);
}

TEST(UserDefaults, TypedReadersRefuseOtherTypes) {
    auto dir = ov::test::makeTempDir();
    {
        UserDefaults d(dir / "defaults.json");
        d.set("text", "yes");
        d.set("one", 1);
        d.set("two", 2);
        d.set("flag", true);
        // A refusal is nullopt, not false, so a caller can tell it from a stored false.
        EXPECT_EQ(d.boolValue("text"), std::nullopt);
        EXPECT_EQ(d.boolValue("one"), true);
        EXPECT_EQ(d.boolValue("two"), std::nullopt); // only 0 and 1 read as a Bool
        EXPECT_EQ(d.doubleValue("text"), std::nullopt);
        EXPECT_EQ(d.stringValue("flag"), std::nullopt);
        // Data and plain text stay distinct kinds, even though both are handed over as strings.
        EXPECT_EQ(d.data("text"), std::nullopt);
        EXPECT_EQ(d.boolValue("missing"), std::nullopt);
    } // the store's writes finish before the folder goes
    std::filesystem::remove_all(dir);
}

TEST(UserDefaults, AnUnreadableFileIsMovedAsideNotLost) {
    auto dir = ov::test::makeTempDir();
    auto file = dir / "defaults.json";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // store opens it.
    std::ofstream(file) << "{ not json";
    {
        UserDefaults d(file);
        EXPECT_EQ(d.object("anything"), std::nullopt);
        EXPECT_TRUE(std::filesystem::exists(dir / "defaults.json.corrupt"));
        // Having moved the bad file aside, the store must still accept and write new values.
        d.set("a", 1);
        EXPECT_TRUE(d.synchronize());
    }
    std::filesystem::remove_all(dir);
}

namespace {
// "k<thread>_<i>": the key thread `thread` writes in its round `i`.
std::string threadKey(int thread, int i) {
    // Two 32-bit numbers of at most 11 characters each, the two fixed characters and the
    // terminator need 25 bytes.
    char key[32];
    std::snprintf(key, sizeof key, "k%d_%d", thread, i);
    return key;
}
} // namespace

TEST(UserDefaults, WritesFromManyThreadsAreAllKept) {
    auto dir = ov::test::makeTempDir();
    auto file = dir / "defaults.json";
    {
        UserDefaults d(file);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The store is shared by reference, but `t` is copied because the loop changes it
            // while threads run.
            threads.emplace_back([&d, t] {
                for (int i = 0; i < 50; ++i) {
                    d.set(threadKey(t, i), i);
                    // All threads write this one key, so which value ends up last is open; the
                    // check below only asks that one is there.
                    d.setVolatile("level", t * 100 + i);
                }
            });
        }
        for (auto& th : threads) {
            th.join();
        }
    }
    // Nothing called synchronize, so closing the store must itself have written what was pending.
    UserDefaults again(file);
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(again.doubleValue(threadKey(t, 49)), 49);
    }
    EXPECT_TRUE(again.doubleValue("level").has_value());
    std::filesystem::remove_all(dir);
}

// Text from outside (a folder name, a device name) need not be UTF-8. Such a value must not
// stop the file from being written, nor take the other values with it.
TEST(UserDefaults, TextThatIsNotUtf8IsStillWritten) {
    auto dir = ov::test::makeTempDir();
    auto file = dir / "defaults.json";
    {
        UserDefaults d(file);
        d.set("kept", 1);
        // 0xe9 followed by "o" is not valid UTF-8; the next line puts an invalid byte in a key
        // too.
        d.set("folder", "/home/u/Vid\xe9os");
        d.set("\xff", true);
        EXPECT_TRUE(d.synchronize());
    }
    UserDefaults again(file);
    EXPECT_EQ(again.doubleValue("kept"), 1);
    ASSERT_TRUE(again.stringValue("folder").has_value());
    // Only the part before the bad byte is compared, leaving open what takes that byte's place.
    EXPECT_EQ(again.stringValue("folder")->rfind("/home/u/Vid", 0), 0u);
    std::filesystem::remove_all(dir);
}

TEST(AppSettings, EnvironmentWinsOverTheFileWhichWinsOverTheFallback) {
    auto dir = ov::test::makeTempDir();
    auto file = dir / "orbel-video.conf";
    std::ofstream(file) << "backend_url=http://file.example\nanalytics_key=from-file\n";
    setenv("OV_SETTINGS_FILE", file.c_str(), 1);
    // This key is in both the environment and the file, so the first check below shows which one
    // wins.
    setenv("OV_BACKEND_URL", "http://127.0.0.1:1234", 1);
    EXPECT_EQ(AppSettings::value("backend_url", "x"), "http://127.0.0.1:1234");
    EXPECT_EQ(AppSettings::value("analytics_key", "x"), "from-file");
    EXPECT_EQ(AppSettings::value("missing_key", "fallback"), "fallback");
    // The name is put in capitals, its dot becomes an underscore and OV_ goes in front.
    EXPECT_EQ(AppSettings::environmentName("s3.endpoint"), "OV_S3_ENDPOINT");
    // The environment belongs to the whole process, so both variables are cleared for tests that
    // run later.
    unsetenv("OV_BACKEND_URL");
    unsetenv("OV_SETTINGS_FILE");
    std::filesystem::remove_all(dir);
}
