/*
 * Runs the teleprompter's script list widget against a local back end, through adding, editing,
 * deleting, choosing and showing errors. A test first seeds scripts or queues an answer, then
 * calls open(), which builds the widget and waits for its first fetch; whatever that fetch should
 * see must be in place by then. The widget's alert is replaced by a recorder, so a modal question
 * is answered at once and does not block. Results are read from the widget's views, from the back
 * end's request log and from the text handed to the delegate.
 */
#include "backend/BackendTestSupport.h"
#include "foundation/controls/Screenshots.h"
#include "pickers/TPScriptsListView.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

using namespace std::chrono_literals;
using Fields = std::map<std::string, std::string>;

const std::string scriptsEmail = "scripts@x.io";
const std::string scriptsToken = "tok-scripts";

// Keeps the contents handed over in their order, so a test can compare a whole sequence, including
// the empty text that closing sends.
class Listener final : public TpViewDelegate {
public:
    void didSelectScript(const std::string& content) override { received.push_back(content); }
    std::vector<std::string> received;
};

// What one alert was asked to show, recorded by the hook that open() installs in place of a
// dialog.
struct AlertCall {
    QString message;
    QString informative;
    QStringList buttons;
};

class TPScriptsListViewTest : public SignedInBackendTest {
protected:
    TPScriptsListViewTest() : SignedInBackendTest(scriptsEmail, scriptsToken) {}

    void TearDown() override {
        // Deleted before the base TearDown, while host and listener still exist. Deleting a child
        // also takes it out of host's children, so host does not delete it again. The pointer is
        // still null in a test that never got as far as open().
        delete list;
        SignedInBackendTest::TearDown();
    }

    // Opens the list (it fetches at once) in a dark host, as the teleprompter shows it.
    void open() {
        host.resize(520, 360);
        QPalette p = host.palette();
        p.setColor(QPalette::Window, QColor(0x26, 0x26, 0x26));
        host.setPalette(p);
        host.setAutoFillBackground(true);
        list = new TPScriptsListView(&host);
        list->move(10, 10);
        list->delegate = &listener;
        // Installed before the wait below, so an alert raised by the first fetch is recorded too.
        list->runAlert = [this](const QString& m, const QString& i, const QStringList& b) {
            alerts.push_back({m, i, b});
            return alertAnswer;
        };
        host.show();
        ASSERT_TRUE(loaded());
    }
    // Waits for the model's flag and for the spinner, as one of them may change before the other.
    bool loaded() {
        return waitUntil([&] { return !list->viewModel().isLoading && !list->activityIndicator()->isAnimating(); });
    }
    // Compares a label's whole text. isVisibleTo(list) looks at the widgets between label and
    // list, so a label inside a hidden sub-view does not count.
    bool shows(const QString& text) const {
        for (auto* label : list->findChildren<QLabel*>()) {
            if (label->isVisibleTo(list) && label->text() == text) return true;
        }
        return false;
    }
    // Goes through the form from the button to the reloaded list. The return of allScript() marks
    // an accepted save, so a save that fails makes the first wait time out.
    void add(const QString& title, const QString& text) {
        list->addScriptButtonClicked();
        list->titleText()->setText(title);
        list->scriptText()->setPlainText(text);
        list->saveButtonClicked();
        ASSERT_TRUE(waitUntil([&] { return list->allScript()->isVisible(); }));
        ASSERT_TRUE(loaded());
    }
    // Stores the scripts one after the other, waiting for each, so their order on the back end is
    // the order given. They are sent without an id, which the back end assigns.
    void seed(const std::vector<std::pair<std::string, std::string>>& scripts) {
        TeleprompterRequestManager manager;
        for (const auto& script : scripts) {
            wait<bool>([&](auto done) {
                manager.createScript(TPScript{std::nullopt, script.first, script.second, 1}, done);
            });
        }
    }

    QWidget host;
    TPScriptsListView* list = nullptr;
    Listener listener;
    std::vector<AlertCall> alerts;
    // Answer of the hook set in open(). For the delete question 1000 means the first button,
    // "Cancel", and 1001 the second, "Delete".
    int alertAnswer = 1000;
};

