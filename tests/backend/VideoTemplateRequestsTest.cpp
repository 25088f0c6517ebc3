/*
 * Runs a VideoTemplatesRequestManager against a local back end and checks both ends of the
 * exchange: the decoded responses that reach the callbacks and the requests that the back end
 * recorded. A test scripts an answer where it needs one, starts a call through `wait`, which
 * supplies the callback and returns its response, and then reads the recorded requests through
 * `requestsTo`. Scripted answers must be set before the call they are meant for. Status polling
 * calls back repeatedly, so those tests gather responses in a vector and spin the event loop
 * instead. The import texts and the asset ID mapping are static functions and are tested without a
 * back end.
 */
#include "BackendTestSupport.h"
#include "backend/UserManager.h"
#include "backend/VideoTemplatesRequestManager.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

using nlohmann::json;
using test::LocalBackend;
using TemplatesManager = VideoTemplatesRequestManager;
using Status = AWSVideoConvertionStatus;
using namespace std::chrono_literals;

// Expected query strings in this file spell these values out, with the @ as %40, and the
// diagnostics test searches for "flows". A change here has to be made there too.
const std::string flowsEmail = "flows@x.io";
const std::string flowsToken = "tok-7";

// The base class receives the credentials, so requests of these tests are expected to carry this
// e-mail and token.
class VideoTemplateRequestsTest : public test::SignedInBackendTest {
protected:
    VideoTemplateRequestsTest() : SignedInBackendTest(flowsEmail, flowsToken) {}

    // Matches the path exactly; the query is a separate field and plays no part. The matches are
    // copied in recorded order, so a result taken earlier neither grows nor shrinks with later
    // requests or a `clearRequests`.
    std::vector<LocalBackend::Request> requestsTo(const std::string& path) const {
        std::vector<LocalBackend::Request> matching;
        for (auto& request : backend.requests()) {
            if (request.path == path) matching.push_back(request);
        }
        return matching;
    }

    // The short delay keeps the polling tests quick. Their quiet periods of 150 ms and 200 ms are
    // several times longer, so a poll that should not happen has time to show up.
    TemplatesManager manager{20ms};
};

TEST_F(VideoTemplateRequestsTest, TemplatesFromTheLocalBackEnd) {
    // The template argument of `wait` names the payload type. The generic lambda hands the
    // ready-made callback to the manager, which is how every single-answer call here is made.
    auto list = wait<std::vector<VideoTemplate>>([&](auto done) { manager.fetchTemplates(done); });
    ASSERT_TRUE(list.result.isSuccess()) << list.result.error()->localizedDescription;
    const auto& templates = *list.result.value();
    ASSERT_EQ(templates.size(), 3u);
    EXPECT_EQ(templates[0].name, "Product tour");
    EXPECT_EQ(templates[0].creationDateText(), "03-05-2021");
    EXPECT_EQ(templates[0].salesPageID, 31);
    // The card list is optional, so it has to be asserted before the dereference below; an EXPECT
    // would carry on into an empty optional.
    ASSERT_TRUE(templates[0].videoTemplateCard);
    const auto& cards = *templates[0].videoTemplateCard;
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].optionsList,
              (std::vector<VideoTemplateCard::OptionList>{VideoTemplateCard::OptionList::recordVideo,
                                                          VideoTemplateCard::OptionList::screenAndCam}));
    EXPECT_EQ(cards[1].isLocked, true);
    EXPECT_EQ(cards[1].assetType, "image");
    EXPECT_EQ(cards[2].bgmVolumePercentage, 0);
    EXPECT_EQ(templates[2].customComponentName, "testimonial_carousel");

    const auto seen = requestsTo("/video-templates");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    // Comparing the query as text pins the order of the parameters and the percent-encoding of the
    // @, which a comparison of decoded fields would miss.
    EXPECT_EQ(seen[0].query, "authentication_token=tok-7&device=ios&email=flows%40x.io");

    auto one = wait<VideoTemplate>([&](auto done) { manager.loadVideoTemplate(2, done); });
    ASSERT_TRUE(one.result.isSuccess());
    EXPECT_EQ(one.result.value()->name, "Customer story");
    EXPECT_EQ(one.result.value()->videoTemplateCard->at(1).videoURL, backend.baseURL() + "media/preset/closing.mp4");
    EXPECT_EQ(requestsTo("/video-templates/2").size(), 1u);

    // An ID the back end does not know must surface the back end's own message in the error, not a
    // generic text.
    auto missing = wait<VideoTemplate>([&](auto done) { manager.loadVideoTemplate(99, done); });
    ASSERT_TRUE(missing.result.error());
    EXPECT_EQ(missing.result.error()->localizedDescription, "Template not found.");
}

