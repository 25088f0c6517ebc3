// The mail composer: recipient tokens, the message around the video's picture, the mail it sends
// through a local back end (embedded over the preview page and in a window of its own).
#include "backend/BackendTestSupport.h"
#include "backend/Video.h"
#include "backend/VideoLibraryRequestManager.h"
#include "foundation/controls/OVButton.h"
#include "foundation/controls/Screenshots.h"
#include "library/MailComposerModel.h"
#include "library/MailViewController.h"
#include "library/PreviewViewController.h"
#include "platform/ui/Alert.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>

namespace ov::test {
namespace {

using Tokens = std::vector<std::string>;
// The mark that stands for the picture in the message text. As a std::string it can be joined with
// literals by + in the expectations.
const std::string image(MailComposerModel::imageMark);

TEST(RecipientTokensTest, TypingMakesTokensAtSpacesAndCommas) {
    struct Case {
        const char* name;
        std::vector<const char*> typed; // successive states of the field's text
        Tokens tokens;
        std::string pending;
    };
    // A separator is what turns text into a token. In the pasted case three addresses are followed
    // by one, while the final "d" is not and stays pending.
    const std::vector<Case> cases = {
        {"one address, not ended", {"a", "a@x.io"}, {}, "a@x.io"},
        {"a space ends it", {"a@x.io", "a@x.io "}, {"a@x.io"}, ""},
        {"a comma ends it", {"a@x.io,"}, {"a@x.io"}, ""},
        {"pasted with both", {"a@x.io, b@y.io,c@z.io d"}, {"a@x.io", "b@y.io", "c@z.io"}, "d"},
        {"runs of separators give no empty token", {" ,, a@x.io  ,"}, {"a@x.io"}, ""},
        {"not an address is still a token", {"not-an-address "}, {"not-an-address"}, ""},
    };
    for (const auto& c : cases) {
        RecipientTokens tokens;
        // Fed to one object in turn, as a field reports its text after each change.
        for (const char* text : c.typed) tokens.setPendingText(text);
        EXPECT_EQ(tokens.tokens(), c.tokens) << c.name;
        EXPECT_EQ(tokens.pendingText(), c.pending) << c.name;
    }

    RecipientTokens tokens;
    EXPECT_TRUE(tokens.isEmpty());
    tokens.setPendingText("a@x.io b@y.io c@");
    EXPECT_FALSE(tokens.isEmpty());
    // recipients() adds the pending text to its answer without making it a token; the check of
    // tokens() below still lacks "c@".
    EXPECT_EQ(tokens.recipients(), (Tokens{"a@x.io", "b@y.io", "c@"})) << "the pending text is sent too";
    tokens.remove(0);
    // An index past the end is ignored. One token is left here, so only index 0 exists.
    tokens.remove(7); // nothing there
    EXPECT_EQ(tokens.tokens(), (Tokens{"b@y.io"}));
    // Makes a token of "c@" although no separator followed it.
    tokens.commitPending();
    EXPECT_EQ(tokens.tokens(), (Tokens{"b@y.io", "c@"}));
    // The higher index goes first. After remove(0) one token would be left at index 0, and
    // remove(1) would find nothing.
    tokens.remove(1);
    tokens.remove(0);
    EXPECT_TRUE(tokens.isEmpty());
}

TEST(MailComposerModelTest, MessageSendRuleAndAssets) {
    VideoPreview preview;
    preview.assetID = 42;
    preview.name = "Demo";
    // Without a contact the greeting keeps the literal ${first_name}, a merge field and not a
    // name.
    MailComposerModel plain(preview);
    EXPECT_EQ(plain.greeting(), "Hi ${first_name},\n\nCheck out this video I made for you.\n\n");
    Contact nameless;
    nameless.name = "";
    EXPECT_EQ(MailComposerModel(preview, nameless).greeting(), plain.greeting()) << "an empty name greets no one";
    Contact ada;
    ada.name = "Ada";
    EXPECT_EQ(MailComposerModel(preview, ada).greeting(), "Hi Ada,\n\nCheck out this video I made for you.\n\n");
    EXPECT_EQ(MailComposerModel::closing(), "\n\nThanks!\n\n");

    using Parts = MailComposerModel::MessageParts;
    // split() cuts at the first mark and drops it: the text before it is one part, the text after
    // it the other. Without a mark the whole text is the first part.
    EXPECT_EQ(MailComposerModel::split("Hi" + image + "Bye"), (Parts{"Hi", "Bye"}));
    EXPECT_EQ(MailComposerModel::split("no picture"), (Parts{"no picture", ""}));
    // The second mark is dropped too, and the texts on both sides of it join into "ab".
    EXPECT_EQ(MailComposerModel::split(image + "a" + image + "b"), (Parts{"", "ab"})) << "two pictures split once";

    // Each refusal below differs from this accepted call in one argument, so each condition is
    // seen to block by itself.
    EXPECT_TRUE(MailComposerModel::canSend("S", false, "m"));
    EXPECT_FALSE(MailComposerModel::canSend("", false, "m"));
    EXPECT_FALSE(MailComposerModel::canSend("S", true, "m"));
    EXPECT_FALSE(MailComposerModel::canSend("S", false, ""));

    // Without a default page the video's own asset is the one shown, and customAsset stays unset.
    auto own = plain.mail({"a@x.io"}, "S", "x");
    EXPECT_EQ(own.assetID, "42");
    EXPECT_FALSE(own.customAsset);
    // A default landing page with its own asset is what the mail shows; the video goes along.
    preview.hasDefaultPage = true;
    // salesPage is optional and has to hold a value before its field can be set.
    preview.salesPage = SalesPage{};
    preview.salesPage->pageAssetID = 900;
    // With the default page the two ids change places: the page's 900 becomes the mail's asset and
    // the video's 42 moves to customAsset.
    auto page = MailComposerModel(preview).mail({"a@x.io"}, "S", "x");
    EXPECT_EQ(page.assetID, "900");
    EXPECT_EQ(page.customAsset, "42");
}

class MailComposerTest : public SignedInBackendTest {
protected:
    MailComposerTest() : SignedInBackendTest("mail@x.io", "mail-token") {}
    void TearDown() override {
        // The hook is static and would outlast the test, still pointing at this fixture. It is
        // cleared before the base class takes down the rest.
        platform::Alert::onShownForTesting = nullptr;
        SignedInBackendTest::TearDown();
    }

