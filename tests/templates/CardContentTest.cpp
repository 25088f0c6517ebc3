// What a card of the template merge screen shows once it holds a clip: the clip's own picture as
// soon as it is set (no play needed), the import choices and the music buttons.
#include "templates/MergeScreenFixture.h"
#include "templates/VideoPlayer.h"

#include <QColor>

namespace ov::test {
namespace {

using namespace mergescreen;

// The colour the screen paints at `point` of `view`, drawn as the screen draws itself.
QColor paintedAt(QWidget& screen, QWidget& view, QPoint point) {
    QImage image(screen.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xf4f4f4));
    screen.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(view.mapTo(&screen, point));
}

bool near(const QColor& a, const QColor& b) {
    constexpr int tolerance = 24; // the clip's colour after H.264 and YUV to RGB
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST_F(MergeScreenTest, ARecordedCardShowsItsClipsPictureAsSoonAsTheClipIsSet) {
    auto& merge = open(1);
    merge.selectCard(2);
    chooseOption(Option::recordScreen);
    const QColor colour(0x2f, 0x6f, 0xd0);
    const fs::path clip = root / "Movies" / "Orbel Video" / "Orbel Video - blue.mp4";
    fs::create_directories(clip.parent_path());
    const auto written = writeColourMovie(clip, 1.0, "0x2f6fd0");
    ASSERT_EQ(written.exitStatus, 0) << written.describeFailure("ffmpeg");
    const json recorded = backend.addLibraryVideo({{"email", email}, {"title", "Blue"}, {"rendered", true}});
    shot("still-1-before-the-clip");

    recordCard(clip, recorded["id"].get<std::int64_t>());
    ASSERT_EQ(merge.shownContent(), merge.videoPlayer());
    auto* player = merge.videoPlayer();
    EXPECT_EQ(player->currentState(), VideoPlayer::State::pause) << "nothing plays by itself";
    // Points of the picture (160 x 120 fitted into 650 x 250) clear of the controls: above the play
    // button, and to its left and right.
    const std::vector<QPoint> points = {{325, 50}, {220, 125}, {430, 125}};
    std::vector<QColor> painted;
    const bool shown = waitUntil(
        [&] {
            painted.clear();
            for (const QPoint& point : points) painted.push_back(paintedAt(*screen, *player, point));
            return std::all_of(painted.begin(), painted.end(), [&](const QColor& c) { return near(c, colour); });
        },
        10s);
    std::string seen;
    for (const QColor& c : painted) seen += c.name().toStdString() + " ";
    EXPECT_TRUE(shown) << "the card paints " << seen << "where the clip is " << colour.name().toStdString();
    EXPECT_EQ(player->currentState(), VideoPlayer::State::pause);
    shot("still-2-the-clip-set");
}

TEST_F(MergeScreenTest, ImportChoicesSendTheirEvents) {
    VideoTemplatesMergeViewController::libraryPickerFactory() = [](QWidget* parent, LibraryPickRequest) {
        return new QWidget(parent);
    };
    auto& merge = open(2);
    struct Case {
        bool picture;
        ImportOption source;
        const char* event;
    };
    for (const auto& c : {Case{true, ImportOption::phone, "macOS_ImportImage_FromDevice_videoFlows"},
                          Case{true, ImportOption::orbelLibrary, "macOS_ImportImage_FromOrbelLibrary_videoFlows"},
                          Case{false, ImportOption::phone, "macOS_ImportVideo_FromDevice_videoFlows"},
                          Case{false, ImportOption::orbelLibrary, "macOS_ImportVideo_FromOrbelLibrary_videoFlows"}}) {
        SCOPED_TRACE(c.event);
        outside->events.clear();
        outside->chosenFile.reset(); // the file chooser is cancelled
        if (c.picture) {
            merge.importImageOptionSelected(c.source);
        } else {
            merge.importVideoOptionSelected(c.source);
        }
        EXPECT_EQ(outside->events, std::vector<std::string>{c.event});
    }
    VideoTemplatesMergeViewController::libraryPickerFactory() = nullptr;
}

// A library clip whose editor content already names a background offers its removal, which
// sends that background; a clip without one offers a background.
TEST_F(MergeScreenTest, MusicButtonsOpenTheSheetAtTheCardsVolume) {
    std::vector<VolumeSheetRequest> sheets;
    VideoTemplatesMergeViewController::volumeSheetFactory() = [&sheets](QWidget* parent, VolumeSheetRequest request) {
        sheets.push_back(request);
        return new QWidget(parent);
    };
    auto& merge = open(2);
    auto card = merge.viewModel()->templateCards[0];
    struct Case {
        const char* what;
        bool picture;
        std::int64_t opened;
    };
    for (const auto& c : {Case{"a clip", false, 10}, Case{"a picture", true, 80}}) {
        SCOPED_TRACE(c.what);
        card->videoTemplateCard.bgmVolumePercentage.reset();
        Video item;
        item.id = 4242;
        merge.didSelectLibraryItem(item, c.picture, "http://127.0.0.1:1/library/4242", 0);
        if (c.picture) {
            ASSERT_EQ(merge.shownContent(), merge.importedImageView());
            merge.importedImageView()->bgmButtonClicked();
        } else {
            ASSERT_EQ(merge.shownContent(), merge.videoPlayer());
            merge.videoPlayer()->bgmButtonClicked();
        }
        ASSERT_FALSE(sheets.empty());
        EXPECT_EQ(sheets.back().volume, c.opened);
        EXPECT_EQ(card->videoTemplateCard.bgmVolumePercentage, c.opened) << "the card keeps the volume it opened at";
        EXPECT_EQ(sheets.back().musicURL, std::nullopt) << "the customer story has no music";
        // The slider's value reaches the card and the merge.
        sheets.back().audioLevelChanged(35);
        EXPECT_EQ(card->videoTemplateCard.bgmVolumePercentage, 35);
        EXPECT_EQ(merge.viewModel()->mergeBody(false, std::nullopt)["asset_map"]["1"]["audio_map"]["volume"], 0.4);
    }
    EXPECT_EQ(sheets.size(), 2u);
    VideoTemplatesMergeViewController::volumeSheetFactory() = nullptr;
}

} // namespace
} // namespace ov::test