TEST_F(VideoTemplateRequestsTest, TemplateAnswersFailAsAWhole) {
    // A template with just these four members decodes, as the end of this test shows. The bad
    // variants are copies with one thing changed, so a failure can come from nothing else.
    const json good = {{"id", 4},
                       {"template_name", "Tour"},
                       {"created_at", "2021-05-03T23:30:00Z"},
                       {"updated_at", "2021-05-03T23:30:00Z"}};
    json badCard = good;
    // The card is wrong only in `locked`, which is the number 1 where a boolean is needed. The
    // same key holds the cards inside a template and the templates in the list answer.
    badCard["video_template_cards"] = {{{"id", 1},
                                        {"title", "t"},
                                        {"locked", 1},
                                        {"created_at", "2021-05-03T23:30:00Z"},
                                        {"updated_at", "2021-05-03T23:30:00Z"}}};
    json emptyThumbnail = good;
    emptyThumbnail["thumbnail_url"] = "";
    // `count` is read for successes only, which is why the failing rows can leave it out.
    struct Case {
        const char* name;
        json answer;
        std::optional<ErrorType> failure; // none: success
        std::size_t count = 0;
    };
    // A list that is absent or is not a list of objects gives `dataParsing`, while a list of
    // objects with one that cannot be decoded gives `general`. The bad entry comes last in one row
    // and first in another, so neither position may yield a partial list.
    const std::vector<Case> cases = {
        {"two good templates", {{"status", true}, {"video_template_cards", {good, good}}}, std::nullopt, 2},
        {"an empty list", {{"status", true}, {"video_template_cards", json::array()}}, std::nullopt, 0},
        {"no list", {{"status", true}}, ErrorType::dataParsing},
        {"a list of numbers", {{"status", true}, {"video_template_cards", {1, 2}}}, ErrorType::dataParsing},
        {"the list is an object", {{"status", true}, {"video_template_cards", good}}, ErrorType::dataParsing},
        {"one card with locked 1", {{"video_template_cards", {good, badCard}}}, ErrorType::general},
        {"one empty thumbnail address", {{"video_template_cards", {emptyThumbnail, good}}}, ErrorType::general},
        {"refused", {{"status", false}, {"message", "No templates for you"}}, ErrorType::general},
    };
    for (const auto& c : cases) {
        // The last argument limits the scripted answer to one request, so no row can be served the
        // answer of the row before it.
        backend.answerJSON("GET", "/video-templates", c.answer, 200, 1);
        auto answer = wait<std::vector<VideoTemplate>>([&](auto done) { manager.fetchTemplates(done); });
        // Success rows stop here, because the checks after this block dereference `failure` and
        // the error, and a success has neither.
        if (!c.failure) {
            ASSERT_TRUE(answer.result.isSuccess()) << c.name;
            EXPECT_EQ(answer.result.value()->size(), c.count) << c.name;
            continue;
        }
        ASSERT_TRUE(answer.result.error()) << c.name;
        EXPECT_EQ(answer.result.error()->type, *c.failure) << c.name;
        // The whole decoded answer stays available on failure, so a caller can still read members
        // such as `message`.
        EXPECT_EQ(answer.additionalInfo, c.answer) << c.name << ": the answer goes along";
    }

    // A body that is not JSON fails even with status 200, and as `general` rather than
    // `dataParsing`.
    backend.answerText("GET", "/video-templates/4", "<html>Bad gateway</html>", "text/html", 200, 1);
    auto notJSON = wait<VideoTemplate>([&](auto done) { manager.loadVideoTemplate(4, done); });
    ASSERT_TRUE(notJSON.result.error());
    EXPECT_EQ(notJSON.result.error()->type, ErrorType::general);
    // The card that spoils a list also spoils a template loaded on its own. The good template that
    // follows shows that the failures left nothing behind in the manager.
    backend.answerJSON("GET", "/video-templates/4", badCard, 200, 1);
    EXPECT_TRUE(wait<VideoTemplate>([&](auto done) { manager.loadVideoTemplate(4, done); }).result.error());
    backend.answerJSON("GET", "/video-templates/4", good, 200, 1);
    auto ok = wait<VideoTemplate>([&](auto done) { manager.loadVideoTemplate(4, done); });
    ASSERT_TRUE(ok.result.isSuccess());
    // Absent cards stay an empty optional and do not become an empty list, so callers can tell the
    // two apart.
    EXPECT_EQ(ok.result.value()->videoTemplateCard, std::nullopt);
}

