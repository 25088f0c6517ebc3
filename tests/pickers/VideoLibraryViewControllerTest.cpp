#include "Tessakit/Localized.h"
#include "foundation/controls/Screenshots.h"
#include "library/ImageManager.h"
#include "pickers/PickerTestSupport.h"
#include "pickers/TemplatePickers.h"
#include "pickers/VBGFilterVc.h"
#include "pickers/VBGSearchVc.h"
#include "pickers/VideoLibraryViewController.h"
#include "templates/VideoTemplatesMergeViewController.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

using json = nlohmann::json;
using Mode = VideoLibraryPickerModel::Mode;

const std::string email = "library-picker@x.io";

class TemplateScreen final : public TemplateDelegate, public BackDel {
public:
    struct Selected {
        bool isImage;
        std::string address;
        std::int64_t id;
        std::int64_t assetType;
    };
    void didSelectLibraryVideo(bool isImage, const std::string& address, const Video& item,
                               std::int64_t assetType) override {
        selected.push_back({isImage, address, item.id.value_or(0), assetType});
        events.push_back("delegate");
    }
    void didApplyVirtualBackground(const std::string& source, const std::string& assetID,
                                   std::int64_t background) override {
        applied.push_back({source, assetID, background});
    }
    std::vector<Selected> selected;
    std::vector<std::tuple<std::string, std::string, std::int64_t>> applied;
    std::vector<std::string> events;
};

struct AlertCall {
    QString message;
    QString informative;
};

class VideoLibraryViewControllerTest : public SignedInBackendTest {
protected:
    VideoLibraryViewControllerTest() : SignedInBackendTest(email, "tok-library-picker") {}
    void SetUp() override {
        SignedInBackendTest::SetUp();
        Tessakit::localised.fileName = Tessakit::applicationTableName;
    }
    void TearDown() override {
        delete picker;
        Tessakit::localised.fileName = Tessakit::defaultTableName;
        SignedInBackendTest::TearDown();
    }
    // A picture once the thumbnails have come.
    void picture(QWidget& widget, const std::string& name) {
        waitUntil([] { return ImageManager::shared().pendingCount() == 0; });
        saveScreenshot(widget, name);
    }

    void open(Mode mode) {
        host.resize(650, 650);
        picker = platform::makeView<VideoLibraryViewController>(mode, &host);
        picker->delegate = &screen;
        picker->backdelegate = &screen;
        picker->runAlert = [this](const QString& m, const QString& i, const QStringList&) {
            alerts.push_back({m, i});
            return 1000;
        };
        picker->setGeometry(host.rect());
        host.show();
        ASSERT_TRUE(
            waitUntil([&] { return !picker->viewModel().isLoading() && !picker->viewModel().totalVideos().empty(); }));
    }
    void click(QWidget* widget) {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    bool settled() {
        return waitUntil([&] { return !picker->viewModel().isLoading(); });
    }

    QWidget host;
    VideoLibraryViewController* picker = nullptr;
    TemplateScreen screen;
    std::vector<AlertCall> alerts;
};

TEST_F(VideoLibraryViewControllerTest, BackgroundsAreChosenThenAppliedToTheCardsVideo) {
    const auto video = backend.addLibraryVideo({{"email", email}, {"title", "Card clip"}, {"rendered", true}});
    const std::int64_t asset = video["id"].get<std::int64_t>();
    host.resize(650, 650);
    picker = platform::makeView<VideoLibraryViewController>(Mode::virtualBackground, &host);
    picker->backdelegate = &screen;
    picker->viewModel().virtualassetId = asset;
    picker->runAlert = [this](const QString& m, const QString& i, const QStringList&) {
        alerts.push_back({m, i});
        return 1000;
    };
    picker->setGeometry(host.rect());
    host.show();
    ASSERT_TRUE(waitUntil([&] { return picker->collectionView()->numberOfItems() == 4; }));
    ASSERT_TRUE(waitUntil([&] { return picker->categoriesButton()->label()->text() == "Backgrounds"; }))
        << "the default category of the masked answer";
    EXPECT_TRUE(picker->filterView()->isVisible());
    EXPECT_TRUE(picker->applyButton()->isVisible());
    EXPECT_FALSE(picker->paging.hasMoreRows);

    picker->uploadbackground();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Alert");
    EXPECT_EQ(alerts[0].informative, "Please select Virtual Background..");

    click(picker->cell(1));
    EXPECT_TRUE(picker->cell(1)->isHighlighted());
    EXPECT_FALSE(picker->cell(0)->isHighlighted());
    EXPECT_TRUE(screen.applied.empty()) << "nothing is handed back before Apply";
    picture(*picker, "library-picker-backgrounds");

    click(picker->applyButton());
    ASSERT_TRUE(waitUntil([&] { return !screen.applied.empty(); }));
    const auto& [source, assetText, background] = screen.applied[0];
    EXPECT_EQ(assetText, std::to_string(asset));
    EXPECT_EQ(background, picker->viewModel().totalVideos()[1].id);
    EXPECT_EQ(source, backend.baseURL() + "video/" + assetText + "/virtual/" + std::to_string(background) + ".mp4");
}

TEST_F(VideoLibraryViewControllerTest, FilterSheetChoosesTheContentType) {
    open(Mode::virtualBackground);
    click(picker->filterbyLb());
    VBGFilterVc* sheet = picker->filterSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(sheet->geometry(), QRect(0, 650 - 250, 650, 250)) << "the bottom strip";
    EXPECT_TRUE(sheet->isChecked(0)) << "no type chosen yet: All Types";
    picture(*picker, "library-picker-filter-sheet");

    backend.clearRequests();
    click(sheet->row(2)); // "Only Images"
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_TRUE(settled());
    const auto asked = requestsTo(backend, "/video/get_all_videos");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].queryFields()["fetch_images"], "true");
    EXPECT_EQ(asked[0].queryFields()["fetch_videos"], "false");
    EXPECT_FALSE(picker->filterView()->isVisible()) << "no filter bar after a choice";

    // Opened again (from the model's state) it shows the choice; the same row again keeps it.
    picker->vwClicked();
    sheet = picker->filterSheet();
    EXPECT_TRUE(sheet->isChecked(2));
    click(sheet->row(2));
    EXPECT_EQ(picker->viewModel().contentType(), MediaContentType::images);
    ASSERT_TRUE(settled());

    // The close mark hands nothing back.
    picker->vwClicked();
    backend.clearRequests();
    click(picker->filterSheet()->cancelImg());
    EXPECT_FALSE(picker->filterSheet()->isVisible());
    EXPECT_TRUE(requestsTo(backend, "/video/get_all_videos").empty());
}

