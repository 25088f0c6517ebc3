/*
 * Checks looked-up texts, the email rule and text measuring. Lookups go through one global
 * selection, which names the table and the text for missing keys, so each localization test sets
 * it, reads through it and puts the default back at the end. The measuring tests compare results
 * with one another instead of with fixed pixel counts, since those depend on the fonts installed.
 */
#include "Tessakit/Localized.h"
#include "Tessakit/StringHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ov::Tessakit {
namespace {

TEST(LocalizedTest, TextsComeFromTheSelectedTableAndMissingKeysShowThemselves) {
    // Before the application picks its table, the module's own (unshipped) table is used.
    EXPECT_EQ(localised.fileName, "TessakitLocalizable");
    // The key itself comes back when no text is found, which keeps a gap visible on screen.
    EXPECT_EQ(localized("ov.mobile.common.ok"), "ov.mobile.common.ok");

    localised = Localised{applicationTableName, "", ""};
    EXPECT_EQ(localized("ov.mobile.common.ok"), "OK");
    EXPECT_EQ(localized("ov.mobile.commin.preparingMedia"), "Preparing media…");
    EXPECT_EQ(localized("ov.mobile.no.such.key"), "ov.mobile.no.such.key");

    // A non-empty value replaces the key as the answer for a missing entry; entries that exist are
    // unaffected, as "Cancel" shows.
    localised.value = "Missing";
    EXPECT_EQ(localized("ov.mobile.no.such.key"), "Missing");
    EXPECT_EQ(localized("ov.mobile.common.cancel"), "Cancel");
    // The selection outlives this test. Left changed, it would leak into later tests in the same
    // process.
    localised = Localised{defaultTableName, "", ""};
}

TEST(LocalizedTest, EveryKeyTheProgramShowsHasAText) {
    const char* keys[] = {"ov.mobile.common.ok",
                          "ov.mobile.common.cancel",
                          "ov.mobile.common.delete",
                          "ov.mobile.common.discard",
                          "ov.mobile.common.dismiss",
                          "ov.mobile.common.search",
                          "ov.mobile.common.upload.preparingFile",
                          "ov.mobile.commin.preparingMedia",
                          "ov.mobile.error.dataError",
                          "ov.mobile.error.somethingWentWrong",
                          "ov.mobile.camera.recording.discardVideo.title",
                          "ov.mobile.camera.recording.discardVideo.message",
                          "ov.mobile.video.upload.status.processing",
                          "ov.mobile.videoLibrary.allVideos",
                          "ov.mobile.videoLibrary.title",
                          "ov.mobile.videoTemplates.audioPicker.noMusic",
                          "ov.mobile.videoTemplates.audioPicker.selectAudio",
                          "ov.mobile.videoTemplates.bgmCrossFade.title",
                          "ov.mobile.videoTemplates.delete.title",
                          "ov.mobile.videoTemplates.errorDownloadingImage",
                          "ov.mobile.videoTemplates.errorUploadingImage",
                          "ov.mobile.videoTemplates.list.infoText",
                          "ov.mobile.videoTemplates.list.title",
                          "ov.mobile.videoTemplates.merge.cancel.buttonTitle",
                          "ov.mobile.videoTemplates.merge.cancel.title",
                          "ov.mobile.videoTemplates.merge.processingText"};
    // Only the table name changes. The fallback value must still be empty: with a text such as
    // "Missing" there, an absent key would differ from itself and pass the check below.
    localised.fileName = applicationTableName;
    for (const char* key : keys) {
        EXPECT_NE(localized(key), key);
    }
    localised.fileName = defaultTableName;
}

TEST(StringHelpersTest, EmailMustMatchAsAWhole) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"first.last+tag%x-y@mail.example.com", true},
        {"a@b.co", true},
        {"a@b.abcdef", true},
        {"a@b.c", false},       // final part of one letter
        {"a@b.abcdefg", false}, // seven letters
        {"a@localhost", false}, // no dot after the at sign
        {"a@b.com ", false},    // trailing space
        {" a@b.com", false},
        {"a b@c.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // The whole string has to match, so a space at either end fails. The accepted lengths of
        // the final part run from two letters, "co", to six, "abcdef".
        EXPECT_EQ(isValidEmail(QString::fromUtf8(c.text)), c.valid) << c.text;
    }
}

TEST(StringHelpersTest, MeasuredSizesAreWholeWhenUnwrappedAndGrowWithWrappedLines) {
    QFont font;
    font.setPointSize(13);
    // Empty text takes no room at all, not even the height of one line, whether or not a width is
    // given.
    EXPECT_EQ(sizeWithFont("", font), QSizeF(0, 0));
    EXPECT_EQ(heightWithConstrainedWidth("", font, QSizeF(100, 300)), QSizeF(0, 0));

    const QSizeF one = sizeWithFont("Recording", font);
    EXPECT_GT(one.width(), 0);
    // Equal to its own floor means no fraction, so a view given this size lands on whole units.
    EXPECT_EQ(one.width(), std::floor(one.width()));
    EXPECT_EQ(one.height(), std::floor(one.height()));
    const QSizeF two = sizeWithFont("Recording\nRecording", font);
    // A line break in the text adds a line even though no width limit is set.
    EXPECT_GT(two.height(), one.height());

    const QString words = "the quick brown fox jumps over the lazy dog";
    const double shortText = heightWithConstrainedWidth("fox", font, QSizeF(120, 300)).height();
    // The 87 characters can't fit in a width of 120 at this size and need several lines, while
    // "fox" needs one. The ratio of three holds without knowing the exact line height.
    const double longText = heightWithConstrainedWidth(words + " " + words, font, QSizeF(120, 300)).height();
    EXPECT_GE(longText, 3 * shortText);
}

} // namespace
} // namespace ov::Tessakit