TEST_F(VideoTemplateRequestsTest, MusicOfAGenre) {
    auto jazz = wait<std::vector<Audio>>([&](auto done) { manager.fetchMediaLibrary(AudioGenre::jazz, done); });
    ASSERT_TRUE(jazz.result.isSuccess());
    ASSERT_EQ(jazz.result.value()->size(), 3u);
    EXPECT_EQ(jazz.result.value()->at(0).bucket, "ov-local-music");
    EXPECT_TRUE(jazz.result.value()->at(0).duration);
    auto chill = wait<std::vector<Audio>>([&](auto done) { manager.fetchMediaLibrary(AudioGenre::chill, done); });
    ASSERT_TRUE(chill.result.isSuccess());
    EXPECT_FALSE(chill.result.value()->at(2).duration) << "a null duration is no duration";
    auto horror = wait<std::vector<Audio>>([&](auto done) { manager.fetchMediaLibrary(AudioGenre::horror, done); });
    ASSERT_TRUE(horror.result.isSuccess());
    // A genre without music is a success with an empty list, unlike an answer that lacks the list
    // altogether, which fails below.
    EXPECT_TRUE(horror.result.value()->empty());
    // The response is ignored here; the call is made for the genre it sends. The enumerator is
    // spelled `fantansy` but must travel as "fantasy", as the list below checks.
    wait<std::vector<Audio>>([&](auto done) { manager.fetchMediaLibrary(AudioGenre::fantansy, done); });

    std::vector<std::string> genres;
    for (const auto& request : requestsTo("/media/library")) genres.push_back(request.queryFields().at("genre"));
    EXPECT_EQ(genres, (std::vector<std::string>{"jazz", "chill", "horror", "fantasy"}));

    const json track = {{"id", 1}, {"name", "a"}, {"bucket", "b"}, {"key", "k"}, {"url", "https://x.io/a.mp3"}};
    json noBucket = track;
    noBucket.erase("bucket");
    // The errors split as they do for templates: text in place of the list, or no list, is
    // `dataParsing`, and one track without its bucket fails the whole list as `general`.
    for (const auto& [answer, type] :
         std::vector<std::pair<json, ErrorType>>{{{{"audio", "none"}}, ErrorType::dataParsing},
                                                 {{{"status", true}}, ErrorType::dataParsing},
                                                 {{{"audio", {track, noBucket}}}, ErrorType::general}}) {
        backend.answerJSON("GET", "/media/library", answer, 200, 1);
        auto failed = wait<std::vector<Audio>>([&](auto done) { manager.fetchMediaLibrary(AudioGenre::rock, done); });
        ASSERT_TRUE(failed.result.error()) << answer;
        EXPECT_EQ(failed.result.error()->type, type) << answer;
    }
}