    // Answers every alert with its first button and keeps its texts.
    void answerAlerts() {
        platform::Alert::onShownForTesting = [this](QMessageBox& box) {
            // The bar separates the two texts, so an alert without informative text is kept with a
            // bar at its end.
            alerts.push_back((box.text() + "|" + box.informativeText()).toStdString());
            // Clicking here closes the alert without a user. The box must have at least one
            // button.
            box.buttons().first()->click();
        };
    }

    // Counts mails asked for, refused ones included, since it looks at the path and not at the
    // answer.
    std::vector<LocalBackend::Request> mails() {
        std::vector<LocalBackend::Request> found;
        for (const auto& r : backend.requests()) {
            if (r.path == "/app/mobile/mail/send") found.push_back(r);
        }
        return found;
    }

    // Sends key events one by one, so the field reacts to each character as it does to a user;
    // setting the text in one go would skip that.
    static void type(QWidget* widget, const QString& text) { QTest::keyClicks(widget, text); }

    std::vector<std::string> alerts;
};

TEST_F(MailComposerTest, TokensTheMessageAroundThePictureAndTheMailSent) {
    answerAlerts();
    VideoPreview preview;
    preview.assetID = 1001;
    preview.name = "Quarterly demo";
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(90, 140, 200));
    MailViewController composer(preview, picture, std::nullopt);
    // Keeps one entry a call, so a handler called twice would show.
    std::vector<bool> wentBack;
    composer.goBackFromMailHandler = [&](bool sent) { wentBack.push_back(sent); };
    composer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&composer));

    EXPECT_EQ(composer.subjectTextView()->text(), "You're in quick video inside");
    EXPECT_EQ(composer.messageText(),
              "Hi ${first_name},\n\nCheck out this video I made for you.\n\n" + image + "\n\nThanks!\n\n");
    EXPECT_FALSE(composer.sendButton()->isEnabled()) << "no recipient yet";

    auto* field = composer.tokenInputView();
    // Each of the three addresses is followed by a separator, the last by the closing space, so
    // nothing stays in the line edit.
    type(field->lineEdit(), "ada@x.io bob@y.io,not-an-address ");
    EXPECT_EQ(field->tokens().tokens(), (Tokens{"ada@x.io", "bob@y.io", "not-an-address"}));
    EXPECT_EQ(field->chips().size(), 3u);
    EXPECT_TRUE(field->lineEdit()->text().isEmpty());
    EXPECT_TRUE(composer.sendButton()->isEnabled());
    saveScreenshot(composer, "mail-composer-tokens");

    // An address the back end refuses: the alert says why and nothing is lost.
    composer.sendButton()->click();
    // The refusal comes from the back end, so the alert appears some time after the click.
    ASSERT_TRUE(waitUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.front(), "Invalid email address: not-an-address.|");
    EXPECT_TRUE(wentBack.empty());
    EXPECT_EQ(field->tokens().tokens().size(), 3u);

    // Its chip's remove button takes it out; Backspace in the empty field takes the last one.
    field->chips()[2]->findChild<QToolButton*>()->click();
    EXPECT_EQ(field->tokens().tokens(), (Tokens{"ada@x.io", "bob@y.io"}));
    // The line edit has to be empty for Backspace to reach the tokens; with text in it the key
    // would delete a character.
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(field->tokens().tokens(), (Tokens{"ada@x.io"}));
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    EXPECT_FALSE(composer.sendButton()->isEnabled()) << "the last recipient removed";
    // Only the first address gets a separator. The second stays pending on purpose, to be seen in
    // to_mails.
    type(field->lineEdit(), "ada@x.io, bob@y.io");

    // Clearing the subject stops sending; clearing the message alone is not looked at.
    composer.subjectTextView()->clear();
    EXPECT_FALSE(composer.sendButton()->isEnabled());
    // Holds characters that mean something in HTML. The subject arrives as typed, while the same
    // characters in the content arrive escaped.
    type(composer.subjectTextView(), "Q&A <today>");
    EXPECT_TRUE(composer.sendButton()->isEnabled());

    // Text typed after the picture goes after the merge field; markup and line breaks arrive escaped.
    QTextCursor end(composer.messageTextView()->document());
    // A new cursor stands at the start of the document, so it is moved past the picture and the
    // closing first.
    end.movePosition(QTextCursor::End);
    end.insertText("PS: 1 < 2 & \"3\" > 0\nbye");
    // Drops the refused mail of the first attempt; otherwise mails() would return two.
    backend.clearRequests();
    // Makes the check for no alerts speak of this second attempt only.
    alerts.clear();
    composer.sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !wentBack.empty(); }));
    EXPECT_EQ(wentBack, std::vector<bool>{true});
    EXPECT_TRUE(alerts.empty());
    const auto sent = mails();
    ASSERT_EQ(sent.size(), 1u);
    const auto form = sent[0].bodyFields();
    EXPECT_EQ(form.at("to_mails"), "ada@x.io,bob@y.io") << "the pending address goes too";
    EXPECT_EQ(form.at("subject"), "Q&A <today>");
    // The text before the mark goes into a div, the mark becomes a merge field carrying the asset
    // id, and the text after it follows bare. A line break becomes <br>, so the two at the end of
    // the opening paragraph give <br><br>.
    EXPECT_EQ(form.at("content"),
              "<div>Hi ${first_name},<br><br>Check out this video I made for you.<br><br></div> <div><span "
              "class='ov-merge-field'>${asset-1001}</span></div> <br><br>Thanks!<br><br>PS: 1 &lt; 2 &amp; "
              "&quot;3&quot; &gt; 0<br>bye");
    EXPECT_EQ(form.at("assets"), "1001");
    // This preview has no default page, so the mail names one asset.
    EXPECT_FALSE(form.contains("customAsset"));
    EXPECT_FALSE(composer.isVisible()) << "the composer removes itself";
}

