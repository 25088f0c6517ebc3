/*
 * Turns sample JSON answers into template, music track and media library records and checks the
 * outcome. The tests take a valid object from card(), templateJSON() or track(), or a small
 * literal, change one thing, pass it through decode and look at the result through decoded(),
 * which is null on failure. Together they pin down which keys are required, that null and absent
 * mean the same for an optional key, how strict the value kinds are, and that one bad element
 * fails its whole list. Further tests cover the option and genre texts, the error a failure yields
 * and the creation day.
 */
#include "backend/Audio.h"
#include "backend/MediaLibraryRecords.h"
#include "backend/VideoTemplate.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

namespace ov {
namespace {

using nlohmann::json;
using Option = VideoTemplateCard::OptionList;
using JSONDecoding::decode;
using JSONDecoding::DecodingError;

// A card that decodes as it stands; optional keys such as "locked" or "sub_title" are left out so
// that a test can add them. It comes back by value, so changing one copy leaves the next call's
// result intact.
json card() {
    return {{"id", 11},
            {"title", "Say hello"},
            {"option_list", {"Camera Only"}},
            {"created_at", "2021-05-03T23:30:00.000Z"},
            {"updated_at", "2021-05-04T08:00:00.000Z"}};
}

// The one card in the list is what lets tests address video_template_cards[0]. The two times
// differ in form on purpose to the reader's eye: one has milliseconds, the other has none, and the
// record decodes with both.
json templateJSON() {
    return {{"id", 7},
            {"template_name", "Product tour"},
            {"thumbnail_url", "https://cdn.example.com/t/7.png"},
            {"created_at", "2021-05-03T23:30:00.000Z"},
            {"updated_at", "2021-05-04T08:00:00Z"},
            {"video_template_cards", {card()}}};
}

// Gives a pointer to the value, or null when decoding failed, so the tests can use it as a
// condition first and dereference it afterwards.
template <typename T> const T* decoded(const JSONDecoding::Decoded<T>& result) { return result.value(); }

// Unknown texts are dropped without an error, while a wrong JSON kind fails the card. What remains
// is sorted by the enum's declaration order, not the order received.
TEST(TemplateRecordsTest, OptionListKeepsKnownTextsInDeclarationOrder) {
    struct Case {
        const char* name;
        json optionList; // null means the key is left out
        bool present;
        std::optional<std::vector<Option>> expected; // none: the card fails to decode
    };
    // In the worked example five texts come in. "camera only" differs in case and "Selfie" is
    // unknown, so both go; the two "Camera Only" entries both stay, as duplicates are kept, and
    // move ahead of "Screen + Camera".
    const std::vector<Case> cases = {
        {"worked example",
         {"Screen + Camera", "Camera Only", "camera only", "Camera Only", "Selfie"},
         true,
         std::vector<Option>{Option::recordVideo, Option::recordVideo, Option::screenAndCam}},
        {"every option, reversed",
         {"Screen + Camera", "Screen Only", "Import Image", "Import Video", "Camera Only"},
         true,
         std::vector<Option>{Option::recordVideo, Option::importVideo, Option::importImage, Option::recordScreen,
                             Option::screenAndCam}},
        {"spacing differs", {"Screen+Camera", "Camera  Only", " Import Video"}, true, std::vector<Option>{}},
        {"missing", nullptr, false, std::vector<Option>{}},
        {"null", nullptr, true, std::vector<Option>{}},
        {"empty", json::array(), true, std::vector<Option>{}},
        {"a text, not a list", "Camera Only", true, std::nullopt},
        {"a number in the list", {"Camera Only", 3}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        json value = card();
        // Without this the "missing" row would still see the list that card() supplies.
        value.erase("option_list");
        // The flag decides whether the key exists, not the value: "missing" and "null" both hold a
        // JSON null, but only "null" writes it into the card. Both must give an empty list.
        if (c.present) value["option_list"] = c.optionList;
        auto result = decode<VideoTemplateCard>(value);
        if (!c.expected) {
            EXPECT_FALSE(decoded(result)) << c.name;
            continue;
        }
        // Stops the test here, since the next line dereferences the pointer.
        ASSERT_TRUE(decoded(result)) << c.name;
        EXPECT_EQ(decoded(result)->optionsList, *c.expected) << c.name;
    }
}

TEST(TemplateRecordsTest, OptionTextsAndOrder) {
    const std::vector<std::pair<Option, std::string>> texts = {{Option::recordVideo, "Camera Only"},
                                                               {Option::importVideo, "Import Video"},
                                                               {Option::importImage, "Import Image"},
                                                               {Option::recordScreen, "Screen Only"},
                                                               {Option::screenAndCam, "Screen + Camera"}};
    // Each text must convert both ways, so an option that is written out can be read back.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(rawValue(texts[i].first), texts[i].second);
        EXPECT_EQ(optionListFromRawValue(texts[i].second), texts[i].first);
        if (i > 0) {
            // Neighbours must compare as less, which fixes the enum's declaration order. The
            // sorted lists expected in the test above rely on it.
            EXPECT_LT(texts[i - 1].first, texts[i].first);
        }
    }
    // Matching is exact, so a text in another case gives no option.
    EXPECT_EQ(optionListFromRawValue("SCREEN ONLY"), std::nullopt);
    EXPECT_EQ(optionListFromRawValue(""), std::nullopt);
}

// Each row changes the one template of a list answer; a failure fails the whole list.
TEST(TemplateRecordsTest, OneBadValueFailsTheWholeList) {
    struct Case {
        const char* name;
        // Edits a valid template in place before it is decoded.
        std::function<void(json&)> change;
        std::function<void(const VideoTemplate&)> check; // empty: the list must fail
    };
    // The explicit json& return type matters: plain auto would return a copy, and a row's change
    // to the card would be lost.
    auto firstCard = [](json& t) -> json& { return t["video_template_cards"][0]; };
    // The id rows show the limits: 7.0 has no fraction and counts as 7, while 7.5, "7" and true
    // are refused. 9223372036854775807 is the largest signed 64-bit value, so one more fails
    // instead of wrapping round.
    const std::vector<Case> cases = {
        {"unknown keys are ignored",
         [](json& t) {
             t["flavour"] = {1, 2};
         },
         [](const VideoTemplate& t) { EXPECT_EQ(t.name, "Product tour"); }},
        {"thumbnail null is absent", [](json& t) { t["thumbnail_url"] = nullptr; },
         [](const VideoTemplate& t) { EXPECT_EQ(t.thumbnailURL, std::nullopt); }},
        {"thumbnail empty text", [](json& t) { t["thumbnail_url"] = ""; }, {}},
        {"thumbnail with a space", [](json& t) { t["thumbnail_url"] = "https://cdn.example.com/a b.png"; }, {}},
        {"created_at missing", [](json& t) { t.erase("created_at"); }, {}},
        {"created_at null", [](json& t) { t["created_at"] = nullptr; }, {}},
        {"template_name a number", [](json& t) { t["template_name"] = 5; }, {}},
        {"id written 7.0 is the integer 7", [](json& t) { t["id"] = 7.0; },
         [](const VideoTemplate& t) { EXPECT_EQ(t.id, 7); }},
        {"id with a fraction", [](json& t) { t["id"] = 7.5; }, {}},
        {"id as text", [](json& t) { t["id"] = "7"; }, {}},
        {"id as a flag", [](json& t) { t["id"] = true; }, {}},
        {"id beyond 64 bits", [](json& t) { t["id"] = 9223372036854775808ULL; }, {}},
        {"largest id", [](json& t) { t["id"] = 9223372036854775807LL; },
         [](const VideoTemplate& t) { EXPECT_EQ(t.id, 9223372036854775807LL); }},
        {"visibility as a number", [](json& t) { t["visibility"] = 1; }, {}},
        {"optional integers",
         [](json& t) {
             // One optional integer is set and the other is null, so a single row shows both
             // outcomes: 31 and no value.
             t["sales_page_id"] = 31;
             t["tenant_id"] = nullptr;
         },
         [](const VideoTemplate& t) {
             EXPECT_EQ(t.salesPageID, 31);
             EXPECT_EQ(t.tenantID, std::nullopt);
         }},
        {"cards empty", [](json& t) { t["video_template_cards"] = json::array(); },
         [](const VideoTemplate& t) {
             // An empty array is a present list with no cards, unlike a missing or null key, which
             // gives no list. The assertion guards the dereference below; on failure it leaves
             // only this lambda.
             ASSERT_TRUE(t.videoTemplateCard);
             EXPECT_TRUE(t.videoTemplateCard->empty());
         }},
        {"cards missing", [](json& t) { t.erase("video_template_cards"); },
         [](const VideoTemplate& t) { EXPECT_EQ(t.videoTemplateCard, std::nullopt); }},
        {"cards null", [](json& t) { t["video_template_cards"] = nullptr; },
         [](const VideoTemplate& t) { EXPECT_EQ(t.videoTemplateCard, std::nullopt); }},
        {"cards an object", [&](json& t) { t["video_template_cards"] = card(); }, {}},
        {"locked 1", [&](json& t) { firstCard(t)["locked"] = 1; }, {}},
        {"locked true", [&](json& t) { firstCard(t)["locked"] = true; },
         [](const VideoTemplate& t) { EXPECT_EQ(t.videoTemplateCard->at(0).isLocked, true); }},
        {"music volume 0 is present", [&](json& t) { firstCard(t)["bgm_volume_percent"] = 0; },
         [](const VideoTemplate& t) { EXPECT_EQ(t.videoTemplateCard->at(0).bgmVolumePercentage, 0); }},
        {"subtitle null", [&](json& t) { firstCard(t)["sub_title"] = nullptr; },
         [](const VideoTemplate& t) { EXPECT_EQ(t.videoTemplateCard->at(0).subtitle, std::nullopt); }},
        {"card without title", [&](json& t) { firstCard(t).erase("title"); }, {}},
        {"card video address bad", [&](json& t) { firstCard(t)["video_url"] = "http://exa mple.com/v.mp4"; }, {}},
        {"card addresses kept as sent",
         [&](json& t) {
             // The query part must survive decoding unchanged, character for character.
             firstCard(t)["signed_url"] = "https://s3.example.com/a.png?X-Amz-Signature=abc";
             firstCard(t)["asset_type"] = "image";
         },
         [](const VideoTemplate& t) {
             EXPECT_EQ(t.videoTemplateCard->at(0).signedURL, "https://s3.example.com/a.png?X-Amz-Signature=abc");
             EXPECT_EQ(t.videoTemplateCard->at(0).assetType, "image");
         }},
    };
    for (const auto& c : cases) {
        // Only the second template is changed. The first stays valid, so a failing row proves that
        // a good neighbour does not rescue a partial list.
        json second = templateJSON();
        c.change(second);
        const json list = {templateJSON(), second};
        auto result = decode<std::vector<VideoTemplate>>(list);
        if (!c.check) {
            EXPECT_FALSE(decoded(result)) << c.name;
            continue;
        }
        ASSERT_TRUE(decoded(result)) << c.name;
        ASSERT_EQ(decoded(result)->size(), 2u) << c.name;
        // The checks inside the lambdas do not know their row, so the trace adds its name to their
        // failure messages.
        SCOPED_TRACE(c.name);
        c.check(decoded(result)->at(1));
    }
}

// A value of the wrong kind and a missing key give different codes, 4864 and 4865, so a caller can
// tell them apart.
TEST(TemplateRecordsTest, FailureNamesTheKeyPathAndBecomesTheGeneralError) {
    json second = templateJSON();
    second["video_template_cards"][0]["locked"] = 1;
    auto wrongKind = decode<std::vector<VideoTemplate>>(json{templateJSON(), second});
    const auto* error = wrongKind.error();
    ASSERT_TRUE(error);
    // The path reads from the outside in: second template [1], its first card [0], then the
    // offending key. A list at the top has no name, so the path starts with an index.
    EXPECT_EQ(error->codingPath, "[1].video_template_cards[0].locked");
    EXPECT_EQ(error->toOVError().type, ErrorType::general);
    EXPECT_EQ(error->toOVError().code, 4864);

    second = templateJSON();
    second.erase("created_at");
    // json::array makes the one-element list explicit; braces around a single json value may be
    // taken as a copy of that value.
    auto missing = decode<std::vector<VideoTemplate>>(json::array({second}));
    error = missing.error();
    ASSERT_TRUE(error);
    // For a missing key the path ends in the key that was expected, not in the object that lacks
    // it.
    EXPECT_EQ(error->codingPath, "[0].created_at");
    EXPECT_EQ(error->toOVError().code, 4865);
    EXPECT_EQ(error->toOVError().localizedDescription, "The data couldn't be read because it is missing.");
}

// The day is taken from the text as written in UTC, not from local time. Midnight UTC on 1 January
// 2021 is still 31 December in Los Angeles, yet the result must be 01-01-2021. Impossible dates or
// hours, offsets other than Z and incomplete forms give an empty text.
TEST(TemplateRecordsTest, CreationDayIsTheDayWrittenInEveryTimeZone) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2021-05-03T23:30:00.000Z", "03-05-2021"},
        {"2021-05-03T23:30:00Z", "03-05-2021"},
        {"2021-01-01T00:00:00.000Z", "01-01-2021"},
        {"2021-03-28T02:30:00Z", "28-03-2021"}, // no such local time in Berlin
        {"2024-02-29T12:00:00Z", "29-02-2024"},
        {"2021-02-30T12:00:00Z", ""},
        {"2021-05-03T23:30:00+02:00", ""},
        {"2021-05-03 23:30:00", ""},
        {"2021-05-03T25:30:00Z", ""},
        {"2021-05-03", ""},
        {"", ""},
    };
    // The zones lie on both sides of UTC, so a conversion to local time would shift the day
    // forwards in one and backwards in another.
    for (const char* zone : {"UTC", "America/Los_Angeles", "Pacific/Kiritimati", "Europe/Berlin"}) {
        test::ScopedEnv tz("TZ", zone);
        // The C library keeps the zone it last read, so a changed TZ counts for its local time
        // functions only after this call.
        tzset();
        for (const auto& [createdAt, day] : cases) {
            VideoTemplate record;
            record.createdAt = createdAt;
            EXPECT_EQ(record.creationDateText(), day) << createdAt << " in " << zone;
        }
    }
    // Reads TZ again once the last ScopedEnv is out of scope, so that Berlin's rules do not linger
    // for later tests.
    tzset();
}