TEST_F(VideoLibraryViewControllerTest, SearchSheetHandsThePickBackForOneApply) {
    const auto video = backend.addLibraryVideo({{"email", email}, {"title", "Card clip"}, {"rendered", true}});
    open(Mode::virtualBackground);
    picker->viewModel().virtualassetId = video["id"].get<std::int64_t>();
    click(picker->searchlb());
    VBGSearchVc* sheet = picker->searchSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(sheet->geometry(), picker->rect());
    EXPECT_EQ(sheet->viewModel().categoryId, 1) << "the picker's category";

    backend.clearRequests();
    QTest::keyClicks(sheet->titleTextField(), "sof");
    QTest::keyClick(sheet->titleTextField(), Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_TRUE(requestsTo(backend, "/video/0/1/search_videos").empty()) << "three characters send nothing";

    QTest::keyClicks(sheet->titleTextField(), "t");
    QTest::keyClick(sheet->titleTextField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet->collectionView()->numberOfItems() == 1; }));
    const auto asked = requestsTo(backend, "/video/0/1/search_videos");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].queryFields()["search_token"], "soft");
    EXPECT_EQ(asked[0].queryFields()["cat_id"], "1");
    EXPECT_EQ(asked[0].queryFields().count("email"), 0u);
    picture(*picker, "library-picker-search-sheet");

    // Nothing found in the category: "No Data".
    sheet->titleTextField()->setText("forest");
    QTest::keyClick(sheet->titleTextField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet->noData()->isVisible(); }));
    picture(*picker, "library-picker-search-no-data");
    sheet->titleTextField()->setText("soft light");
    QTest::keyClick(sheet->titleTextField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet->collectionView()->numberOfItems() == 1; }));
    EXPECT_FALSE(sheet->noData()->isVisible());

    click(sheet->cell(0));
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !screen.applied.empty(); }));
    EXPECT_EQ(requestsTo(backend, "/video/virtualbg/apply").size(), 1u) << "one apply, never two";
    EXPECT_EQ(std::get<2>(screen.applied[0]), 502) << "Soft light";

    // The way back: Back closes the sheet and leaves the picker as it was.
    picker->searchlbClicked();
    click(picker->searchSheet()->backButton());
    EXPECT_FALSE(picker->searchSheet()->isVisible());
    EXPECT_TRUE(picker->isVisible());
}