TEST_F(TPScriptsListViewTest, EmptyThenFilledByTheForm) {
    open();
    // The 520 x 360 host less 10 on each side, in line with the move(10, 10) in open().
    EXPECT_EQ(list->size(), QSize(500, 340));
    EXPECT_TRUE(list->noDataView()->isVisible());
    EXPECT_TRUE(shows("No scripts!"));
    EXPECT_TRUE(shows("No scripts shared with you currently"));
    saveScreenshot(host, "script-list-empty");

    list->addScriptButtonClicked();
    EXPECT_FALSE(list->allScript()->isVisible());
    EXPECT_TRUE(list->addScriptView()->isVisible());
    list->titleText()->setText("Product demo");
    list->scriptText()->setPlainText("Hi, I am going to walk you through the new release.");
    saveScreenshot(host, "script-list-form");
    list->saveButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return list->allScript()->isVisible(); }));
    ASSERT_TRUE(loaded());
    add("Weekly update", "Three things happened this week.");
    // The form refuses an empty field but does not trim, so two spaces pass and make the third
    // row.
    add("  ", "A title of spaces is a title.");
    ASSERT_EQ(list->rows().size(), 3u);
    EXPECT_FALSE(list->noDataView()->isVisible()) << "a list removes the empty state";
    EXPECT_EQ(list->rows()[0]->titleTextField->text(), "Product demo");
    list->rows()[1]->setHovered(true);
    saveScreenshot(host, "script-list-full");
    list->rows()[1]->setHovered(false);

    // Every script made through the form is sent with visibility 1.
    for (const auto& request : backend.requests()) {
        // The log also holds the list's GET requests, which have no visibility_type; at() would
        // throw for them.
        if (request.method == "POST") {
            EXPECT_EQ(request.bodyFields().at("visibility_type"), "1");
        }
    }
}

TEST_F(TPScriptsListViewTest, EmptyFieldsAreRefusedWithAnAlert) {
    open();
    for (const auto& [title, text] : {std::pair{"", "text"}, std::pair{"title", ""}}) {
        // Removes the list's own fetches from the log, so whatever is in it later came from the
        // refused save.
        backend.clearRequests();
        list->addScriptButtonClicked();
        list->titleText()->setText(title);
        list->scriptText()->setPlainText(text);
        list->saveButtonClicked();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, "Please fill all the fields");
        EXPECT_EQ(alerts[0].informative, "Enter title and script content to save the script");
        EXPECT_EQ(alerts[0].buttons, QStringList{"Ok"});
        EXPECT_TRUE(list->saveButton()->isEnabled());
        // Gives a request time to arrive; without the wait an empty log would prove nothing.
        spinEventLoop(100ms);
        EXPECT_TRUE(backend.requests().empty());
        alerts.clear();
        // Returns to the list, so that the second round opens the form afresh.
        list->backButtonClicked();
    }
}

TEST_F(TPScriptsListViewTest, EditingSendsTheRowsIdAndVisibilityOne) {
    seed({{"Intro", "Hello"}});
    open();
    ASSERT_EQ(list->rows().size(), 1u);
    // Copied before the save, because the reload that follows replaces allScripts.
    const auto id = list->viewModel().allScripts[0].id;
    list->editScriptButtonClicked(0);
    EXPECT_EQ(list->titleText()->text(), "Intro");
    EXPECT_EQ(list->scriptText()->toPlainText(), "Hello");
    list->titleText()->setText("Intro, again");
    backend.clearRequests();
    list->saveButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return list->allScript()->isVisible(); }));
    ASSERT_TRUE(loaded());
    const auto log = backend.requests();
    // The PUT comes first, as the log was cleared just before saving; the list fetch after it may
    // add entries.
    ASSERT_GE(log.size(), 1u);
    EXPECT_EQ(log[0].method, "PUT");
    EXPECT_EQ(log[0].path, "/video_scripts/" + std::to_string(*id));
    EXPECT_EQ(log[0].bodyFields(),
              (Fields{{"title", "Intro, again"}, {"script_text", "Hello"}, {"visibility_type", "1"}}));
    EXPECT_EQ(list->rows()[0]->titleTextField->text(), "Intro, again");
}