// The id runs through the name, key and url, so a test can tell from one field which track it
// holds.
json track(int id) {
    return {{"id", id},
            {"name", "Track " + std::to_string(id)},
            {"bucket", "ov-music"},
            {"key", "music/jazz/" + std::to_string(id) + ".mp3"},
            {"url", "https://cdn.example.com/music/" + std::to_string(id) + ".mp3"},
            {"duration", 93.5}};
}

TEST(MusicTrackRecordTest, TracksDecodeAsAWholeList) {
    auto full = decode<std::vector<Audio>>(json{track(1), track(2)});
    ASSERT_TRUE(decoded(full));
    EXPECT_EQ(decoded(full)->at(1).key, "music/jazz/2.mp3");
    EXPECT_EQ(decoded(full)->at(0).duration, 93.5);

    auto empty = decode<std::vector<Audio>>(json::array());
    ASSERT_TRUE(decoded(empty));
    EXPECT_TRUE(decoded(empty)->empty());

    // These five keys are required: leaving out any one of them fails the list although track(1)
    // is valid. "duration" is absent here because it is optional.
    for (const char* key : {"id", "name", "bucket", "key", "url"}) {
        json second = track(2);
        second.erase(key);
        EXPECT_FALSE(decoded(decode<std::vector<Audio>>(json{track(1), second}))) << "without " << key;
    }
    json badURL = track(2);
    badURL["url"] = "";
    EXPECT_FALSE(decoded(decode<std::vector<Audio>>(json{track(1), badURL})));

    json nullDuration = track(3);
    nullDuration["duration"] = nullptr;
    json noDuration = track(4);
    noDuration.erase("duration");
    json wholeDuration = track(5);
    wholeDuration["duration"] = 120;
    // Null, absent and whole-number durations share one list, so none of them may fail the others.
    // The integer 120 is read as 120.0.
    auto durations = decode<std::vector<Audio>>(json{nullDuration, noDuration, wholeDuration});
    ASSERT_TRUE(decoded(durations));
    EXPECT_EQ(decoded(durations)->at(0).duration, std::nullopt);
    EXPECT_EQ(decoded(durations)->at(1).duration, std::nullopt);
    EXPECT_EQ(decoded(durations)->at(2).duration, 120.0);
}

