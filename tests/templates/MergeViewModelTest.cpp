/*
 * Tests of how a video template's cards become one merge request and of what the model does from
 * that request to the finished video. The first tests build request bodies and card states by hand
 * and compare the resulting JSON. The fixture's tests load a template from a local back end, fill
 * its cards, start a merge and turn the event loop until handlers record an end. Canned answers
 * set on that back end steer each run, and its request log shows what was sent, how often and what
 * was not. The last test works on real files in a temporary folder.
 */
#include "backend/BackendTestSupport.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"
#include "templates/MergeRequestBody.h"
#include "templates/VideoTemplateMergeViewModel.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ov {
namespace {

using nlohmann::json;
using Option = VideoTemplateCard::OptionList;
using namespace std::chrono_literals;

// The bytes of a PNG picture of this size.
std::string pngOfSize(int width, int height) {
    // A new QImage has uninitialised pixels, so it is filled before it is encoded. The real PNG
    // encoding matters because the merge body's picture size has to be read back out of these
    // bytes.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A small picture a web server can send as text (a plain PPM).
const std::string ppmPicture = [] {
    // The header declares 4 by 3 pixels, so exactly 12 colour triples must follow. The merge test
    // expects this same width and height in the picture sizes it sends.
    std::string text = "P3\n4 3\n255\n";
    for (int i = 0; i < 12; ++i) text += "200 80 40\n";
    return text;
}();

// Everything but the id and title keeps its default. The music volume in particular stays unset,
// which the tests of the default volumes rely on.
VideoTemplateCard templateCard(std::int64_t id) {
    VideoTemplateCard card;
    card.id = id;
    card.title = "Step " + std::to_string(id);
    return card;
}

// Records what the model did to the flow's flags.
struct FlagLog {
    // An empty optional means the model never touched the flag, which differs from having set it
    // to false. Comparing with false therefore fails unless the model really cleared the flag.
    std::optional<bool> uploading;
    std::optional<bool> fromVideoFlow;
    // The callbacks hold a pointer to this log, so it has to stay at its address for as long as a
    // model may call them. Assigning a fresh value to the log in place keeps them valid.
    VideoFlowFlags flags() {
        return {[this](bool v) { uploading = v; }, [this](bool v) { fromVideoFlow = v; }};
    }
};

std::shared_ptr<VideoTemplateMergeViewModel> offlineModel(FlagLog& log) {
    // Nothing is loaded here: a test that needs cards puts them into the model itself.
    VideoTemplateMergeViewModel::Environment environment;
    environment.flags = log.flags();
    return VideoTemplateMergeViewModel::make(1, environment);
}

TEST(MergeRequestBody, WorkedExampleGivesTheAssetMapAndPictureSizes) {
    FlagLog log;
    auto model = offlineModel(log);
    // This clip has no volume of its own, so the default of 10 percent is sent as 0.1. Its id,
    // 101, comes from the local video, not from the card's id of 1.
    auto imported = std::make_shared<VideoMergeVideoTemplateCard>(templateCard(1));
    imported->selectedOption = Option::importVideo;
    imported->videoTemplateCard.assetType = "video";
    imported->localVideo = LocalVideo{"file:///tmp/clip.mp4", "", 101};
    // A picture's asset id is sent negated, so 202 becomes -202 in the asset map, while the
    // picture sizes are keyed by the positive 202. With no volume set it gets a picture's default
    // of 80 percent, or 0.8.
    auto picture = std::make_shared<VideoMergeVideoTemplateCard>(templateCard(2));
    picture->selectedOption = Option::importImage;
    picture->videoTemplateCard.assetType = "image";
    picture->uploadImage = Video{};
    picture->uploadImage->id = 202;
    picture->imageData = pngOfSize(1280, 720);
    // A locked card has no option and no local content, so its id is the template's asset id. Its
    // 35 percent is 3.5 tenths, which rounds up to 0.4.
    auto locked = std::make_shared<VideoMergeVideoTemplateCard>(templateCard(3));
    locked->videoTemplateCard.isLocked = true;
    locked->videoTemplateCard.assetID = 303;
    locked->videoTemplateCard.assetType = "video";
    locked->videoTemplateCard.bgmVolumePercentage = 35;
    model->templateCards = {imported, picture, locked};

    const Dictionary body = model->mergeBody(true, std::nullopt);
    EXPECT_EQ(body["asset_map"], json::parse(R"({"1": {"id": 101, "audio_map": {"volume": 0.1}},
                                                 "2": {"id": -202, "audio_map": {"volume": 0.8}},
                                                 "3": {"id": 303, "audio_map": {"volume": 0.4}}})"));
    EXPECT_EQ(body["imageMetaData"], json::parse(R"({"202": {"width": 1280, "height": 720}})"));
    EXPECT_EQ(body["video_title"], "Template Name goes here") << "no template was loaded";
    EXPECT_EQ(body["is_product_review"], true);
    EXPECT_EQ(body["transition_enabled"], true);
    EXPECT_FALSE(body.contains("audio_id"));
    EXPECT_FALSE(body.contains("audio_duration"));
}

TEST(MergeRequestBody, VolumesAreWholeTenthsWrittenExactly) {
    // Percentages round to the nearest tenth and halves go up: 44 gives 0.4 but 45 gives 0.5, and
    // 25 gives 0.3. The ends show that whole values keep their decimal, as 0.0 and 1.0.
    const std::vector<std::pair<std::int64_t, std::string>> table = {
        {0, "0.0"}, {10, "0.1"}, {25, "0.3"}, {35, "0.4"}, {80, "0.8"}, {100, "1.0"}, {44, "0.4"}, {45, "0.5"}};
    for (const auto& [percent, written] : table) {
        MergeSnapshot snapshot;
        MergeCardSnapshot card;
        card.bgmVolumePercentage = percent;
        snapshot.cards = {card};
        const Dictionary body = mergeRequestBody(snapshot);
        // The serialised text is compared, not the number, so a value such as 0.30000000000000004
        // left over from floating-point arithmetic would fail. The key is 1 because the map counts
        // cards by position from one; this snapshot carries no id.
        EXPECT_EQ(body["asset_map"]["1"]["audio_map"]["volume"].dump(), written) << percent << " %";
    }
}

TEST(MergeRequestBody, IdsSignsDefaultsAndMissingPictures) {
    MergeSnapshot snapshot;
    MergeCardSnapshot pictureWithoutAsset; // an image card whose content has no asset id yet
    pictureWithoutAsset.imageAsset = true;
    pictureWithoutAsset.hasImageData = true;
    pictureWithoutAsset.imageSize = QSize(640, 480);
    MergeCardSnapshot clipFromPicture; // a video card that holds a picture: the sign follows the template
    clipFromPicture.contentAssetID = 7;
    clipFromPicture.hasImageData = true;
    // A recording option would suggest a clip's 10 percent, but the picture held by the card
    // decides the volume, so 0.8 is expected. The id stays at plus 7 because this is not an image
    // card.
    clipFromPicture.selectedOption = Option::recordVideo;
    MergeCardSnapshot undecodable; // bytes that are no picture: no size is sent for them
    undecodable.contentAssetID = 8;
    undecodable.imageAsset = true;
    undecodable.hasImageData = true;
    // A card with nothing set still takes its place in the map, with id 0 and a clip's default
    // volume, so the numbering of the cards after it does not shift.
    MergeCardSnapshot empty;
    snapshot.cards = {pictureWithoutAsset, clipFromPicture, undecodable, empty};
    snapshot.audioID = 44;
    snapshot.audioDuration = 12.5;
    snapshot.templateName = "Product tour";

    const Dictionary body = mergeRequestBody(snapshot);
    EXPECT_EQ(body["asset_map"]["1"]["id"], 0) << "zero, not negative";
    EXPECT_EQ(body["asset_map"]["2"]["id"], 7);
    EXPECT_EQ(body["asset_map"]["2"]["audio_map"]["volume"], 0.8) << "a picture's default, whatever the option";
    EXPECT_EQ(body["asset_map"]["3"]["id"], -8);
    EXPECT_EQ(body["asset_map"]["4"]["id"], 0);
    EXPECT_EQ(body["asset_map"]["4"]["audio_map"]["volume"], 0.1);
    // Only the first card has a known size, so it is the only entry. Its missing asset id makes
    // the key 0, the same number its asset map entry carries.
    EXPECT_EQ(body["imageMetaData"], json::parse(R"({"0": {"width": 640, "height": 480}})"));
    EXPECT_EQ(body["audio_id"], 44);
    EXPECT_EQ(body["audio_duration"], 12.5);
    EXPECT_EQ(body["video_title"], "Product tour");

    // Without cards the asset map is still present as an empty object, whereas the picture sizes
    // are left out altogether.
    const Dictionary none = mergeRequestBody(MergeSnapshot{});
    EXPECT_EQ(none["asset_map"], json::object());
    EXPECT_FALSE(none.contains("imageMetaData"));
}

TEST(MergeCards, ContentKindAndMusicVolumeOfTheButton) {
    // An option chosen by the user outranks the template's asset type, as the row with importVideo
    // on an image card shows. Without an option the asset type counts only if the card is locked;
    // otherwise the card still offers the choice.
    struct Case {
        std::optional<Option> option;
        std::optional<std::string> assetType;
        bool locked;
        CardContentKind kind;
    };
    const std::vector<Case> table = {
        {std::nullopt, "image", true, CardContentKind::imageTile}, // a picture the template locks, no option
        {Option::importImage, std::nullopt, false, CardContentKind::imageTile},
        {std::nullopt, "video", true, CardContentKind::importedClip},
        {Option::importVideo, "image", false, CardContentKind::importedClip},
        {Option::screenAndCam, std::nullopt, false, CardContentKind::recordedClip},
        {std::nullopt, "image", false, CardContentKind::chooser}, // unlocked and empty
        {std::nullopt, std::nullopt, false, CardContentKind::chooser},
    };
    for (const auto& c : table) {
        VideoMergeVideoTemplateCard card(templateCard(1));
        card.selectedOption = c.option;
        card.videoTemplateCard.assetType = c.assetType;
        card.videoTemplateCard.isLocked = c.locked;
        EXPECT_EQ(cardContentKind(card), c.kind) << c.assetType.value_or("-") << " locked " << c.locked;
    }

    // The second argument tells whether the card holds a picture and so selects the default, 80 or
    // 10. The default is written back to the card, so asking for it also changes the card.
    VideoMergeVideoTemplateCard picture(templateCard(1));
    EXPECT_EQ(ensureMusicVolume(picture, true), 80);
    EXPECT_EQ(picture.videoTemplateCard.bgmVolumePercentage, 80) << "stored on the card";
    VideoMergeVideoTemplateCard clip(templateCard(2));
    EXPECT_EQ(ensureMusicVolume(clip, false), 10);
    // Zero is a set value and means silence. Testing the number for truth instead of testing
    // whether it is present would turn a muted card back to 10 percent.
    clip.videoTemplateCard.bgmVolumePercentage = 0;
    EXPECT_EQ(ensureMusicVolume(clip, false), 0) << "0 is the card's own volume";
}

// --- Against the local back end

const std::string mergeEmail = "merge@x.io";
const std::string mergeToken = "tok-merge";

class MergeViewModelTest : public test::SignedInBackendTest {
protected:
    MergeViewModelTest() : SignedInBackendTest(mergeEmail, mergeToken) {}

    std::shared_ptr<VideoTemplateMergeViewModel> loadedModel(
        std::int64_t templateID, VideoTemplateMergeViewModel::Environment environment = {}) {
        // These two fields replace whatever the caller passed, while its other settings, such as
        // the picture time-out, are kept. The short interval lets a test see several polls within
        // a fraction of a second.
        environment.flags = flags.flags();
        environment.pollInterval = 20ms;
        auto model = VideoTemplateMergeViewModel::make(templateID, environment);
        bool loaded = false;
        // The observer is set before the load starts so that the notification cannot be missed.
        model->videoTemplateBindable->observer = [&loaded](const VideoTemplate&) { loaded = true; };
        model->loadTemplate();
        // An ASSERT cannot be used in a function that returns a value, so a failed load is
        // reported here and the test goes on with the model as it is.
        EXPECT_TRUE(test::waitUntil([&] { return loaded; }));
        // The observer refers to a local variable of this function, so it must be taken off before
        // returning; a later notification would otherwise write to a dead variable.
        model->videoTemplateBindable->observer = nullptr;
        return model;
    }

    std::vector<test::LocalBackend::Request> requestsTo(const std::string& path) const {
        return backend.requestsTo(path);
    }

    // Runs a merge to its end and records what reached the handlers.
    struct Outcome {
        // Statuses and failures are kept as lists so that a repeated call shows up instead of
        // overwriting the first. A submission alone does not count as an end, because rendering
        // and polling follow it.
        std::optional<std::int64_t> submitted;
        bool renderRequested = false;
        std::vector<AWSVideoConvertionStatus> statuses;
        std::optional<std::int64_t> finished;
        std::vector<OVError> failures;
        bool ended() const { return finished || !failures.empty(); }
    };
    // The handlers are given in the order submitted, render requested, status, finished, failed.
    // They write through a reference, so the outcome must live for as long as the merge can still
    // call them.
    VideoTemplateMergeViewModel::MergeHandlers handlersFor(Outcome& outcome) {
        return {[&outcome](std::int64_t id) { outcome.submitted = id; }, [&outcome] { outcome.renderRequested = true; },
                [&outcome](const AWSVideoProcessingStatus& s) { outcome.statuses.push_back(s.status); },
                [&outcome](std::int64_t id) { outcome.finished = id; },
                [&outcome](const OVError& e) { outcome.failures.push_back(e); }};
    }

    FlagLog flags;
};

TEST_F(MergeViewModelTest, ValidatesThenMergesRendersAndPollsToTheEnd) {
    backend.answerText("GET", "/media/preset/logo.png", ppmPicture, "image/x-portable-pixmap");
    auto model = loadedModel(1);
    ASSERT_EQ(model->templateCards.size(), 3u);
    EXPECT_TRUE(model->templateCards[1]->isLocked());

    Outcome outcome;
    // The result lists the zero-based positions of the cards that still lack content. Card 1 is
    // missing from it because the template locks it and supplies its content.
    EXPECT_EQ(model->validateAndMerge(false, handlersFor(outcome)), (std::vector<std::size_t>{0, 2}));
    // Absence can only be checked after giving a wrongly sent request time to arrive, hence the
    // pause before looking at the log.
    test::spinEventLoop(50ms);
    EXPECT_TRUE(requestsTo("/api/recorder/chapters/merge_videos").empty()) << "incomplete cards start nothing";
    EXPECT_FALSE(flags.uploading.has_value());

    model->templateCards[0]->selectedOption = Option::recordVideo;
    model->templateCards[0]->localVideo = LocalVideo{"file:///tmp/intro.mp4", "Intro", 9001};
    model->templateCards[2]->selectedOption = Option::importVideo;
    model->templateCards[2]->localVideo = LocalVideo{"file:///tmp/tour.mp4", "", 9003};
    EXPECT_TRUE(model->validateAndMerge(true, handlersFor(outcome)).empty());
    ASSERT_TRUE(test::waitUntil([&] { return outcome.ended(); }));

    ASSERT_TRUE(outcome.failures.empty()) << outcome.failures[0].localizedDescription;
    const auto merges = requestsTo("/api/recorder/chapters/merge_videos");
    ASSERT_EQ(merges.size(), 1u);
    const json body = json::parse(merges[0].body);
    EXPECT_EQ(body["email"], mergeEmail);
    EXPECT_EQ(body["authentication_token"], mergeToken);
    EXPECT_EQ(body["video_title"], "Product tour");
    EXPECT_EQ(body["transition_enabled"], true);
    // The middle id is negative because the locked card is a picture. The last volume, 0.0, is not
    // a clip's default of 0.1, so it comes from a volume stored on the card.
    EXPECT_EQ(body["asset_map"], json::parse(R"({"1": {"id": 9001, "audio_map": {"volume": 0.4}},
                                                 "2": {"id": -5001, "audio_map": {"volume": 0.8}},
                                                 "3": {"id": 9003, "audio_map": {"volume": 0.0}}})"));
    EXPECT_EQ(body["imageMetaData"], json::parse(R"({"5001": {"width": 4, "height": 3}})"))
        << "the locked picture was fetched before the merge";
    EXPECT_EQ(requestsTo("/media/preset/logo.png").size(), 1u);

    ASSERT_TRUE(outcome.submitted);
    EXPECT_EQ(model->mergeVideoAssetID, std::to_string(*outcome.submitted));
    EXPECT_TRUE(outcome.renderRequested);
    // To be processed, processing until the back end has made the movie (the picture card's
    // still), then done.
    ASSERT_GE(outcome.statuses.size(), 3u);
    EXPECT_EQ(outcome.statuses.front(), AWSVideoConvertionStatus::toBeProcessed);
    // The loop leaves out the first and last status, which are checked on their own. Writing the
    // bound as i + 1 avoids subtracting from an unsigned size; with three statuses only index 1 is
    // visited.
    for (std::size_t i = 1; i + 1 < outcome.statuses.size(); ++i) {
        EXPECT_EQ(outcome.statuses[i], AWSVideoConvertionStatus::processing);
    }
    EXPECT_EQ(outcome.statuses.back(), AWSVideoConvertionStatus::success);
    // Both sides are optionals, and the submitted one was shown to hold a value above, so equality
    // also proves that the finish handler ran with the same id.
    EXPECT_EQ(outcome.finished, outcome.submitted);
    const auto polls = requestsTo("/operation_status/status_of");
    // Equal counts mean that each poll led to one status call, with no answer dropped or reported
    // twice.
    ASSERT_EQ(polls.size(), outcome.statuses.size());
    EXPECT_EQ(polls[0].queryFields().at("asset_id"), std::to_string(*outcome.submitted));
    EXPECT_EQ(polls[0].queryFields().at("operation_type"), "3");
    EXPECT_EQ(flags.uploading, false) << "the flow's flags are cleared at the end";
    EXPECT_EQ(flags.fromVideoFlow, false);
}

// The music's length goes with the merge: the chosen track's own, else measured from the track
// the back end serves (the chosen one, or the template's own music); none when it cannot be read.
TEST_F(MergeViewModelTest, TheMusicsLengthIsMeasuredFromTheTrackItself) {
    // The key has no leading slash because the base address already ends in one; the check of the
    // paths asked for below relies on the same layout.
    const auto track = [this](const std::string& key, std::optional<double> length) {
        Audio audio;
        audio.id = 703;
        audio.url = backend.baseURL() + key;
        audio.duration = length;
        return audio;
    };
    // An empty sent value means the length must be missing from the body. The measured field tells
    // whether the back end should have been asked for a music file: a track that brings its
    // length, such as 99.0, needs no request, while a missing track is asked for in vain and the
    // merge still goes out.
    struct Case {
        const char* name;
        std::optional<Audio> chosen;
        std::optional<std::string> templateMusic;
        std::optional<double> sent;
        bool measured;
    };
    const std::vector<Case> cases = {
        {"a chosen track listed without a length", track("music/chill/703.mp3", std::nullopt), std::nullopt, 106.5,
         true},
        {"a chosen track with its length", track("music/chill/702.mp3", 99.0), std::nullopt, 99.0, false},
        {"the template's own music", std::nullopt, "music/jazz/701.mp3", 75.5, true},
        {"a track the back end does not have", track("music/chill/none.mp3", std::nullopt), std::nullopt, std::nullopt,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same back end serves all the cases, so the log is emptied first. Otherwise the
        // merges of earlier cases would break the count of one, and an earlier music request would
        // pass for this case's.
        backend.clearRequests();
        auto model = loadedModel(2); // the real measure of the track
        model->templateCards[0]->selectedOption = Option::recordVideo;
        model->selectedAudio = c.chosen;
        if (c.templateMusic) {
            Video music;
            music.id = 701;
            music.url = backend.baseURL() + *c.templateMusic;
            model->uploadedAudio = music;
        }
        Outcome outcome;
        ASSERT_TRUE(model->validateAndMerge(false, handlersFor(outcome)).empty());
        ASSERT_TRUE(test::waitUntil([&] { return outcome.ended(); }, 15s));
        const auto merges = requestsTo("/api/recorder/chapters/merge_videos");
        ASSERT_EQ(merges.size(), 1u);
        const json body = json::parse(merges[0].body);
        if (c.sent) {
            // Reading a missing key from a const JSON object is undefined, so its presence is
            // asserted before the value is taken.
            ASSERT_TRUE(body.contains("audio_duration"));
            EXPECT_NEAR(body["audio_duration"].get<double>(), *c.sent, 0.05);
        } else {
            EXPECT_FALSE(body.contains("audio_duration"));
        }
        // A path counts if it begins with the music folder; rfind with position 0 compares at the
        // start only.
        bool asked = false;
        for (const auto& request : backend.requests()) asked = asked || request.path.rfind("/music/", 0) == 0;
        EXPECT_EQ(asked, c.measured);
    }
}

TEST_F(MergeViewModelTest, LockedPicturesThatCannotBeFetchedDoNotHoldTheMergeUp) {
    // The arrange step runs after the template has loaded, because one case has to alter a loaded
    // card. The fetches field is the number of times the picture is asked for: once even if the
    // answer is useless or late, and not at all without an address.
    struct Case {
        const char* what;
        std::function<void(test::LocalBackend&, VideoTemplateMergeViewModel&)> arrange;
        std::size_t fetches;
    };
    const std::vector<Case> cases = {
        {"an expired address answers an error page",
         [](test::LocalBackend& b, VideoTemplateMergeViewModel&) {
             b.answerText("GET", "/media/preset/logo.png", "<html>expired</html>", "text/html", 404);
         },
         1},
        {"a 200 answer that is not a picture",
         [](test::LocalBackend& b, VideoTemplateMergeViewModel&) {
             b.answerText("GET", "/media/preset/logo.png", "<html>sign in</html>", "text/html", 200);
         },
         1},
        {"no signed address",
         [](test::LocalBackend&, VideoTemplateMergeViewModel& m) {
             m.templateCards[1]->videoTemplateCard.signedURL.reset();
         },
         0},
        {"the picture takes longer than the time-out",
         [](test::LocalBackend& b, VideoTemplateMergeViewModel&) {
             // The answer takes 1500 ms against a time-out of 200 ms, so the merge has to go out
             // without waiting for it.
             b.script({{"method", "GET"}, {"path", "/media/preset/logo.png"}, {"delayMs", 1500}, {"body", "late"}});
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        backend.reset();
        test::useBackendAs(backend, mergeEmail, mergeToken);
        VideoTemplateMergeViewModel::Environment environment;
        environment.imageTimeout = 200ms;
        auto model = loadedModel(1, environment);
        c.arrange(backend, *model);
        for (auto i : {0, 2}) model->templateCards[i]->selectedOption = Option::importVideo;
        Outcome outcome;
        ASSERT_TRUE(model->validateAndMerge(false, handlersFor(outcome)).empty());
        // The wait ends at the submission rather than at the end of the merge, since the request
        // body is all that the checks below need.
        ASSERT_TRUE(test::waitUntil([&] { return outcome.submitted.has_value() || !outcome.failures.empty(); }));
        EXPECT_TRUE(outcome.failures.empty());
        EXPECT_FALSE(model->templateCards[1]->imageData) << "an error page never becomes the card's picture";
        EXPECT_EQ(requestsTo("/media/preset/logo.png").size(), c.fetches);
        const auto merges = requestsTo("/api/recorder/chapters/merge_videos");
        ASSERT_EQ(merges.size(), 1u);
        const json body = json::parse(merges[0].body);
        // The id comes from the template, so the card stays in the merge without its bytes. Only
        // the size, which would have to be read from the picture, is left out.
        EXPECT_EQ(body["asset_map"]["2"]["id"], -5001);
        EXPECT_FALSE(body.contains("imageMetaData"));
        model->deleteMergedVideo(model->mergeVideoAssetID);
    }
}

TEST_F(MergeViewModelTest, TemplateWhoseCardsAreAllLockedMergesUntouched) {
    // The environment is filled by field order here, so adding or moving a field in it means going
    // over this list again.
    auto model =
        VideoTemplateMergeViewModel::make(9, {std::chrono::milliseconds(20), {}, 1s, {}, flags.flags(), {}, {}, {}});
    VideoTemplate locked;
    locked.id = 9;
    locked.name = "All preset";
    auto first = templateCard(1);
    first.isLocked = true;
    first.assetID = 11;
    first.assetType = "video";
    auto second = first;
    second.id = 2;
    second.assetID = 12;
    locked.videoTemplateCard = std::vector<VideoTemplateCard>{first, second};
    // The template is handed over as if a load had just succeeded, so the back end need not have
    // one with this id.
    model->didLoadTemplate(Result<VideoTemplate>::success(locked));

    Outcome outcome;
    // No card has an option, yet the list of incomplete cards is empty because locked cards count
    // as complete.
    EXPECT_TRUE(model->validateAndMerge(false, handlersFor(outcome)).empty());
    ASSERT_TRUE(test::waitUntil([&] { return outcome.submitted.has_value() || !outcome.failures.empty(); }));
    const auto merges = requestsTo("/api/recorder/chapters/merge_videos");
    ASSERT_EQ(merges.size(), 1u);
    EXPECT_EQ(json::parse(merges[0].body)["asset_map"], json::parse(R"({"1": {"id": 11, "audio_map": {"volume": 0.1}},
                              "2": {"id": 12, "audio_map": {"volume": 0.1}}})"));
    model->deleteMergedVideo(model->mergeVideoAssetID);
}

TEST_F(MergeViewModelTest, EveryFailureEndsInOneErrorWithTheFlagsCleared) {
    // The submitted field separates failures before an asset id is known, where that handler must
    // stay silent, from later ones, where it has already run when the error comes.
    struct Case {
        const char* what;
        std::function<void(test::LocalBackend&)> arrange;
        bool submitted;
    };
    const std::vector<Case> cases = {
        {"the merge fails",
         [](test::LocalBackend& b) {
             b.answerJSON("POST", "/api/recorder/chapters/merge_videos",
                          {{"status", false}, {"message", "Merge failed"}}, 500);
         },
         false},
        {"the merge answers without an asset id",
         [](test::LocalBackend& b) {
             b.answerJSON("POST", "/api/recorder/chapters/merge_videos", {{"status", true}});
         },
         false},
        {"the render fails",
         [](test::LocalBackend& b) {
             b.answerJSON("POST", "/video/render_immediately", {{"message", "No render"}}, 500);
         },
         true},
        {"the processing ends failed",
         [](test::LocalBackend& b) {
             b.answerJSON("GET", "/operation_status/status_of", {{"status", 54}, {"data", {{"text", "Bad clip"}}}});
         },
         true},
        {"a status request fails",
         [](test::LocalBackend& b) {
             b.answerJSON("GET", "/operation_status/status_of", {{"status", false}, {"message", "down"}}, 500);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        backend.reset();
        test::useBackendAs(backend, mergeEmail, mergeToken);
        c.arrange(backend);
        // Without this, the false values left by the previous case would satisfy the flag checks
        // even if this run never cleared anything.
        flags = {};
        auto model = loadedModel(2);
        model->templateCards[0]->selectedOption = Option::recordVideo;
        Outcome outcome;
        ASSERT_TRUE(model->validateAndMerge(false, handlersFor(outcome)).empty());
        ASSERT_TRUE(test::waitUntil([&] { return outcome.ended(); }));
        test::spinEventLoop(100ms); // nothing may follow the failure
        EXPECT_EQ(outcome.failures.size(), 1u);
        EXPECT_FALSE(outcome.finished);
        EXPECT_EQ(outcome.submitted.has_value(), c.submitted);
        EXPECT_EQ(flags.uploading, false);
        EXPECT_EQ(flags.fromVideoFlow, false);
        // A poll left waiting would ask for the status again after the merge had been reported as
        // failed.
        EXPECT_FALSE(model->dataManager().hasPendingPoll());
    }
}

// A cancel after the merge was sent: no handler hears of the merge again, nothing more is asked
// for it, and the merged video it made is deleted (whether its answer had come or not).
TEST_F(MergeViewModelTest, ACancelledMergeGoesNoFurtherAndItsVideoIsDeleted) {
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "after its answer" : "while its answer is on its way");
        backend.reset();
        test::useBackendAs(backend, mergeEmail, mergeToken);
        // A delay of 400 ms leaves room to cancel while the answer is still on its way; with none,
        // the merge has gone on to polling by the time it is cancelled.
        backend.delay("POST", "/api/recorder/chapters/merge_videos", answered ? 0 : 400,
                      {{"status", true}, {"asset_id", 9001}}, 1);
        // Processing would take a while.
        backend.answerJSON("GET", "/operation_status/status_of", {{"status", 52}, {"data", {{"progress", 10}}}});
        auto model = loadedModel(2);
        model->templateCards[0]->selectedOption = Option::recordVideo;
        Outcome outcome;
        ASSERT_TRUE(model->validateAndMerge(false, handlersFor(outcome)).empty());
        ASSERT_TRUE(test::waitUntil([&] { return !requestsTo("/api/recorder/chapters/merge_videos").empty(); }));
        if (answered) {
            // The first status proves that the submission, the render request and one poll are all
            // behind us, so the cancel falls in the middle of the polling.
            ASSERT_TRUE(test::waitUntil([&] { return !outcome.statuses.empty(); }));
        }
        const auto statuses = outcome.statuses.size();

        // Before the answer there is no id to pass. The model still has to delete the video once
        // the late answer names 9001, which is why the wait below must outlast the 400 ms delay.
        model->cancelMerge(answered ? model->mergeVideoAssetID : std::nullopt);
        EXPECT_FALSE(model->isMerging());
        ASSERT_TRUE(test::waitUntil([&] { return !requestsTo("/video/destroy").empty(); }));
        EXPECT_EQ(requestsTo("/video/destroy")[0].bodyFields().at("asset_ids"), "9001");
        test::spinEventLoop(200ms); // polls would have come every 20 ms
        EXPECT_EQ(outcome.statuses.size(), statuses);
        EXPECT_EQ(outcome.submitted.has_value(), answered);
        EXPECT_TRUE(outcome.failures.empty());
        EXPECT_FALSE(outcome.finished);
        EXPECT_EQ(requestsTo("/video/render_immediately").size(), answered ? 1u : 0u);
        EXPECT_FALSE(model->dataManager().hasPendingPoll());
        EXPECT_EQ(requestsTo("/video/destroy").size(), 1u);
    }
}

TEST_F(MergeViewModelTest, DeletingOneCardStopsOnlyItsOwnRequestsAndNeedsAnId) {
    auto model = loadedModel(2);
    backend.delay("GET", "/video/preview/77", 300, {{"status", true}, {"asset_id", 77}});
    backend.delay("GET", "/video/preview/88", 300, {{"status", true}, {"asset_id", 88}});
    std::vector<std::size_t> previews;
    model->videoPreviewBindable->observer = [&](const auto& p) { previews.push_back(p.cardIndex); };
    model->fetchVideoPreview(77, 0, false);
    model->fetchVideoPreview(88, 1, false);
    // Without an asset id this only drops the requests of card 0: its preview for 77 must not
    // arrive, while the one for 88 on card 1 still does.
    model->deleteCardAsset(0, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return !previews.empty(); }));
    // Both previews were delayed by 300 ms, so after another 400 ms a preview for card 0 that had
    // not been stopped would have shown up.
    test::spinEventLoop(400ms);
    EXPECT_EQ(previews, (std::vector<std::size_t>{1})) << "the other card's request went on";
    EXPECT_TRUE(requestsTo("/video/destroy").empty()) << "no asset, nothing to destroy";

    model->deleteCardAsset(1, 88);
    ASSERT_TRUE(test::waitUntil([&] { return !requestsTo("/video/destroy").empty(); }));
    EXPECT_EQ(requestsTo("/video/destroy")[0].bodyFields().at("asset_ids"), "88");

    // The id passed in decides what is destroyed, not the stored one: with none given, the stored
    // 5 is forgotten and the number of destroy requests stays at one.
    model->mergeVideoAssetID = "5";
    model->deleteMergedVideo(std::nullopt);
    EXPECT_FALSE(model->mergeVideoAssetID);
    test::spinEventLoop(100ms);
    EXPECT_EQ(requestsTo("/video/destroy").size(), 1u);
}

TEST_F(MergeViewModelTest, LibraryPictureNeedsARealPicture) {
    auto model = loadedModel(1);
    backend.answerJSON("POST", "/video/import_media_for_product_review",
                       {{"status", true}, {"video", {{{"id", 61}, {"new_share_url", backend.baseURL() + "pic/61"}}}}});
    backend.answerText("GET", "/pic/61", "<html>denied</html>", "text/html", 403, 1);
    std::vector<std::size_t> arrived;
    model->imageImportFromOrbelLibraryBindable->observer = [&](const auto& image) {
        arrived.push_back(image.cardIndex);
    };
    model->importLibraryImage(61, 0);
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/pic/61").size() == 1; }));
    // The request has only just been logged, so the loop turns a little longer to let the 403
    // answer reach the model before silence is taken as proof.
    test::spinEventLoop(100ms);
    EXPECT_TRUE(arrived.empty()) << "a 403 page is not a picture";
    ASSERT_TRUE(model->templateCards[0]->uploadImage);
    // The card takes over the asset id from the import answer even though the picture itself could
    // not be fetched.
    EXPECT_EQ(model->templateCards[0]->uploadImage->id, 61);

    backend.answerText("GET", "/pic/61", ppmPicture, "image/x-portable-pixmap");
    model->importLibraryImage(61, 2);
    ASSERT_TRUE(test::waitUntil([&] { return !arrived.empty(); }));
    EXPECT_EQ(arrived, (std::vector<std::size_t>{2}));
}

TEST(LocalFiles, OnlyTrackedFilesInsideTheFlowsFoldersAreDeleted) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folders.
    const auto root = std::filesystem::temp_directory_path() / ("ov-merge-files-" + std::to_string(::getpid()));
    const auto ours = root / "Orbel Video";
    const auto elsewhere = root / "Documents";
    std::filesystem::create_directories(ours / "imported");
    std::filesystem::create_directories(elsewhere);
    auto touch = [](const std::filesystem::path& p) {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before its path is returned.
        std::ofstream(p) << "x";
        return p;
    };
    const auto recording = touch(ours / "Orbel Video - 1.mp4");
    const auto imported = touch(ours / "imported" / "clip.mp4");
    const auto untracked = touch(ours / "other.mp4");
    const auto outside = touch(elsewhere / "thesis.mp4");

    FlagLog log;
    VideoTemplateMergeViewModel::Environment environment;
    environment.flags = log.flags();
    environment.localFileFolders = {ours};
    auto model = VideoTemplateMergeViewModel::make(1, environment);
    // Deletion needs both conditions, so each is broken once: the file from Documents is tracked
    // but lies outside the folder, and other.mp4 lies inside but is not tracked.
    for (const auto& file : {recording, imported, outside}) model->trackLocalFile(file);

    // Paths are judged by where they lead, not by their spelling. The detour through imported and
    // back still names the tracked clip, whereas the path that starts in the permitted folder and
    // climbs out to Documents is refused. A web address is no local file and gives false.
    const std::vector<std::pair<std::filesystem::path, bool>> table = {
        {recording, true},
        {ours / "imported" / ".." / "imported" / "clip.mp4", true},
        {untracked, false},
        {outside, false},
        {ours / ".." / "Documents" / "thesis.mp4", false},
        {"https://cdn.example.com/media/preset/closing.mp4", false},
    };
    for (const auto& [file, deleted] : table) {
        EXPECT_EQ(model->removeLocalFile(file), deleted) << file;
    }
    // The returned value alone could be wrong, so the disk is checked too, both for the files that
    // must be gone and for those that must remain.
    EXPECT_FALSE(std::filesystem::exists(recording));
    EXPECT_FALSE(std::filesystem::exists(imported));
    EXPECT_TRUE(std::filesystem::exists(untracked));
    EXPECT_TRUE(std::filesystem::exists(outside));
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace ov
