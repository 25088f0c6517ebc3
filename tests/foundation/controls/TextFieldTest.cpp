/*
 * Plays through editing in the plain and the password field with real focus changes, clicks and
 * key presses. Gaining focus clears the error, shows the ring and installs a monitor for clicks
 * outside; such a click takes the focus away, removes the monitor and lets the ring fade. The
 * shared fixture starts with the focus elsewhere, and focusCycle() runs the same steps for both
 * field types. Further tests cover setup in code, the reveal button, the layout and the shake.
 */
#include "foundation/controls/TextField.h"

#include "Gallery.h"
#include "Tessakit/Palette.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

namespace ov {
namespace {

using namespace std::chrono_literals;

// A window with a field at (20, 20) and a button elsewhere to click on.
template <typename Field> struct Fixture {
    test::Stage stage{{300, 140}};
    Field* field = platform::makeView<Field>(stage.window.get());
    QPushButton* elsewhere = new QPushButton("Elsewhere", stage.window.get());

    Fixture() {
        field->setGeometry(20, 20, 240, 36);
        field->awakeFromNib();
        elsewhere->setGeometry(20, 90, 100, 30);
        stage.show();
        stage.window->activateWindow();
        // Qt gives keyboard focus only within the active window, so the focus checks would fail
        // without this wait. It is an EXPECT because the ASSERT macros return from the function,
        // which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(stage.window.get()));
        elsewhere->setFocus(); // the window gives its first field the focus: start unfocused
    }
    bool ringSettled() { return !field->selectableLayer().isAnimating("borderWidth"); }
};

// Finds the editor to click on. SecureTextField has a textField() too, but that is only its
// password editor, which may be hidden or covered, so the visible one is asked for. The branch is
// chosen at compile time, so TextField needs no visibleField().
template <typename Field> CustomTextField* inner(Field* field) {
    if constexpr (std::is_same_v<Field, TextField>) {
        return field->textField();
    } else {
        return field->visibleField();
    }
}

// Must return void, because the ASSERT macros leave the function with a plain return.
template <typename Field> void focusCycle() {
    Fixture<Field> f;
    CustomTextField* editor = inner(f.field);
    f.field->showError("Enter a valid e-mail address");
    f.field->selectableLayer().borderColor = QColor(Qt::red); // a failed validation's ring
    EXPECT_FALSE(f.field->hasOutsideClickMonitor());

    QTest::mouseClick(editor, Qt::LeftButton);
    ASSERT_TRUE(editor->hasFocus());
    EXPECT_TRUE(f.field->errorLabel()->text().isEmpty());
    // The red set above has to give way to the normal selection colour, so a ring from a failed
    // validation does not stay on while the user corrects the text.
    EXPECT_EQ(f.field->selectableLayer().borderColor, f.field->selectedBorderColor());
    EXPECT_FALSE(f.field->canRemoveFocus);
    EXPECT_TRUE(f.field->hasOutsideClickMonitor());
    EXPECT_EQ(f.field->selectableLayer().borderWidth, 2.0);

    test::sendLeave(*f.field); // the pointer leaves: the ring stays while editing
    EXPECT_EQ(f.field->selectableLayer().borderWidth, 2.0);

    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(30, 10)); // inside keeps editing
    EXPECT_TRUE(editor->hasFocus());

    QTest::mouseClick(f.elsewhere, Qt::LeftButton); // outside ends it
    EXPECT_FALSE(editor->hasFocus());
    EXPECT_TRUE(f.field->canRemoveFocus);
    EXPECT_FALSE(f.field->hasOutsideClickMonitor());
    // The focus is gone at once but the ring fades, so its shown width can be checked only when
    // the animation has ended.
    ASSERT_TRUE(test::waitUntil([&] { return f.ringSettled(); }, 2s));
    EXPECT_EQ(f.field->presentedSelectionWidth(), 0.0);

    // Once editing has ended, clicks elsewhere do nothing to the field.
    f.field->canRemoveFocus = false;
    f.field->showError("Still here");
    QTest::mouseClick(f.elsewhere, Qt::LeftButton);
    EXPECT_EQ(f.field->errorLabel()->text(), "Still here");
}

TEST(TextField, FocusHoldsTheRingAndAnOutsideClickEndsEditing) { focusCycle<TextField>(); }
TEST(SecureTextField, FocusHoldsTheRingAndAnOutsideClickEndsEditing) { focusCycle<SecureTextField>(); }

TEST(TextField, MadeInCodeIsCompleteAndReadsItsTextsOnce) {
    test::Stage stage;
    auto* field = new TextField(stage.window.get());
    field->text = "someone@example.com";
    field->placeholderText = "E-mail";
    field->setupDone = true;
    // The texts are read in this call, so they have to be set before it; the placeholder changed
    // further down no longer reaches the editor.
    field->setupView();
    field->setGeometry(20, 20, 220, 36);
    stage.show();
    EXPECT_TRUE(field->ringsInstalled());
    EXPECT_EQ(field->textField()->text(), "someone@example.com");
    EXPECT_EQ(field->textField()->placeholderText(), "E-mail");
    EXPECT_EQ(field->textField()->geometry(), QRect(12, 0, 196, 36)); // ring width + 10 on each side
    field->placeholderText = "Work e-mail";
    EXPECT_EQ(field->textField()->placeholderText(), "E-mail");
    field->showError("Required");
    EXPECT_EQ(field->errorLabel()->parentWidget(), stage.window.get());
    EXPECT_EQ(field->errorLabel()->geometry().top(), 20 + 36 + 2);
    EXPECT_EQ(field->cursor().shape(), Qt::IBeamCursor);
}

// Collects every message Qt's logging sees while it lives.
struct LogCapture {
    // Qt takes a plain function pointer as message handler, so the lambda cannot capture anything
    // and finds its list through this static pointer. That allows one LogCapture at a time.
    static inline std::vector<std::string>* lines = nullptr;
    std::vector<std::string> captured;
    QtMessageHandler previous;
    LogCapture() {
        // Set before the handler is installed, and cleared only after it is removed, so the
        // handler does not meet a null pointer.
        lines = &captured;
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            lines->push_back(message.toStdString());
        });
    }
    ~LogCapture() {
        qInstallMessageHandler(previous);
        lines = nullptr;
    }
};