TEST(MusicTrackRecordTest, GenresAndTheirParameter) {
    ASSERT_EQ(allAudioGenres.size(), 14u);
    std::string names;
    // Joining the names checks spelling and order in one comparison; the comma after each name
    // also shows where one ends.
    for (auto genre : allAudioGenres) names += std::string(description(genre)) + ",";
    EXPECT_EQ(names,
              "Chill,Classical,Comedy,Country,Electronic,Fantasy,Horror,Jazz,Miscellaneous,Percussion,Rock,Romantic,"
              "Upbeat,World,");
    // The parameter is the displayed name in lower case, "Fantasy" giving "fantasy"; it does not
    // follow the enumerator's spelling.
    EXPECT_EQ(genreParameter(AudioGenre::fantansy), "fantasy");
    EXPECT_EQ(genreParameter(AudioGenre::chill), "chill");
}

TEST(MediaLibraryRecordsTest, ApplyAndSearchAnswers) {
    auto applied = decode<VBGsetupModel>(json{{"success", true}, {"virtualsrc", "https://cdn.example.com/v.mp4"}});
    ASSERT_TRUE(decoded(applied));
    EXPECT_TRUE(decoded(applied)->isDone());
    EXPECT_EQ(decoded(applied)->virtualsrc, "https://cdn.example.com/v.mp4");
    EXPECT_EQ(decoded(applied)->msg, std::nullopt);
    EXPECT_EQ(decoded(applied)->operationId, std::nullopt);
    EXPECT_EQ(decoded(applied)->virtual_videoid, std::nullopt);

    // A flag must be a JSON boolean; the number 1 is not taken as true.
    EXPECT_FALSE(decoded(decode<VBGsetupModel>(json{{"success", 1}})));
    auto empty = decode<VBGsetupModel>(json::object());
    ASSERT_TRUE(decoded(empty));
    // With no keys at all the answer still decodes and equals a default record, which does not
    // count as done.
    EXPECT_EQ(*decoded(empty), VBGsetupModel{});
    EXPECT_FALSE(decoded(empty)->isDone());
    auto refused = decode<VBGsetupModel>(json{{"success", false}, {"msg", "No"}});
    ASSERT_TRUE(decoded(refused));
    EXPECT_FALSE(decoded(refused)->isDone());

    // The braces build an object holding a list of one object: the innermost pair is a key and its
    // value, the next level the object, the outer one the array.
    auto onlyID = decode<VBGSearch>(json{{"libraries", {{{"id", 7}}}}});
    // Both the record and its optional list must exist before the lines below reach into them.
    ASSERT_TRUE(decoded(onlyID) && decoded(onlyID)->libraries);
    ASSERT_EQ(decoded(onlyID)->libraries->size(), 1u);
    EXPECT_EQ(decoded(onlyID)->libraries->at(0).id, 7);
    EXPECT_EQ(decoded(onlyID)->libraries->at(0).num_played, 0);
    EXPECT_EQ(decoded(onlyID)->libraries->at(0).title, std::nullopt);

    auto played = decode<VBGSearch>(json{{"libraries", {{{"num_played", 12}, {"title", "Beach"}}}}});
    ASSERT_TRUE(decoded(played));
    EXPECT_EQ(decoded(played)->libraries->at(0).num_played, 12);
    auto nullPlayed = decode<VBGSearch>(json{{"libraries", {{{"num_played", nullptr}}}}});
    ASSERT_TRUE(decoded(nullPlayed));
    // The play count has no "absent" state: a null counts as 0, just as the missing key did above.
    EXPECT_EQ(decoded(nullPlayed)->libraries->at(0).num_played, 0);

    // Strictness reaches into the nested list: the second entry's id is a text, so the whole
    // answer fails despite the valid first entry.
    EXPECT_FALSE(decoded(decode<VBGSearch>(json{{"libraries", {{{"id", 7}}, {{"id", "8"}}}}})));
    EXPECT_FALSE(decoded(decode<VBGSearch>(json{{"libraries", {{{"num_played", "12"}}}}})));
    EXPECT_FALSE(decoded(decode<VBGSearch>(json{{"libraries", {7}}})));

    auto without = decode<VBGSearch>(json{{"category_name", "Nature"}});
    ASSERT_TRUE(decoded(without));
    // No "libraries" key leaves the list without a value, while an empty array below gives a list
    // of size 0, so callers must test for presence before reading it.
    EXPECT_EQ(decoded(without)->libraries, std::nullopt);
    auto emptyList = decode<VBGSearch>(json{{"libraries", json::array()}});
    ASSERT_TRUE(decoded(emptyList) && decoded(emptyList)->libraries);
    EXPECT_TRUE(decoded(emptyList)->libraries->empty());
}

} // namespace
} // namespace ov