TEST_F(VideoTemplateRequestsTest, MergeRenderAndTheProcessingSequence) {
    // The merge request itself belongs to the merge flow; its answer goes through `assetID`.
    auto merged = wait<Dictionary>([&](auto done) {
        // Goes through the general `request` call with an empty JSON object as its own parameters.
        // The asset ID in the answer then feeds the render call and the polls, so the three steps
        // are tested as one chain.
        manager.request("api/recorder/chapters/merge_videos", RequestMethod::POST, Dictionary::object(),
                        NetworkRequestManager::defaultParameters(), RequestEncoding::json(), false, done);
    });
    auto asset = TemplatesManager::assetID(merged);
    ASSERT_TRUE(asset.result.isSuccess());
    const std::int64_t assetID = *asset.result.value();

    auto rendered = wait<NoValue>([&](auto done) { manager.renderImmediately(assetID, done); });
    ASSERT_TRUE(rendered.result.isSuccess());
    const auto render = requestsTo("/video/render_immediately");
    ASSERT_EQ(render.size(), 1u);
    EXPECT_EQ(render[0].query, "") << "the default parameters travel in the JSON body";
    EXPECT_EQ(render[0].header("Content-Type"), RequestEncoding::contentType);
    // Parsing the body first makes the check independent of member order. The single ID has to be
    // sent as an array of one element, so an asset 88 would travel as [88].
    EXPECT_EQ(
        json::parse(render[0].body),
        (json{
            {"asset_ids", {assetID}}, {"authentication_token", flowsToken}, {"device", "ios"}, {"email", flowsEmail}}));

    std::vector<AWSVideoProcessingStatus> statuses;
    int failures = 0;
    // This callback runs once for each poll, so its calls are gathered here. It captures both
    // locals by reference, which means the poll has to be over before the test returns.
    manager.fetchOperationStatus(std::to_string(assetID), true, [&](Response<AWSVideoProcessingStatus> response) {
        if (const auto* status = response.result.value()) {
            statuses.push_back(*status);
        } else {
            ++failures;
        }
    });
    ASSERT_TRUE(test::waitUntil([&] { return statuses.size() == 3; }));
    // Three statuses having arrived does not prove that polling stopped. Spinning on for ten poll
    // delays gives a fourth one the chance to appear.
    test::spinEventLoop(200ms);
    EXPECT_EQ(statuses.size(), 3u) << "nothing after the final status";
    EXPECT_EQ(failures, 0);
    // The first two statuses keep the poll going and `success` ends it, so three polls give
    // exactly three callbacks.
    EXPECT_EQ(statuses[0].status, Status::toBeProcessed);
    EXPECT_EQ(statuses[1].status, Status::processing);
    EXPECT_EQ(statuses[2].status, Status::success);
    EXPECT_EQ(statuses[2].referenceID, std::to_string(assetID));
    EXPECT_EQ(statuses[2].thumbnail, backend.baseURL() + "thumbnail/" + std::to_string(assetID) + ".jpg");
    EXPECT_FALSE(manager.hasPendingPoll());
    EXPECT_TRUE(manager.tasks().empty()) << "finished polls leave the task list";

    const auto polls = requestsTo("/operation_status/status_of");
    ASSERT_EQ(polls.size(), 3u);
    const auto query = polls[0].queryFields();
    EXPECT_EQ(query.at("asset_id"), std::to_string(assetID));
    EXPECT_EQ(query.at("operation_type"), "3");
    EXPECT_EQ(query.at("email"), flowsEmail);
    // With `true` as the second argument the identifier travels as `asset_id`, and `id` must not
    // be sent beside it.
    EXPECT_FALSE(query.contains("id"));
    EXPECT_NE(polls[0].queryFields().at("_"), polls[2].queryFields().at("_")) << "a new time on every poll";
}

