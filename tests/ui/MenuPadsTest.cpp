/*
 * Tests the on-screen keyboard and the number keypad at two levels. KeyboardText and KeypadText
 * hold the rules for what a press adds and what is displayed, and are driven directly, without a
 * window. The dialogs on top of them are driven by button clicks and, for the keyboard, by
 * physical key events; there the field shows a title first and the text after a delay, so the
 * tests wait for the change.
 */
#include "ui/menus/InputPads.h"

#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "FakeMenuData.h"
#include "ui/menus/CKeyboardMenuDlg.h"

namespace vyra {
namespace {

// Finds the first key of that kind and character. Function keys such as Shift are looked up with
// the default 0, and a missing key throws, so the test fails at the lookup. The result refers into
// the layout itself and is kept across presses.
const KeyboardKey& KeyOf(KeyboardKey::Kind kind, char lower = 0) {
    for (const KeyboardKey& key : KeyboardLayout()) {
        if (key.kind == kind && key.lower == lower) {
            return key;
        }
    }
    throw std::logic_error("no such key");
}

TEST(KeyboardText, ShiftAndCapDecideWhatEachKeyTypesAndShows) {
    using Kind = KeyboardKey::Kind;
    const KeyboardKey& a = KeyOf(Kind::Letter, 'a');
    const KeyboardKey& one = KeyOf(Kind::Pair, '1');
    const KeyboardKey& quote = KeyOf(Kind::Pair, '\'');
    struct Case {
        bool shift, cap;
        std::string typed;  // a, 1, '
        std::string letterCaption, oneCaption, shiftCaption, capCaption;
    };
    // Shift acts on letters and pairs, Cap on letters alone, and the two together cancel out for a
    // letter: with both on, the keys a, 1 and ' type a, ! and ". The lower line of a pair's
    // caption is the character it will type, and brackets mark a switch that is on.
    const Case cases[] = {
        {false, false, "a1'", "a", "!\n1", "SHIFT", "CAP"},
        {true, false, "A!\"", "A", "1\n!", "[SHIFT]", "CAP"},
        {false, true, "A1'", "A", "!\n1", "SHIFT", "[CAP]"},
        {true, true, "a!\"", "a", "1\n!", "[SHIFT]", "[CAP]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.shift) + std::to_string(c.cap));
        KeyboardText text("");
        if (c.shift) {
            // One press is enough for the three keys that follow, as Shift stays on until it is
            // pressed again.
            text.Press(KeyOf(Kind::Shift));
        }
        if (c.cap) {
            text.Press(KeyOf(Kind::Cap));
        }
        for (const KeyboardKey* key : {&a, &one, &quote}) {
            text.Press(*key);
        }
        EXPECT_EQ(text.Text(), c.typed);
        EXPECT_EQ(text.Caption(a), c.letterCaption);
        EXPECT_EQ(text.Caption(one), c.oneCaption);
        EXPECT_EQ(text.Caption(KeyOf(Kind::Shift)), c.shiftCaption);
        EXPECT_EQ(text.Caption(KeyOf(Kind::Cap)), c.capCaption);
    }
    KeyboardText edited("ABC");
    edited.Press(KeyOf(Kind::Tab));
    edited.Press(KeyOf(Kind::Space));
    EXPECT_EQ(edited.Text(), "ABC\t ");
    // The text has five characters, tab and space included, so the sixth BACK meets an empty text.
    for (int i = 0; i < 6; ++i) {
        edited.Press(KeyOf(Kind::Back));
    }
    EXPECT_EQ(edited.Text(), "") << "BACK on an empty text does nothing";
}

TEST(KeypadText, KeysAppendToTheDisplayAndClearTakesOneCharacter) {
    // The third Clear finds nothing left to take. Digits then append, so 3 and 0 give 30.
    KeypadText delay("15", false);
    delay.Press({KeypadKey::Kind::Clear});
    delay.Press({KeypadKey::Kind::Clear});
    delay.Press({KeypadKey::Kind::Clear});
    delay.Press({KeypadKey::Kind::Digit, '3'});
    delay.Press({KeypadKey::Kind::Digit, '0'});
    EXPECT_EQ(delay.Display(), "30");
    KeypadText code("", true);
    code.Press({KeypadKey::Kind::Digit, '7'});
    code.Press({KeypadKey::Kind::Hash});
    // Masking changes the display alone; Value still returns the characters typed.
    EXPECT_EQ(code.Display(), "**");
    EXPECT_EQ(code.Value(), "7#");
}

class PadsTest : public ::testing::Test {
protected:
    testing_support::FakeMenuData m_data;
    testing_support::RecordingWindow m_window;
    // Initialised from the two members above, so it has to be declared after them.
    MenuContext m_context{m_data, m_window, nullptr};
};

TEST_F(PadsTest, TheKeyboardShowsItsTitleThenTheTextAndTakesPhysicalKeys) {
    CKeyboardMenuDlg keyboard(m_context, {20, 30}, "ENTER LABEL 03", "ABC");
    EXPECT_EQ(keyboard.geometry(), QRect(20, 30, 640, 480));
    EXPECT_EQ(keyboard.FieldText(), "ENTER LABEL 03");
    // The title gives way on a timer, so the test runs the event loop until the text appears, for
    // at most three seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return keyboard.FieldText() == "ABC"; }, 3000));
    keyboard.KeyOf(KeyboardKey::Kind::Back)->click();
    EXPECT_EQ(keyboard.FieldText(), "AB");

    QTest::keyClick(&keyboard, Qt::Key_A);
    QTest::keyClick(&keyboard, Qt::Key_A, Qt::ShiftModifier);  // types nothing
    // This types nothing either. The ! in the expected text comes from the 1 key below, once the
    // on-screen SHIFT is on: AB, then a, a full stop, ! and Q.
    QTest::keyClick(&keyboard, Qt::Key_Exclam, Qt::ShiftModifier);
    QTest::keyClick(&keyboard, Qt::Key_Period);
    keyboard.KeyOf(KeyboardKey::Kind::Shift)->click();
    EXPECT_EQ(keyboard.KeyOf(KeyboardKey::Kind::Shift)->text(), "[SHIFT]");
    EXPECT_EQ(keyboard.KeyTyping('1')->text(), "1\n!");
    QTest::keyClick(&keyboard, Qt::Key_1);
    QTest::keyClick(&keyboard, Qt::Key_Q);
    EXPECT_EQ(keyboard.Text(), "ABa.!Q");
    QTest::keyClick(&keyboard, Qt::Key_Return);
    EXPECT_EQ(keyboard.result(), QDialog::Accepted);
}

TEST_F(PadsTest, TheKeypadShowsItsTitleForItsTimeAndKeepsStarAndHashOff) {
    CNumberKeypadMenuDlg keypad(m_context, {0, 0}, "DOOR", "5", {.titleTimeMs = 50});
    EXPECT_EQ(keypad.FieldText(), "DOOR");
    EXPECT_TRUE(QTest::qWaitFor([&] { return keypad.FieldText() == "5"; }, 3000));
    keypad.Key("0")->click();
    EXPECT_EQ(keypad.Display(), "50");
    EXPECT_FALSE(keypad.Key("*")->isEnabled());
    EXPECT_FALSE(keypad.Key("#")->isEnabled());
    // Qt ignores click() on a disabled button, so the display stays as it was.
    keypad.Key("*")->click();
    EXPECT_EQ(keypad.Display(), "50");

    CNumberKeypadMenuDlg empty(m_context, {0, 0}, "", "", {.masked = true, .hashAllowed = true});
    EXPECT_EQ(empty.FieldText(), "") << "no title: the display at once";
    empty.Key("4")->click();
    empty.Key("#")->click();
    EXPECT_EQ(empty.FieldText(), "**");
    EXPECT_EQ(empty.Value(), "4#");
}

}  // namespace
}  // namespace vyra
