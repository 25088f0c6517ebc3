/*
 * Tests the list of video templates on three levels: the view model alone, the list screen against
 * a local back end, and the size of the window around such screens. The view model test hands
 * answers straight to handleTemplates and records what the two bindables report. The screen tests
 * run as a signed-in user, let the controller send its own requests, and wait for the collection
 * view or the no-data view to change. Clicks on a template end in the replaceable openTemplate
 * handler, which the fixture points at its own list of ids.
 */
#include "backend/BackendTestSupport.h"
#include "foundation/WindowSizes.h"
#include "foundation/controls/NoDataView.h"
#include "foundation/controls/Screenshots.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"
#include "templates/VideoFlowsWindow.h"
#include "templates/VideoTemplatesListController.h"

#include <QTest>

#include <gtest/gtest.h>

namespace ov {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The component is the field under test: nullopt and an empty string both count as no custom
// component, while other text hides the template from the list.
VideoTemplate templateNamed(std::int64_t id, const std::string& name, std::optional<std::string> component) {
    VideoTemplate t;
    t.id = id;
    t.name = name;
    t.createdAt = "2021-05-03T23:30:00.000Z";
    t.customComponentName = std::move(component);
    return t;
}

TEST(TemplateListViewModel, ListsTemplatesWithoutACustomComponentAndKeepsThemOnFailure) {
    auto model = VideoTemplatesListViewModel::make();
    std::vector<std::vector<std::string>> shown;
    std::vector<std::string> errors;
    model->videoTemplatesBindable->observer = [&](const std::vector<VideoTemplate>& list) {
        std::vector<std::string> names;
        for (const auto& t : list) names.push_back(t.name);
        shown.push_back(names);
    };
    model->errorBindable->observer = [&](const OVError& e) { errors.push_back(e.localizedDescription); };

    // Of the three templates, "Carousel" has a component and is dropped, so the first list shown
    // is "Tour", "Story". The failure goes to errorBindable alone, and the last answer loses its
    // single template and shows an empty list. Three answers therefore give two lists and one
    // error.
    model->handleTemplates(Result<std::vector<VideoTemplate>>::success(
        {templateNamed(1, "Tour", std::nullopt), templateNamed(2, "Carousel", "testimonial_carousel"),
         templateNamed(3, "Story", "")}));
    model->handleTemplates(
        Result<std::vector<VideoTemplate>>::failure(OVError("Server down", ErrorType::general, 500)));
    model->handleTemplates(Result<std::vector<VideoTemplate>>::success({templateNamed(2, "Carousel", "c")}));
    // The observers may run later than handleTemplates, so both counts are awaited before the
    // entries are read by index.
    ASSERT_TRUE(test::waitUntil([&] { return shown.size() == 2 && errors.size() == 1; }));
    EXPECT_EQ(shown[0], (std::vector<std::string>{"Tour", "Story"}));
    EXPECT_EQ(shown[1], std::vector<std::string>{}) << "only custom templates: the empty list";
    EXPECT_EQ(errors[0], "Server down");
}

const std::string listEmail = "list@x.io";
const std::string listToken = "tok-list";

class TemplateListTest : public test::SignedInBackendTest {
protected:
    TemplateListTest() : SignedInBackendTest(listEmail, listToken) {}

    // The handler is shared by the controllers and outlives a test, and it captures this fixture.
    // It has to be cleared in TearDown, before the fixture is destroyed, or a later click would
    // write into a dead object.
    void SetUp() override {
        SignedInBackendTest::SetUp();
        VideoTemplatesListController::openTemplate() = [this](const VideoTemplate& t) { opened.push_back(t.id); };
    }
    void TearDown() override {
        VideoTemplatesListController::openTemplate() = nullptr;
        SignedInBackendTest::TearDown();
    }

    // Gives null when the item is not a template cell, so check the first one before reading its
    // labels.
    VideoTemplatesCollectionViewCell* cell(VideoTemplatesListController& list, int index) {
        return qobject_cast<VideoTemplatesCollectionViewCell*>(list.collectionView()->item(index));
    }
    // Null stands for "not visible", which lets a wait test for the view and its visibility in one
    // step.
    NoDataView* shownNoDataView(VideoTemplatesListController& list) {
        return list.noDataView()->isVisible() ? list.noDataView() : nullptr;
    }