TEST_F(TPScriptsListViewTest, AFailedSaveKeepsTheFormAndShowsTheErrorLater) {
    open();
    // The failure is in the body: the HTTP code is 200, but status is false. The last argument
    // makes the answer apply to one request.
    backend.answerJSON("POST", "/video_scripts", {{"status", false}, {"message", "Script store is full."}}, 200, 1);
    list->addScriptButtonClicked();
    list->titleText()->setText("T");
    list->scriptText()->setPlainText("Body");
    list->saveButtonClicked();
    EXPECT_FALSE(list->saveButton()->isEnabled()) << "while the answer is awaited";
    ASSERT_TRUE(waitUntil([&] { return list->saveButton()->isEnabled(); }));
    EXPECT_TRUE(list->addScriptView()->isVisible());
    EXPECT_EQ(list->titleText()->text(), "T");
    EXPECT_EQ(list->scriptText()->toPlainText(), "Body");
    // The form is released first and the alert follows later; this check and the wait after it
    // hold that order.
    EXPECT_TRUE(alerts.empty()) << "half a second later";
    ASSERT_TRUE(waitUntil([&] { return !alerts.empty(); }, 5s));
    EXPECT_EQ(alerts[0].message, "Script store is full.");

    // Errors the user need not see.
    alerts.clear();
    for (ErrorType quiet : {ErrorType::noData, ErrorType::timeOut, ErrorType::cancel}) {
        list->showScriptErrorAlert(OVError("quiet", quiet, 0));
    }
    // Longer than the half second after which an error is shown, so an alert for one of the quiet
    // types would have come by now.
    spinEventLoop(800ms);
    EXPECT_TRUE(alerts.empty());
}

// The confirmation is modal: while it is open the list may be reloaded. The script deleted is the
// one whose button the user clicked.
TEST_F(TPScriptsListViewTest, DeleteRemovesTheScriptClickedEvenIfTheListChangedMeanwhile) {
    seed({{"First", "one"}, {"Second", "two"}, {"Third", "three"}});
    open();
    ASSERT_EQ(list->rows().size(), 3u);
    const auto clicked = list->viewModel().allScripts[1]; // "Second"
    list->runAlert = [&](const QString& m, const QString&, const QStringList& b) {
        alerts.push_back({m, "", b});
        // Meanwhile a reload put the rows in another order.
        auto& scripts = list->viewModel().allScripts;
        std::reverse(scripts.begin(), scripts.end());
        return 1001;
    };
    list->deleteScriptButtonClicked(1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Are you sure you want to delete this script");
    EXPECT_EQ(alerts[0].buttons, (QStringList{"Cancel", "Delete"}));
    ASSERT_TRUE(waitUntil([&] { return list->viewModel().allScripts.size() == 2; }));
    for (const auto& script : list->viewModel().allScripts) EXPECT_NE(script.id, clicked.id);

    // "Cancel" deletes nothing.
    list->runAlert = [](const QString&, const QString&, const QStringList&) { return 1000; };
    backend.clearRequests();
    list->deleteScriptButtonClicked(0);
    spinEventLoop(100ms);
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(TPScriptsListViewTest, ChoosingAndCancelling) {
    seed({{"With text", "Read this"}});
    open();
    // A script without content (made elsewhere) hands a single space.
    list->viewModel().allScripts.push_back(TPScript{99, "Empty", std::nullopt, 1});
    list->chooseRow(0);
    // Reaches the script pushed into the model above, with no reload in between.
    list->chooseRow(1);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(listener.received, (std::vector<std::string>{"Read this", " "}));
    EXPECT_EQ(list->delegate, &listener) << "a choice keeps the delegate";
    list->show();
    list->closeButtonClicked();
    // Closing hands over empty text, which differs from the single space of a script without
    // content.
    EXPECT_EQ(listener.received.back(), "");
    EXPECT_EQ(list->delegate, nullptr) << "Cancel forgets it";
}

TEST_F(TPScriptsListViewTest, AFailedListShowsRetry) {
    // An empty array with status true is taken as a data error here. It is queued for one request,
    // so Retry reaches the back end's own list.
    backend.answerJSON("GET", "/video_scripts", {{"status", true}, {"scripts", nlohmann::json::array()}}, 200, 1);
    open();
    ASSERT_TRUE(list->noDataView()->isVisible());
    EXPECT_TRUE(shows(QString::fromStdString(OVError::dataError().localizedDescription)));
    ASSERT_NE(list->noDataView()->actionButton(), nullptr);
    saveScreenshot(host, "script-list-error");
    // Stored after the failed fetch, so the row can appear only if Retry really fetches again.
    seed({{"Back again", "text"}});
    list->noDataView()->actionButtonClicked();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(list->rows().size(), 1u);
    EXPECT_FALSE(list->noDataView()->isVisible());
}

} // namespace
} // namespace ov::test
