/*
 * Tests how a virtual background is applied to a card's clip and taken off again, with the overlay
 * that shows the progress. A test applies the background through the local back end and reports it
 * to the session, which waits two seconds on a manual clock and then asks for the status until a
 * final answer or a failed request. The session reports through callbacks: onChange records the
 * text and refreshes the overlay, and onApplied records the card, clip and background. The overlay
 * reads the session's phase, and its buttons lead back to the session to close or retry.
 */
#include "foundation/controls/Screenshots.h"
#include "pickers/PickerTestSupport.h"
#include "templates/VirtualBackgroundOverlay.h"
#include "templates/VirtualBackgroundSession.h"

#include <QTest>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using Phase = VirtualBackgroundSession::Phase;

const std::string sessionEmail = "vbg@x.io";
const std::string applying = "Applying background to the video please wait\u2026";

class VirtualBackgroundSessionTest : public SignedInBackendTest {
protected:
    VirtualBackgroundSessionTest() : SignedInBackendTest(sessionEmail, "tok-vbg") {}

    // The base class comes first because the clip is added to its back end. The id given to that
    // clip is the asset used by the tests.
    void SetUp() override {
        SignedInBackendTest::SetUp();
        const auto video =
            backend.addLibraryVideo({{"email", sessionEmail}, {"title", "Card clip"}, {"rendered", true}});
        asset = video["id"].get<std::int64_t>();
        // The session owns its ManualClock, but the clock's state is shared with the fixture, so a
        // test can move the time from outside.
        session = std::make_unique<VirtualBackgroundSession>(std::make_unique<ManualClock>(clock), 20ms);
        session->onApplied = [this](int card, const std::string& source, std::int64_t background) {
            applied.push_back({card, source, background});
        };
        // While processing, the overlay's text is recorded, in other phases the error text, so a
        // successful end adds an empty string. The overlay is optional: the test of the refused
        // revert runs without one.
        session->onChange = [this] {
            texts.push_back(session->phase() == Phase::processing ? session->overlayText() : session->errorText());
            if (overlay) overlay->refresh();
        };
    }
    // The overlay is built on the session, so it goes first. It is also a child of host, which is
    // destroyed after TearDown; left to host, it would outlive the session it refers to.
    void TearDown() override {
        delete overlay;
        session.reset();
        SignedInBackendTest::TearDown();
    }
    // The picker's apply, through the back end's own route, then the report.
    std::string applyThroughBackend(std::int64_t background) {
        // Blocks until the back end has answered, then tells the session what the picker would.
        // The card is fixed at 2, which the expected results repeat. A failed answer fails the
        // expectation and gives an empty source.
        OnBoardingRequestManager manager;
        const auto answer =
            wait<VBGsetupModel>([&](auto done) { manager.applyVirtualBackground(asset, background, done); });
        EXPECT_TRUE(answer.result.isSuccess());
        const std::string source = answer.result.value() ? answer.result.value()->virtualsrc.value_or("") : "";
        session->didApplyVirtualBackground(2, source, std::to_string(asset), background);
        return source;
    }
    std::size_t statusRequests() const { return requestsTo(backend, "/operation_status/status_of").size(); }
    // Call this before applying. The geometry is set by hand, and the refresh after show puts the
    // overlay in line with the session, since no onChange has run yet.
    void showOverlay() {
        host.resize(480, 270);
        overlay = platform::makeView<VirtualBackgroundOverlay>(*session, &host);
        overlay->setGeometry(host.rect());
        host.show();
        overlay->refresh();
    }

    struct Applied {
        int card;
        std::string source;
        std::int64_t background;
        bool operator==(const Applied&) const = default;
    };
    std::int64_t asset = 0;
    std::shared_ptr<ManualClock::State> clock = std::make_shared<ManualClock::State>();
    std::unique_ptr<VirtualBackgroundSession> session;
    std::vector<Applied> applied;
    std::vector<std::string> texts;
    QWidget host;
    VirtualBackgroundOverlay* overlay = nullptr;
};

TEST_F(VirtualBackgroundSessionTest, ApplyWaitsTwoSecondsThenPollsToTheEndAndRevertBringsTheClipBack) {
    showOverlay();
    const std::string source = applyThroughBackend(502);
    // rfind with position 0 looks for the text at the start only, so this checks the prefix and
    // leaves the key after it open.
    EXPECT_EQ(source.rfind(backend.baseURL() + "video/" + std::to_string(asset) + "/virtual/502.mp4?key=", 0), 0u)
        << source;
    EXPECT_EQ(session->phase(), Phase::processing);
    EXPECT_TRUE(session->isProcessing()) << "the card's actions wait for the first answer";
    EXPECT_EQ(session->overlayText(), applying + " 0%");
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->loadingLabel()->text().toStdString(), applying + " 0%");
    EXPECT_TRUE(overlay->progressBar()->isAnimating());
    saveScreenshot(*overlay, "vbg-overlay-applying");

    // Stops one millisecond short of the two seconds. The real wait of 30 ms gives a request sent
    // too early the time to reach the back end and be counted.
    ManualClock::advance(*clock, 1999ms);
    QTest::qWait(30);
    EXPECT_EQ(statusRequests(), 0u) << "not before 2 s";
    ManualClock::advance(*clock, 1ms);
    ASSERT_TRUE(waitUntil([&] { return !applied.empty(); }));
    // 51 (progress 0), 52 (progress 50), then 53.
    EXPECT_EQ(statusRequests(), 3u);
    EXPECT_EQ(requestsTo(backend, "/operation_status/status_of")[0].queryFields()["asset_id"], std::to_string(asset));
    EXPECT_FALSE(session->isProcessing());
    // The first text is set before any answer and has one space before the percentage; the two
    // texts made from answers have five. The empty string is the error text after the third answer
    // has brought the session back to idle.
    EXPECT_EQ(texts, (std::vector<std::string>{applying + " 0%", applying + "     0%", applying + "     50%", ""}));
    EXPECT_EQ(applied, (std::vector<Applied>{{2, source, 502}})) << "the card that got the background";
    EXPECT_EQ(session->phase(), Phase::idle);
    EXPECT_FALSE(overlay->isVisible());

    // Remove: the back end answers the clip without the background.
    std::optional<std::pair<int, std::optional<std::string>>> reverted;
    session->onReverted = [&](int card, const std::optional<std::string>& clip) { reverted.emplace(card, clip); };
    session->revert(2, 502, asset);
    ASSERT_TRUE(waitUntil([&] { return reverted.has_value(); }));
    EXPECT_EQ(reverted->first, 2);
    ASSERT_TRUE(reverted->second);
    EXPECT_EQ(reverted->second->rfind(backend.baseURL() + "video/" + std::to_string(asset) + "/source.mp4?key=", 0), 0u)
        << *reverted->second;
    const auto revert = requestsTo(backend, "/video/virtualbg/revert");
    ASSERT_EQ(revert.size(), 1u);
    // Despite its name, videoid carries the background's id, 502; the clip's own id goes under
    // assetId.
    EXPECT_EQ(json::parse(revert[0].body), (json{{"videoid", 502}, {"assetId", asset}}));
}