TEST_F(VideoLibraryViewControllerTest, ImportPicksCloseThePickerAndHandTheItemBack) {
    backend.answerJSON("GET", "/video/get_all_videos",
                       {{"status", true},
                        {"libraries", json::array({libraryItem(7, "Logo", true, 19), libraryItem(8, "Intro", false, 6),
                                                   libraryItem(9, "Spec sheet", true, 14), libraryItem(10, "Clip")})}});
    open(Mode::importVideo);
    int dismissed = 0;
    picker->onDismiss = [&] { ++dismissed; };
    picker->videoPickerHandler = [this](const Video&) { screen.events.push_back("handler"); };
    ASSERT_TRUE(waitUntil([&] { return picker->collectionView()->numberOfItems() == 4; }));
    EXPECT_FALSE(picker->filterView()->isVisible());
    EXPECT_EQ(picker->applyButton(), nullptr);
    EXPECT_EQ(picker->cell(1)->overlay()->size(), QSize(30, 23)) << "the GIF mark";
    EXPECT_FALSE(picker->cell(2)->playsLabel()->isVisible()) << "a document has no play count";
    picture(*picker, "library-picker-import");

    click(picker->cell(3));
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(dismissed, 1);
    ASSERT_EQ(screen.selected.size(), 1u);
    EXPECT_EQ(screen.events, (std::vector<std::string>{"handler", "delegate"})) << "the handler first";
    EXPECT_FALSE(screen.selected[0].isImage);
    EXPECT_EQ(screen.selected[0].address, "http://127.0.0.1:1/preview/10.mp4");

    screen.events.clear();
    picker->show();
    click(picker->cell(0));
    ASSERT_EQ(screen.selected.size(), 2u);
    EXPECT_EQ(screen.events, std::vector<std::string>{"delegate"}) << "a picture skips the handler";
    EXPECT_EQ(screen.selected[1].address, "http://127.0.0.1:1/thumb/7.jpg");
    EXPECT_EQ(screen.selected[1].assetType, 19);
}

TEST_F(VideoLibraryViewControllerTest, TheMergeScreensPickerHandsBackTheItemsAssetType) {
    backend.answerJSON(
        "GET", "/video/get_all_videos",
        {{"status", true}, {"libraries", json::array({libraryItem(8, "Intro", false, 17), libraryItem(10, "Clip")})}});
    registerTemplatePickers();
    struct Pick {
        std::int64_t id;
        bool isImage;
        std::string address;
        std::int64_t assetType;
    };
    std::vector<Pick> picks;
    LibraryPickRequest request;
    request.kind = LibraryPickRequest::Kind::importVideo;
    request.picked = [&picks](const Video& item, bool isImage, const std::string& address, std::int64_t assetType) {
        picks.push_back({item.id.value_or(0), isImage, address, assetType});
    };
    host.resize(650, 650);
    // The picker deletes itself once it is done: it is not the fixture's to delete.
    QPointer<VideoLibraryViewController> made = qobject_cast<VideoLibraryViewController*>(
        VideoTemplatesMergeViewController::libraryPickerFactory()(&host, request));
    ASSERT_TRUE(made);
    made->setGeometry(host.rect());
    host.show();
    ASSERT_TRUE(waitUntil([&] { return made->collectionView()->numberOfItems() == 2; }));
    click(made->cell(0));
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].id, 8);
    EXPECT_FALSE(picks[0].isImage);
    EXPECT_EQ(picks[0].address, "http://127.0.0.1:1/preview/8.mp4");
    EXPECT_EQ(picks[0].assetType, 17);
    VideoTemplatesMergeViewController::libraryPickerFactory() = nullptr;
}

TEST_F(VideoLibraryViewControllerTest, EmptyAndFailedListsShowTheirViewsAndRetry) {
    backend.answerJSON("GET", "/video/get_all_videos", {{"status", true}, {"libraries", json::array()}}, 200, 1);
    backend.answerJSON("GET", "/video/get_all_videos", {{"status", false}, {"message", "Server is busy"}}, 200, 1);
    host.resize(650, 650);
    picker = platform::makeView<VideoLibraryViewController>(Mode::importImage, &host);
    picker->setGeometry(host.rect());
    host.show();
    ASSERT_TRUE(waitUntil([&] { return picker->noDataView()->isVisible(); }));
    EXPECT_TRUE(picker->findChildren<QLabel*>().size() > 0);
    picture(*picker, "library-picker-empty");

    picker->refreshList();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(waitUntil([&] { return picker->noDataView()->actionButton() != nullptr; }));
    picture(*picker, "library-picker-error");
    // Retry asks again and shows the listing.
    backend.clearRequests();
    picker->noDataView()->actionButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return picker->collectionView()->numberOfItems() > 0; }));
    EXPECT_FALSE(picker->noDataView()->isVisible());
    EXPECT_EQ(requestsTo(backend, "/video/get_all_videos").size(), 1u);
}

} // namespace
} // namespace ov::test