TEST_F(MailComposerTest, WithoutThePictureTheWholeMessageGoesBefore) {
    VideoPreview preview;
    preview.assetID = 5;
    // A null picture puts no mark into the message, so splitting it leaves the second part empty.
    MailViewController composer(preview, QImage(), std::nullopt);
    // Set as plain text, so the b tags are characters the sender wrote and must arrive escaped,
    // not as bold type.
    composer.messageTextView()->setPlainText("Line one\n<b>two</b>");
    // No separator follows, so the only recipient is the pending text.
    type(composer.tokenInputView()->lineEdit(), "ada@x.io");
    bool sent = false;
    composer.goBackFromMailHandler = [&](bool s) { sent = s; };
    // Called directly, as this composer is not shown.
    composer.sendMailButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return sent; }));
    EXPECT_EQ(
        mails().at(0).bodyFields().at("content"),
        "<div>Line one<br>&lt;b&gt;two&lt;/b&gt;</div> <div><span class='ov-merge-field'>${asset-5}</span></div> ");
}

TEST_F(MailComposerTest, TheMailWindowOfAListedVideo) {
    answerAlerts();
    const auto listed = backend.addLibraryVideo({{"email", "mail@x.io"}, {"title", "From the list"}});
    Video video;
    // The back end gives out the id. Both the thumbnail address and the expected assets are built
    // from it.
    video.id = listed.at("id").get<std::int64_t>();
    video.name = "From the list";
    video.thumbnailURL = backend.baseURL() + "thumbnail/" + std::to_string(*video.id) + ".jpg";
    int closes = 0;
    MailWindow window(video, {[&] { ++closes; }});
    window.show();
    auto* composer = window.composer();
    EXPECT_TRUE(composer->isOnlyMailView);
    EXPECT_FALSE(composer->cancelButton()->isVisible()) << "closing the window is the way out";
    EXPECT_EQ(window.windowTitle(), "Video Preview");
    EXPECT_EQ(window.size(), QSize(800, 584));
    type(composer->tokenInputView()->lineEdit(), "ada@x.io");
    composer->sendButton()->click();
    // The handler runs once the mail is sent and the alert has been answered, so the alert can be
    // checked right after.
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    // In a window of its own the composer reports success with an alert. The embedded one raises
    // none and leaves that to the page's banner.
    EXPECT_EQ(alerts, std::vector<std::string>{"Mail Sent Successfully|"});
    EXPECT_EQ(mails().at(0).bodyFields().at("assets"), std::to_string(*video.id));
}

