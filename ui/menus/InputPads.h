#pragma once

#include <string>
#include <vector>

// What the on-screen keyboard and number keypad do with each key, apart from their widgets.
namespace vyra {

struct KeyboardKey {
    enum class Kind { Letter, Pair, Tab, Space, Back, Shift, Cap, Ok };
    Kind kind;
    char lower = 0;  // the letter, or the character a pair types without SHIFT
    char upper = 0;  // the character a pair types with SHIFT
    // Place on the keyboard in dialog units.
    int x = 0;
    int y = 0;
    int width = 9;
    int height = 16;
};

// The keyboard's keys in the order of their rows, left to right.
const std::vector<KeyboardKey>& KeyboardLayout();

class KeyboardText {
public:
    explicit KeyboardText(std::string text) : m_text(std::move(text)) {}

    // Letters are upper case when exactly one of SHIFT and CAP is on; a pair types its upper
    // character with SHIFT on (CAP does not matter); BACK removes the last character.
    void Press(const KeyboardKey& key);
    // What the key shows now: a letter in the case it would type, a pair with the character it
    // would not type over the one it would ("!\n1"), "[SHIFT]" and "[CAP]" while switched on.
    std::string Caption(const KeyboardKey& key) const;

    const std::string& Text() const { return m_text; }
    bool Shift() const { return m_shift; }
    bool Cap() const { return m_cap; }

private:
    std::string m_text;
    bool m_shift = false;
    bool m_cap = false;
};

struct KeypadKey {
    enum class Kind { Digit, Star, Hash, Clear, Ok };
    Kind kind;
    char digit = 0;
};

// The keypad keeps the value it was given nothing of and the display it starts from: keys append
// to both (a masked display gets "*"), CLEAR removes the last character of each.
class KeypadText {
public:
    KeypadText(std::string display, bool masked)
        : m_display(std::move(display)), m_masked(masked) {}

    void Press(const KeypadKey& key);
    const std::string& Display() const { return m_display; }
    const std::string& Value() const { return m_value; }

private:
    std::string m_value;
    std::string m_display;
    bool m_masked;
};

}  // namespace vyra
