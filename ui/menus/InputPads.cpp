/*
 * Holds the key table of the on-screen keyboard and the rules that turn presses into text.
 * KeyboardText::Press changes the text or the SHIFT and CAP states, and Caption reads those
 * states, so captions have to be fetched again after either key. KeypadText works alike but keeps
 * what was typed apart from what is displayed.
 */
#include "ui/menus/InputPads.h"

#include <cctype>

namespace vyra {
namespace {

std::vector<KeyboardKey> BuildLayout() {
    using Kind = KeyboardKey::Kind;
    std::vector<KeyboardKey> keys;
    auto pair = [&keys](char lower, char upper, int x, int y) {
        keys.push_back({Kind::Pair, lower, upper, x, y});
    };
    // Letters are 9 units apart, the default key width, so they touch: "qwertyuiop" from 19 puts p
    // at 100, ending at 109 where the [ key begins.
    auto letters = [&keys](const char* row, int x, int y) {
        for (; *row != '\0'; ++row, x += 9) {
            keys.push_back({Kind::Letter, *row, 0, x, y});
        }
    };
    // The top row: the grave accent key types like the other pairs.
    const char* lower = "`1234567890-=";
    const char* upper = "~!@#$%^&*()_+";
    // Only the end of lower is tested, so both strings must have the same length. Index 1 pairs 1
    // with ! at x = 15.
    for (int i = 0; lower[i] != '\0'; ++i) {
        pair(lower[i], upper[i], 6 + 9 * i, 14);
    }
    keys.push_back({Kind::Tab, 0, 0, 1, 30, 18});
    letters("qwertyuiop", 19, 30);
    pair('[', '{', 109, 30);
    pair(']', '}', 118, 30);
    keys.push_back({Kind::Cap, 0, 0, 1, 46, 22});
    letters("asdfghjkl", 23, 46);
    pair(';', ':', 104, 46);
    pair('\'', '"', 113, 46);
    keys.push_back({Kind::Shift, 0, 0, 1, 62, 27});
    letters("zxcvbnm", 28, 62);
    pair(',', '<', 91, 62);
    pair('.', '>', 100, 62);
    pair('/', '?', 109, 62);
    pair('\\', '|', 118, 62);
    keys.push_back({Kind::Back, 0, 0, 1, 78, 27, 17});
    keys.push_back({Kind::Space, 0, 0, 28, 78, 72, 17});
    keys.push_back({Kind::Ok, 0, 0, 100, 78, 27, 17});
    return keys;
}

}  // namespace

const std::vector<KeyboardKey>& KeyboardLayout() {
    // Built on the first call and kept until the program ends, so references to its keys stay
    // valid.
    static const std::vector<KeyboardKey> keys = BuildLayout();
    return keys;
}

void KeyboardText::Press(const KeyboardKey& key) {
    using Kind = KeyboardKey::Kind;
    switch (key.kind) {
        case Kind::Letter: {
            const bool upperCase = m_shift != m_cap;
            m_text.push_back(static_cast<char>(upperCase ? std::toupper(key.lower) : key.lower));
            break;
        }
        case Kind::Pair:
            m_text.push_back(m_shift ? key.upper : key.lower);
            break;
        case Kind::Tab:
            m_text.push_back('\t');
            break;
        case Kind::Space:
            m_text.push_back(' ');
            break;
        case Kind::Back:
            // BACK on an empty text does nothing; pop_back on an empty string is undefined.
            if (!m_text.empty()) {
                m_text.pop_back();
            }
            break;
        // SHIFT stays on after a character is typed, until it is pressed again, just like CAP.
        case Kind::Shift:
            m_shift = !m_shift;
            break;
        case Kind::Cap:
            m_cap = !m_cap;
            break;
        case Kind::Ok:
            break;
    }
}

std::string KeyboardText::Caption(const KeyboardKey& key) const {
    using Kind = KeyboardKey::Kind;
    switch (key.kind) {
        case Kind::Letter:
            // Must use the same test as Press, or the key would show one case and type the other.
            return std::string(
                1, static_cast<char>(m_shift != m_cap ? std::toupper(key.lower) : key.lower));
        case Kind::Pair:
            return m_shift ? std::string{key.lower, '\n', key.upper}
                           : std::string{key.upper, '\n', key.lower};
        case Kind::Tab:
            return "TAB";
        case Kind::Space:
            return "SPACE";
        case Kind::Back:
            return "BACK";
        case Kind::Shift:
            return m_shift ? "[SHIFT]" : "SHIFT";
        case Kind::Cap:
            return m_cap ? "[CAP]" : "CAP";
        case Kind::Ok:
            return "OK";
    }
    // Every kind returns above; this only gives the function a value on all paths.
    return {};
}

void KeypadText::Press(const KeypadKey& key) {
    switch (key.kind) {
        case KeypadKey::Kind::Digit:
            m_value.push_back(key.digit);
            // With the mask on, 4 and 7 give the value "47" and the display "**".
            m_display.push_back(m_masked ? '*' : key.digit);
            break;
        case KeypadKey::Kind::Star:
            m_value.push_back('*');
            m_display.push_back('*');
            break;
        case KeypadKey::Kind::Hash:
            m_value.push_back('#');
            m_display.push_back(m_masked ? '*' : '#');
            break;
        case KeypadKey::Kind::Clear:
            // Tested separately because the display can start with text that was never typed: from
            // "30", CLEAR leaves "3" while the value stays empty.
            if (!m_value.empty()) {
                m_value.pop_back();
            }
            if (!m_display.empty()) {
                m_display.pop_back();
            }
            break;
        case KeypadKey::Kind::Ok:
            break;
    }
}

}  // namespace vyra