TEST_F(VideoTemplateRequestsTest, PollsEndOnAFinalStatusAFailureACancelOrTheLimit) {
    const std::string path = "/operation_status/status_of";
    // Takes the manager as a parameter so that the capped one below can share it. The callback
    // keeps a reference to `answers`, so that vector must outlive the poll.
    auto start = [&](TemplatesManager& poller, std::vector<Response<AWSVideoProcessingStatus>>& answers) {
        poller.fetchOperationStatus("op-1", false,
                                    [&answers](Response<AWSVideoProcessingStatus> r) { answers.push_back(r); });
    };

    // A failed status ends the poll like a success.
    backend.answerJSON("GET", path, {{"status", 52}, {"data", {{"progress", 40}}}}, 200, 1);
    // The two scripted answers are used up in order. The 52 lets polling go on, and its progress
    // of 40 becomes `percentage`; the 54 decodes to `failed` and ends it. Both arrive as
    // successful responses, because a failed operation is a status and not a request error.
    backend.answerJSON("GET", path, {{"status", 54}, {"data", {{"data", json::array()}, {"thumbnaillink", "t.jpg"}}}},
                       200, 1);
    std::vector<Response<AWSVideoProcessingStatus>> answers;
    start(manager, answers);
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[0].result.value()->percentage, 40);
    EXPECT_EQ(answers[1].result.value()->status, Status::failed);
    EXPECT_EQ(answers[1].result.value()->thumbnail, "t.jpg");

    // A refused poll ends it with the failure.
    backend.answerJSON("GET", path, {{"status", false}, {"message", "Unknown operation."}}, 200, 1);
    answers.clear();
    start(manager, answers);
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 1; }));
    EXPECT_TRUE(answers[0].result.error());

    // A cancel while waiting for the next poll: nothing more.
    backend.answerJSON("GET", path, {{"status", 51}});
    answers.clear();
    start(manager, answers);
    // Waiting for the pending poll as well as the answer makes the cancel fall between two
    // requests, where there is only a scheduled poll to stop.
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 1 && manager.hasPendingPoll(); }));
    manager.cancelAllRequests();
    // Cleared after the cancel, so anything recorded from here on would be a poll that survived
    // it.
    backend.clearRequests();
    test::spinEventLoop(150ms);
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_TRUE(backend.requests().empty());

    // A back end that never finishes: polls go on until the limit has passed on the manager's
    // clock, then end with a time-out failure.
    auto now = std::chrono::steady_clock::time_point{};
    StatusPollLimit limit;
    limit.clock = [&now] { return now; };
    TemplatesManager capped(20ms, limit);
    answers.clear();
    start(capped, answers);
    // Two answers show that polling began while the clock stood at zero, so the time added below
    // is also the time elapsed since the start.
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() >= 2; }));
    // One second short of the limit, polling must continue. The further second added later brings
    // the elapsed time to exactly the limit, and that already ends the poll.
    now += StatusPollLimit::defaultLimit - 1s;
    const auto before = answers.size();
    // One answer could belong to a request that was under way when the clock moved. The second has
    // to come from a poll made afterwards.
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() >= before + 2; })) << "still polling before the limit";
    for (const auto& answer : answers) EXPECT_TRUE(answer.result.isSuccess());
    now += 1s;
    // `answers` is never empty at this point, so `back()` is valid on each check.
    ASSERT_TRUE(test::waitUntil([&] { return answers.back().result.error() != nullptr; }));
    EXPECT_EQ(answers.back().result.error()->type, ErrorType::timeOut);
    const auto last = answers.size();
    backend.clearRequests();
    test::spinEventLoop(150ms);
    EXPECT_EQ(answers.size(), last);
    EXPECT_TRUE(backend.requests().empty()) << "no poll after the time-out";
    EXPECT_FALSE(capped.hasPendingPoll());
}