    std::vector<std::int64_t> opened;
};

TEST_F(TemplateListTest, ShowsTheListedTemplatesAndOpensTheClickedOne) {
    auto* list = platform::makeView<VideoTemplatesListController>();
    list->show();
    ASSERT_TRUE(test::waitUntil([&] { return list->collectionView()->numberOfItems() == 2; }));
    EXPECT_FALSE(list->activityIndicator()->isAnimating());
    auto* first = cell(*list, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->title1()->text(), "Product tour");
    EXPECT_EQ(first->subtitle()->text(), "Created on 03-05-2021");
    EXPECT_EQ(first->size(), QSize(388, 110));
    // Integer division: 388 / 3 is 129, plus 20 gives a preview 149 wide.
    EXPECT_EQ(first->previewImage()->geometry(), QRect(0, 5, 388 / 3 + 20, 100));
    EXPECT_EQ(cell(*list, 1)->title1()->text(), "Customer story");
    EXPECT_EQ(cell(*list, 1)->subtitle()->text(), "Created on 20-11-2022");
    test::spinEventLoop(200ms); // the thumbnails' answers (the local back end has none: placeholders)
    test::saveScreenshot(*list, "templates-list");

    // The click calls the handler directly, so the id can be checked without a wait.
    QTest::mouseClick(cell(*list, 1), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::int64_t>{2});
    delete list;
}

TEST_F(TemplateListTest, ErrorStateOverTheOldListRetriesAndEmptyStateHasNoButton) {
    auto* list = platform::makeView<VideoTemplatesListController>();
    list->resize(VideoTemplatesListController::viewSize);
    // The list loads once when made and again when shown. Each answer that arrives is shown, so
    // the failure is the answer to the last request: the one of showing the list.
    ASSERT_TRUE(test::waitUntil([&] { return list->collectionView()->numberOfItems() == 2; }));
    // The load made at construction must be over before the failure is set up. Otherwise that
    // first request could take the error and the list would have no old items to keep.
    ASSERT_EQ(backend.requestsTo("/video-templates").size(), 1u);

    backend.answerJSON("GET", "/video-templates", {{"message", "The templates are resting."}}, 500, 1);
    list->show();
    ASSERT_TRUE(test::waitUntil([&] { return shownNoDataView(*list) != nullptr; }));
    EXPECT_EQ(list->collectionView()->numberOfItems(), 2) << "the old list stays under the error";
    ASSERT_NE(list->noDataView()->actionButton(), nullptr);
    EXPECT_EQ(list->noDataView()->actionButton()->text(), "Retry");
    test::saveScreenshot(*list, "templates-list-error");

    backend.answerJSON("GET", "/video-templates",
                       {{"status", true},
                        {"video_template_cards",
                         {{{"id", 3},
                           {"template_name", "Carousel"},
                           {"created_at", "x"},
                           {"updated_at", "x"},
                           {"custom_component_name", "carousel"}}}}},
                       200, 1);
    // Calls the button's action directly, which sends the request that receives the list with only
    // a custom template.
    list->noDataView()->actionButtonClicked();
    // Wait for the empty list first: the error view is still visible at this point, so a wait for
    // the no-data view alone would pass at once on the old state.
    ASSERT_TRUE(test::waitUntil([&] { return list->collectionView()->numberOfItems() == 0; }));
    ASSERT_TRUE(test::waitUntil([&] { return shownNoDataView(*list) != nullptr; }));
    EXPECT_EQ(list->noDataView()->actionButton(), nullptr) << "the empty state has no button";
    test::saveScreenshot(*list, "templates-list-empty");
    delete list;
}

// The Video Flows window keeps the video flows' standard size, and the screen it holds fills it.
TEST(VideoFlowsWindowTest, TheWindowAndItsScreenHaveTheStandardSize) {
    const QSize standard(videoFlowsWindowSize.width, videoFlowsWindowSize.height);
    VideoFlowsWindow window;
    auto* screen = new QWidget;
    screen->resize(420, 520);
    window.setContentView(screen);
    window.show();
    // The resize comes after show and asks for another size on purpose of the check: the window
    // must hold its standard size, and the screen, made 420 × 520, must be stretched to it from
    // the top left corner.
    window.resize(800, 800);
    EXPECT_EQ(window.size(), standard);
    EXPECT_EQ(screen->geometry(), QRect(QPoint(0, 0), standard));
}

} // namespace
} // namespace ov