TEST(SecureTextField, RevealKeepsTextCaretAndFocusAndLogsNoPassword) {
    Fixture<SecureTextField> f;
    LogCapture log;
    // Never written: both fields show, the plain one in front, with the slashed eye.
    EXPECT_TRUE(f.field->textField()->isVisible());
    EXPECT_TRUE(f.field->normalTextField()->isVisible());
    EXPECT_EQ(f.field->eyeButton()->image(), f.field->slashedEye);

    f.field->setIsSecure(true);
    EXPECT_FALSE(f.field->normalTextField()->isVisible());
    CustomTextField* secure = f.field->textField();
    QTest::mouseClick(secure, Qt::LeftButton);
    QTest::keyClicks(secure, "s3cret-Pa55");
    // The caret is put in the middle because one left at the end would hide a reveal that loses
    // it. The X typed later lands at position 4 and moves the caret to 5.
    secure->setCursorPosition(4);
    EXPECT_EQ(secure->echoMode(), QLineEdit::Password);

    QTest::mouseClick(f.field->eyeButton(), Qt::LeftButton); // reveal
    EXPECT_FALSE(f.field->isSecure());
    CustomTextField* plain = f.field->normalTextField();
    EXPECT_TRUE(plain->isVisible());
    EXPECT_FALSE(secure->isVisible());
    EXPECT_EQ(plain->text(), "s3cret-Pa55");
    EXPECT_EQ(plain->cursorPosition(), 4);
    EXPECT_TRUE(plain->hasFocus());
    EXPECT_EQ(f.field->eyeButton()->image(), f.field->openEye);
    // The eye button lies inside the field, so clicking it must not count as a click outside and
    // end the editing.
    EXPECT_TRUE(f.field->hasOutsideClickMonitor());

    QTest::keyClicks(plain, "X");                            // typing goes on at the caret
    QTest::mouseClick(f.field->eyeButton(), Qt::LeftButton); // hide again
    EXPECT_TRUE(f.field->isSecure());
    EXPECT_EQ(secure->text(), "s3crXet-Pa55");
    EXPECT_EQ(secure->cursorPosition(), 5);
    EXPECT_TRUE(secure->hasFocus());

    f.field->setIsSecure(true); // the same value: nothing moves
    EXPECT_TRUE(secure->isVisible());
    EXPECT_EQ(secure->text(), "s3crXet-Pa55");

    for (const std::string& line : log.captured) {
        // The search text is the part before the inserted X, so it matches the password both
        // before and after that edit.
        EXPECT_EQ(line.find("s3cr"), std::string::npos) << line;
    }
}

TEST(SecureTextField, EyeButtonSitsAtTheTrailingEdge) {
    Fixture<SecureTextField> f;
    const QRect eye = f.field->eyeButton()->geometry();
    // 36 - (5 + 2 x 2) = 27. With 5 free at the right, the button covers 208 to 235 and the editor
    // ends at 201, which is also the width of the tracking bounds.
    EXPECT_EQ(eye.size(), QSize(27, 27)); // height - (5 + 2 x ring width)
    EXPECT_EQ(240 - eye.right() - 1, 5);
    EXPECT_EQ(f.field->textField()->geometry().right() + 1, eye.left() - 7);
    ASSERT_TRUE(f.field->trackingBounds);
    EXPECT_EQ(*f.field->trackingBounds, QRectF(0, 0, 240 - 2 - 5 - 27 - 5, 36));
}

TEST(TextField, ShakeEndsWhereItStartedAndCompletesOnce) {
    Fixture<TextField> f;
    int completions = 0;
    int furthest = 0;
    const QPoint origin = f.field->pos();
    shake(*f.field, 600, [&] { ++completions; });
    ASSERT_TRUE(test::waitUntil(
        [&] {
            furthest = std::max(furthest, std::abs(f.field->x() - origin.x()));
            return completions > 0;
        },
        3s));
    // A second completion would come after the wait above has ended, so the loop runs a little
    // longer before the count is checked.
    test::spinEventLoop(50ms);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(f.field->pos(), origin);
    // The largest distance is sampled while polling, so it proves that the field moved but may
    // miss the true peak.
    EXPECT_GT(furthest, 0);
    EXPECT_LE(furthest, 20);
}

} // namespace
} // namespace ov