TEST_F(MailComposerTest, ThePreviewPageOpensTheComposerOverItself) {
    answerAlerts();
    const auto video = backend.addLibraryVideo({{"email", "mail@x.io"}, {"title", "Demo"}, {"rendered", true}});
    const std::int64_t id = video.at("id").get<std::int64_t>();
    PreviewViewController page({"https://cdn.example.com/none.mp4", id, true, false, std::nullopt});
    page.show();
    // The page loads from the back end first; the composer is opened only after that.
    ASSERT_TRUE(waitUntil([&] { return page.model().isLoaded(); }));

    page.sendMailClicked();
    EXPECT_FALSE(page.sendMailButton()->isEnabled()) << "a second click waits for the settings";
    // The mail settings are asked for first, so the composer exists only once their answer has
    // arrived.
    ASSERT_TRUE(waitUntil([&] { return page.mailComposer() != nullptr; }));
    EXPECT_FALSE(page.copyLinkButton()->isVisible());
    EXPECT_EQ(page.mailComposer()->geometry(), page.rect());
    // "Go Back": the bar returns, no banner.
    page.mailComposer()->cancelButton()->click();
    // Going back clears the page's pointer, so a composer kept from before must not be used. Each
    // step here fetches it anew.
    EXPECT_EQ(page.mailComposer(), nullptr);
    EXPECT_TRUE(page.copyLinkButton()->isVisible());
    EXPECT_TRUE(page.sendMailButton()->isEnabled());
    EXPECT_FALSE(page.isBannerShown());

    page.sendMailClicked();
    ASSERT_TRUE(waitUntil([&] { return page.mailComposer() != nullptr; }));
    type(page.mailComposer()->tokenInputView()->lineEdit(), "ada@x.io");
    saveScreenshot(page, "preview-mail-composer");
    page.mailComposer()->sendButton()->click();
    // The banner appears only after the back end has taken the mail, which makes it the sign to
    // wait for.
    ASSERT_TRUE(waitUntil([&] { return page.isBannerShown(); }));
    EXPECT_EQ(page.messagelabel()->text(), "Mail sent successfully");
    EXPECT_TRUE(page.copyLinkButton()->isVisible());

    // An account without mail set up is told so and the page stays as it was.
    backend.answerJSON("GET", "/user/get_email_settings", {{"status", true}, {"is_email_set", 0}});
    page.sendMailClicked();
    // Nothing has raised an alert in this test so far, so the first one to appear belongs to this
    // click.
    ASSERT_TRUE(waitUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.back(), "Configuration Error|Email not configured. Please, use web version to configure");
    EXPECT_TRUE(page.copyLinkButton()->isVisible());
    EXPECT_TRUE(page.sendMailButton()->isEnabled());
}

} // namespace
} // namespace ov::test