TEST(VideoTemplateImportTest, ImportJSONIsWrittenByTheJSONWriter) {
    EXPECT_EQ(TemplatesManager::s3ImportJSON("ov-music", "music/jazz/1.mp3"),
              R"([{"upload_type":"s3","bucket":"ov-music","key":"music/jazz/1.mp3"}])");
    // The texts are compared character by character, which also pins member order and the leading
    // spaces of this one. A JSON parser skips such spaces.
    EXPECT_EQ(
        TemplatesManager::localFileImportJSON("shot.png", 2048, "Imported Image"),
        R"(       [{"upload_type":"local_file","file_name":"shot.png","size":2048,"description":"Imported Image"}])");
    // The number 501 is expected as a JSON string, whereas `size` above stays a number.
    EXPECT_EQ(TemplatesManager::existingMediaImportJSON(501), R"([{"upload_type":"existing_media","video_id":"501"}])");

    // Names that used to end the text early or add members of their own.
    const std::vector<std::string> hostile = {
        R"(say "cheese".png)",
        R"(C:\new\folder.png)",
        R"(a","upload_type":"s3","bucket":"other)",
        "line\nbreak\ttab\x01.png",
        "caf\xC3\xA9 \xE2\x9C\x93.png",
        "\\",
        "\"",
    };
    for (const auto& name : hostile) {
        // Parsing the text back and comparing whole objects catches both a damaged name and an
        // added member. Pasted in unescaped, the third name would close its string and bring its
        // own `upload_type` and `bucket`.
        const auto local = json::parse(TemplatesManager::localFileImportJSON(name, 7, name));
        ASSERT_EQ(local.size(), 1u) << name;
        EXPECT_EQ(local[0],
                  (json{{"upload_type", "local_file"}, {"file_name", name}, {"size", 7}, {"description", name}}))
            << name;
        const auto s3 = json::parse(TemplatesManager::s3ImportJSON(name, name));
        EXPECT_EQ(s3[0], (json{{"upload_type", "s3"}, {"bucket", name}, {"key", name}})) << name;
    }
    // A name that is not UTF-8 is written with its bad bytes replaced, never thrown.
    const auto broken = json::parse(TemplatesManager::localFileImportJSON("bad\xFF.png", 1, ""));
    // EF BF BD is the UTF-8 form of the replacement character U+FFFD, so the one bad byte becomes
    // one such character and the rest of the name is kept.
    EXPECT_EQ(broken[0]["file_name"], "bad\xEF\xBF\xBD.png");

    // In multipart data the line break just before a boundary belongs to the boundary. Of the two
    // after [1], the first therefore stays in the content, which is why the parts received in
    // `ImportsOnTheWire` end in a line break.
    EXPECT_EQ(TemplatesManager::preparedBody("[1]", "WebKitFormBoundary0123456789abcdef"),
              "--WebKitFormBoundary0123456789abcdef\r\n"
              "Content-Disposition: form-data; name=\"data\"\r\n"
              "\r\n"
              "[1]\r\n"
              "\r\n--WebKitFormBoundary0123456789abcdef--\r\n");
}

TEST_F(VideoTemplateRequestsTest, ImportsOnTheWire) {
    // Quotes and backslashes make the name a test of the escaping along the full path, from the
    // request body to the `name` of the decoded video.
    const std::string name = R"(my "best" C:\shot.png)";
    auto local = wait<std::vector<Video>>([&](auto done) { manager.importLocalFile(name, 2048, "Imported", done); });
    ASSERT_TRUE(local.result.isSuccess()) << local.result.error()->localizedDescription;
    ASSERT_EQ(local.result.value()->size(), 1u);
    EXPECT_EQ(local.result.value()->at(0).name, name);
    EXPECT_TRUE(local.result.value()->at(0).bucket && local.result.value()->at(0).key);

    auto s3 = wait<std::vector<Video>>(
        [&](auto done) { manager.importS3Media("ov-local-music", "music/jazz/771.mp3", done); });
    ASSERT_TRUE(s3.result.isSuccess());
    // The name expected for an S3 import is the last component of its key.
    EXPECT_EQ(s3.result.value()->at(0).name, "771.mp3");

    auto existing = wait<std::vector<Video>>([&](auto done) { manager.importExistingMedia(501, done); });
    ASSERT_TRUE(existing.result.isSuccess());
    EXPECT_EQ(existing.result.value()->at(0).mediaID, 501);

    const auto imports = requestsTo("/video/import_media_for_product_review");
    ASSERT_EQ(imports.size(), 3u);
    // Holds whole Content-Type values. They share the prefix checked below, so three distinct
    // entries mean three distinct boundaries.
    std::set<std::string> boundaries;
    for (const auto& request : imports) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.query, "authentication_token=tok-7&device=ios&email=flows%40x.io");
        EXPECT_EQ(request.header("User-Agent"), "");
        const std::string type = request.header("Content-Type");
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        ASSERT_EQ(type.rfind("multipart/form-data; boundary=WebKitFormBoundary", 0), 0u) << type;
        boundaries.insert(type);
        ASSERT_EQ(request.parts.size(), 1u);
        EXPECT_EQ(request.parts[0].name, "data");
        EXPECT_EQ(request.parts[0].content.substr(request.parts[0].content.size() - 2), "\r\n");
    }
    EXPECT_EQ(boundaries.size(), 3u) << "a new boundary for every request";
    // The line break at the end of the content does no harm here, since JSON allows trailing white
    // space.
    EXPECT_EQ(json::parse(imports[0].parts[0].content)[0]["file_name"], name);

    // A positive status alone is not enough: without the list of videos the import fails. The
    // scripted answer is then used up, and the unknown ID after it is refused by the back end
    // itself.
    backend.answerJSON("POST", "/video/import_media_for_product_review", {{"status", true}}, 200, 1);
    auto noVideos = wait<std::vector<Video>>([&](auto done) { manager.importExistingMedia(501, done); });
    ASSERT_TRUE(noVideos.result.error());
    EXPECT_EQ(noVideos.result.error()->type, ErrorType::dataParsing);
    auto unknown = wait<std::vector<Video>>([&](auto done) { manager.importExistingMedia(99999, done); });
    ASSERT_TRUE(unknown.result.error());
    EXPECT_EQ(unknown.result.error()->localizedDescription, "Invalid import data.");
}