TEST_F(VirtualBackgroundSessionTest, AFailedStatusKeepsTheOldClipAndShowsTheError) {
    showOverlay();
    // Status 54 is a final failure. Its text must turn up inside the error shown, next to the
    // session's own words, so the two parts are searched for separately.
    backend.answerJSON("GET", "/operation_status/status_of", {{"status", 54}, {"data", {{"text", "No person found"}}}});
    applyThroughBackend(502);
    ManualClock::advance(*clock, 2000ms);
    ASSERT_TRUE(waitUntil([&] { return session->phase() == Phase::failed; }));
    EXPECT_TRUE(applied.empty()) << "the card keeps its clip";
    EXPECT_NE(session->errorText().find("could not be applied"), std::string::npos);
    EXPECT_NE(session->errorText().find("No person found"), std::string::npos);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(overlay->progressBar()->isVisible());
    EXPECT_TRUE(overlay->closeButton()->isVisible());
    EXPECT_FALSE(overlay->retryButton()->isVisible());
    saveScreenshot(*overlay, "vbg-overlay-failed");
    // 60 ms is three times the 20 ms given to the session, enough for further polls to show up in
    // the count.
    QTest::qWait(60);
    EXPECT_EQ(statusRequests(), 1u) << "a final status ends the polls";
    QTest::mouseClick(overlay->closeButton(), Qt::LeftButton);
    EXPECT_EQ(session->phase(), Phase::idle);
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(VirtualBackgroundSessionTest, AFailedStatusRequestHidesTheProgressAndOffersRetry) {
    showOverlay();
    // One request fails with HTTP 504, and the requests after it get the back end's usual answers.
    // This leads to requestFailed, which offers a retry, unlike the failed phase, which offers
    // only closing.
    backend.answerJSON("GET", "/operation_status/status_of", {{"status", false}, {"message", "Gateway timeout"}}, 504,
                       1);
    const std::string source = applyThroughBackend(501);
    ManualClock::advance(*clock, 2000ms);
    ASSERT_TRUE(waitUntil([&] { return session->phase() == Phase::requestFailed; }));
    EXPECT_FALSE(session->isProcessing());
    EXPECT_FALSE(overlay->progressBar()->isVisible());
    EXPECT_TRUE(overlay->retryButton()->isVisible());
    saveScreenshot(*overlay, "vbg-overlay-request-failed");
    QTest::qWait(60);
    EXPECT_EQ(statusRequests(), 1u) << "no poll follows by itself";

    QTest::mouseClick(overlay->retryButton(), Qt::LeftButton);
    EXPECT_EQ(session->phase(), Phase::processing);
    // The clock is not advanced after the click, so a retry polls again without a new two-second
    // wait. It keeps the card and source of the first attempt.
    ASSERT_TRUE(waitUntil([&] { return !applied.empty(); }));
    EXPECT_EQ(applied[0], (Applied{2, source, 501}));
}

TEST_F(VirtualBackgroundSessionTest, ARevertTheBackEndRefusesChangesNothing) {
    // The HTTP status is 200, yet success is false in the body, and that alone must count as a
    // refusal.
    backend.answerJSON("POST", "/video/virtualbg/revert", {{"success", false}, {"msg", "Busy"}}, 200, 1);
    std::optional<OVError> failure;
    bool reverted = false;
    session->onRevertFailed = [&](const OVError& error) { failure = error; };
    session->onReverted = [&](int, const std::optional<std::string>&) { reverted = true; };
    session->revert(0, 502, asset);
    ASSERT_TRUE(waitUntil([&] { return failure.has_value(); }));
    EXPECT_FALSE(reverted);
    session->revert(0, 502, 999999); // an asset the back end does not know
    // Clearing the old error after the call works because the answer arrives through the event
    // loop, which waitUntil runs. An error reported inside revert itself would be wiped here and
    // the wait would time out.
    failure.reset();
    ASSERT_TRUE(waitUntil([&] { return failure.has_value(); }));
    EXPECT_FALSE(reverted);
}

} // namespace
} // namespace ov::test
