/*
 * Tests the pane that lists the shortcuts and records new combinations, from the recorder's model
 * up to mouse and key events on the widgets. Everything passes through a ShortcutLibrary whose
 * functions work on an in-memory table, so the outcome does not depend on what the desktop has
 * bound. The table shows what was stored, and a log of calls shows what was asked and in which
 * order, such as the pause before a recording and the resume after it.
 */
#include "app/preferences/PreferenceWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <QKeySequence>

#include <map>
#include <set>

namespace ov {
namespace {

// The hot keys as the pane sees them: combinations by name, refused when another name has one
// or "another program" holds it, and what was asked of them.
struct FakeHotKeys {
    // Three of the nine listed names have a combination at the start; "Cancel Recording", used in
    // the tests below, has none.
    std::map<std::string, std::string> keys = {
        {"Start/Stop Recording", "Alt+S"}, {"Pause/Resume Recording", "Alt+P"}, {"Mouse Focus", "Alt+F"}};
    std::set<std::string> heldElsewhere = {"Alt+Tab"};
    // In the order asked. A refused combination is logged too, because the entry is made before
    // the checks.
    std::vector<std::string> calls;

    // The functions hold a pointer to this object, so it must stay in place and outlive every
    // model and view that uses them. The tests declare it first for that reason.
    ShortcutLibrary library() {
        ShortcutLibrary l;
        // An empty string means that the name has no combination; this is also what the model
        // reports after a clear.
        l.keys = [this](const std::string& name) {
            const auto it = keys.find(name);
            return it == keys.end() ? std::string() : it->second;
        };
        l.record = [this](const std::string& name, QKeyCombination combination) -> std::optional<std::string> {
            // The portable form does not depend on the user's language, so it can be compared with
            // the strings in the table: Ctrl, Shift and R give "Ctrl+Shift+R".
            const std::string text = QKeySequence(combination).toString(QKeySequence::PortableText).toStdString();
            calls.push_back("record " + name + " " + text);
            for (const auto& [other, held] : keys) {
                // A shortcut's own entry is skipped, so "Start/Stop Recording" may be given Alt+S
                // again, while Alt+P is refused with the name that holds it.
                if (other != name && held == text) return text + " is already the shortcut of \"" + other + "\".";
            }
            // Both refusals return before the table is written, so the old combination stays. A
            // returned text is the reason for the refusal, nullopt means success.
            if (heldElsewhere.contains(text)) return text + " is already used by another application.";
            keys[name] = text;
            return std::nullopt;
        };
        l.clear = [this](const std::string& name) {
            calls.push_back("clear " + name);
            keys.erase(name);
        };
        l.pauseAll = [this](bool paused) { calls.push_back(paused ? "pause" : "resume"); };
        return l;
    }
};

using Outcome = ShortcutRecorderModel::Outcome;

TEST(ShortcutsPaneTest, KeysPressedWhileRecording) {
    struct Case {
        const char* what;
        QKeyCombination keys;
        Outcome outcome;
        std::string stored; // the name's combination afterwards
        // Filled for a refusal, empty for every other outcome.
        std::string message;
    };
    // What decides is the modifier: S alone and Shift+S would be ordinary typing and are refused,
    // while Ctrl, Alt or Super with a key, or F9 alone, is accepted. Qt's name for Super is Meta,
    // hence "Meta+1".
    const std::vector<Case> cases = {
        {"a modifier alone", QKeyCombination(Qt::AltModifier, Qt::Key_Alt), Outcome::ignored, "Alt+S", ""},
        {"Escape", QKeyCombination(Qt::Key_Escape), Outcome::cancelled, "Alt+S", ""},
        {"Backspace clears", QKeyCombination(Qt::Key_Backspace), Outcome::cleared, "", ""},
        {"Delete clears", QKeyCombination(Qt::Key_Delete), Outcome::cleared, "", ""},
        {"a new combination", QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_R), Outcome::recorded,
         "Ctrl+Shift+R", ""},
        {"a function key alone", QKeyCombination(Qt::Key_F9), Outcome::recorded, "F9", ""},
        {"Super with a key", QKeyCombination(Qt::MetaModifier, Qt::Key_1), Outcome::recorded, "Meta+1", ""},
        {"a plain letter", QKeyCombination(Qt::Key_S), Outcome::refused, "Alt+S",
         "A shortcut needs Ctrl, Alt or Super, or a function key."},
        {"Shift and a letter", QKeyCombination(Qt::ShiftModifier, Qt::Key_S), Outcome::refused, "Alt+S",
         "A shortcut needs Ctrl, Alt or Super, or a function key."},
        {"another shortcut's keys", QKeyCombination(Qt::AltModifier, Qt::Key_P), Outcome::refused, "Alt+S",
         "Alt+P is already the shortcut of \"Pause/Resume Recording\"."},
        {"keys the hot keys refuse", QKeyCombination(Qt::AltModifier, Qt::Key_Tab), Outcome::refused, "Alt+S",
         "Alt+Tab is already used by another application."},
        {"its own keys again", QKeyCombination(Qt::AltModifier, Qt::Key_S), Outcome::recorded, "Alt+S", ""},
    };
    // Each case gets a fresh table and model, since some of them clear or replace the combination
    // that the next one expects to find.
    for (const auto& c : cases) {
        FakeHotKeys hotKeys;
        ShortcutRecorderModel model("Start/Stop Recording", hotKeys.library());
        // Before startRecording() even a key that would record or clear must do nothing; the same
        // key is pressed again once recording is on.
        EXPECT_EQ(model.keyPressed(c.keys), Outcome::ignored) << c.what << ": not recording";
        model.startRecording();
        EXPECT_EQ(model.displayText(), "Press Shortcut");
        EXPECT_EQ(model.keyPressed(c.keys), c.outcome) << c.what;
        // Only an ignored key keeps the recording going: Alt pressed on the way to Alt+P must not
        // end it. A refusal does end it, and the user has to start again.
        EXPECT_EQ(model.isRecording(), c.outcome == Outcome::ignored) << c.what;
        EXPECT_EQ(model.keys(), c.stored) << c.what;
        EXPECT_EQ(model.message(), c.message) << c.what;
    }
}

TEST(ShortcutsPaneTest, NineRowsInOrderWithTheirRecorders) {
    FakeHotKeys hotKeys;
    KeyboardShortcutsListView list(nullptr, hotKeys.library());
    list.resize(380, 466);
    list.show();
    const std::vector<std::string> expected = {"Start/Stop Recording",
                                               "Pause/Resume Recording",
                                               "Cancel Recording",
                                               "Highlight",
                                               "Mouse Emphasis",
                                               "Mouse Focus",
                                               "Eraser",
                                               "Clear Screen",
                                               "Close Markup Tool"};
    // Fatal on a mismatch, because the loop below indexes both lists with the same number.
    ASSERT_EQ(list.rows().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto* row = list.rows()[i];
        EXPECT_EQ(row->textField()->text().toStdString(), expected[i]);
        ShortcutRecorder* recorder = row->shortcutsRecorder();
        EXPECT_EQ(recorder->model().name(), expected[i]);
        // QRect::right() is the last column inside the rectangle, not the one after it. In a row
        // 300 wide with a recorder ending at column 289, the gap is 300 - 289 - 1 = 10.
        EXPECT_EQ(row->width() - recorder->geometry().right() - 1, 10) << "10 points inside the trailing edge";
        EXPECT_EQ(recorder->height(), 27);
        EXPECT_GE(recorder->width(), 130);
        // Compares twice the centre of each, so no halves are lost, and allows the odd pixel. In a
        // row 50 high the recorder may start at 11 (22 + 27 - 50 = -1) or at 12 (24 + 27 - 50 =
        // 1).
        EXPECT_LE(std::abs(2 * recorder->y() + recorder->height() - row->height()), 1) << "centred";
    }
    EXPECT_EQ(list.rows()[0]->shortcutsRecorder()->model().displayText(), "Alt+S");
    EXPECT_EQ(list.rows()[2]->shortcutsRecorder()->model().displayText(), "Record Shortcut");

    // A reused row shows and records its new name's combination.
    KeyboardShortcutsCellView* row = list.rows()[2];
    row->configure("Mouse Focus");
    EXPECT_EQ(row->shortcutsRecorder()->model().displayText(), "Alt+F");
}

TEST(ShortcutsPaneTest, AWaylandSessionIsToldThatHotKeysAreNotGlobal) {
    FakeHotKeys hotKeys;
    {
        // The X11 list has its own block, so that it and its ScopedEnv objects are gone before the
        // Wayland variable is set for the second list.
        test::ScopedEnv noWayland("WAYLAND_DISPLAY", "");
        test::ScopedEnv x11("XDG_SESSION_TYPE", "x11");
        KeyboardShortcutsListView list(nullptr, hotKeys.library());
        EXPECT_EQ(list.noteLabel(), nullptr);
    }
    test::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    KeyboardShortcutsListView list(nullptr, hotKeys.library());
    list.resize(380, 466);
    list.show();
    ASSERT_NE(list.noteLabel(), nullptr);
    EXPECT_TRUE(list.noteLabel()->isVisible());
    EXPECT_TRUE(list.noteLabel()->text().startsWith("Global hot keys are not available on this desktop"));
    EXPECT_EQ(list.rows().size(), 9u) << "the shortcuts are still listed and recorded";
}

TEST(ShortcutsPaneTest, RecordingByKeyboardAndARefusalShownUnderTheList) {
    FakeHotKeys hotKeys;
    KeyboardShortcutsListView list(nullptr, hotKeys.library());
    list.resize(380, 466);
    list.show();
    ShortcutRecorder* cancel = list.rows()[2]->shortcutsRecorder();
    // Row 2 is "Cancel Recording". The point is half-way down the recorder, which is 27 high.
    QTest::mouseClick(cancel, Qt::LeftButton, {}, QPoint(20, 13));
    EXPECT_TRUE(cancel->model().isRecording());
    QTest::keyClick(cancel, Qt::Key_P, Qt::AltModifier);
    EXPECT_FALSE(cancel->model().isRecording());
    EXPECT_EQ(list.messageLabel()->text(), "Alt+P is already the shortcut of \"Pause/Resume Recording\".");
    // The hot keys come back after a refusal as well, and only once the combination has been
    // decided on.
    EXPECT_EQ(hotKeys.calls, (std::vector<std::string>{"pause", "record Cancel Recording Alt+P", "resume"}))
        << "the hot keys stood aside while recording";

    hotKeys.calls.clear();
    QTest::mouseClick(cancel, Qt::LeftButton, {}, QPoint(20, 13));
    QTest::keyClick(cancel, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(hotKeys.calls, (std::vector<std::string>{"pause", "record Cancel Recording Ctrl+Alt+D", "resume"}));
    EXPECT_EQ(hotKeys.keys["Cancel Recording"], "Ctrl+Alt+D");
    // A successful recording also takes away the refusal left by the attempt before.
    EXPECT_TRUE(list.messageLabel()->text().isEmpty());
    EXPECT_EQ(cancel->model().displayText(), "Ctrl+Alt+D");
    // Runs only when a screenshot folder is given. The click puts row 4 into recording so that the
    // picture shows that state too; the calls this adds are dropped by the clear() below.
    if (const auto dir = test::screenshotDir(); !dir.empty()) {
        QTest::mouseClick(list.rows()[4]->shortcutsRecorder(), Qt::LeftButton, {}, QPoint(20, 13));
        list.grab().save(QString::fromStdString((dir / "preferences-shortcuts.png").string()));
    }

    // The small cross clears the combination.
    hotKeys.calls.clear();
    ShortcutRecorder* start = list.rows()[0]->shortcutsRecorder();
    QTest::mouseClick(start, Qt::LeftButton, {}, start->clearButtonRect().center());
    // A single call: the cross clears directly, without a recording and so without a pause and
    // resume of its own.
    EXPECT_EQ(hotKeys.calls, std::vector<std::string>{"clear Start/Stop Recording"});
    EXPECT_EQ(start->model().displayText(), "Record Shortcut");
    EXPECT_FALSE(start->model().isRecording());
}

} // namespace
} // namespace ov