TEST(VideoTemplateMappersTest, AssetIDOfAMergeAnswer) {
    // Builds a response by hand with the body as both the result and the additional info. The text
    // "raw" is there to show that the mapping carries `data` along.
    auto answer = [](const json& body) {
        return Response<Dictionary>{Result<Dictionary>::success(body), std::string("raw"), body, std::nullopt};
    };
    EXPECT_EQ(*TemplatesManager::assetID(answer({{"asset_id", 88}})).result.value(), 88);
    // A floating-point number is accepted when it is whole, so 88.0 gives 88. The loop below shows
    // that 88.5 is refused rather than rounded, and that text, null and booleans are not
    // converted.
    EXPECT_EQ(*TemplatesManager::assetID(answer({{"asset_id", 88.0}})).result.value(), 88);
    for (const json& body : {json{{"asset_id", "88"}}, json{{"asset_id", 88.5}}, json{{"status", true}},
                             json{{"asset_id", nullptr}}, json{{"asset_id", true}}}) {
        auto mapped = TemplatesManager::assetID(answer(body));
        ASSERT_TRUE(mapped.result.error()) << body;
        EXPECT_EQ(mapped.result.error()->type, ErrorType::dataParsing) << body;
        EXPECT_EQ(mapped.data, "raw");
    }
    // A response that has already failed keeps its own error and is not turned into a
    // `dataParsing` failure, although its body has no `asset_id` either.
    const OVError refused("No", ErrorType::general, -1);
    auto failure =
        TemplatesManager::assetID({Result<Dictionary>::failure(refused), std::nullopt, json::object(), std::nullopt});
    EXPECT_EQ(*failure.result.error(), refused);
}

TEST_F(VideoTemplateRequestsTest, DiagnosticsNeverHoldTheAddressOrItsQuery) {
    // Sets up three kinds of failure, each for one request: a refusal for the first template call,
    // a template that cannot be decoded for the second, and a dropped connection for the music
    // call.
    backend.answerJSON("GET", "/video-templates", {{"status", false}, {"message", "Nope"}, {"code", 500}}, 500, 1);
    backend.answerJSON("GET", "/video-templates", {{"video_template_cards", {{{"id", "x"}}}}}, 200, 1);
    backend.dropConnection("GET", "/media/library", 1);
    // Capturing has to begin before the first call. The results are ignored, because only what is
    // written to stderr matters here.
    testing::internal::CaptureStderr();
    wait<std::vector<VideoTemplate>>([&](auto done) { manager.fetchTemplates(done); });
    wait<std::vector<VideoTemplate>>([&](auto done) { manager.fetchTemplates(done); });
    wait<std::vector<Audio>>([&](auto done) { manager.fetchMediaLibrary(AudioGenre::jazz, done); });
    wait<std::vector<Video>>([&](auto done) { manager.importLocalFile("a.png", 1, "d", done); });
    const std::string output = testing::internal::GetCapturedStderr();
    // Proves that diagnostics were written at all. With empty output, every check in the loop
    // below would pass without meaning anything.
    EXPECT_NE(output.find("cannot decode"), std::string::npos) << output;
    // "flows" stands for the e-mail address because it occurs in both the plain and the
    // percent-encoded form, so neither can slip through.
    for (const std::string& secret : {flowsToken, std::string("flows"), std::string("authentication_token"),
                                      std::string("127.0.0.1"), std::string("genre=")}) {
        EXPECT_EQ(output.find(secret), std::string::npos) << secret << " in:\n" << output;
    }
}

} // namespace
} // namespace ov
