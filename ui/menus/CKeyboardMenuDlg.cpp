/*
 * Provides two on-screen input menus, a keyboard and a number keypad, each with a read-only field
 * above its keys. The field opens with the title, if there is one, which a timer or a key press
 * can replace by the text. A click goes to Press, which hands the key to m_text and copies the
 * result back into the field. Keys of a real keyboard are turned into clicks on the matching
 * buttons, so both kinds of input take the same path.
 */
#include "ui/menus/CKeyboardMenuDlg.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace vyra {
namespace {

constexpr int kKeyboardTitleMs = 1000;
constexpr int kLongestTitleMs = 10000;

QString Latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

// The field never takes the focus, so typed keys reach the dialog's keyPressEvent instead of
// ending in the field. The buttons are kept out of the focus for the same reason: a focused one
// would take the space bar for itself.
QLineEdit* MakeField(MenuDialog& menu, const QRect& place) {
    auto* field = new QLineEdit(&menu);
    field->setGeometry(place);
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    field->setAlignment(Qt::AlignCenter);
    return field;
}

}  // namespace

CKeyboardMenuDlg::CKeyboardMenuDlg(MenuContext& context, QPoint position, const std::string& title,
                                   const std::string& text)
    : MenuDialog(context, position), m_text(text) {
    SetDialogNumber(1291, 1241);
    m_field = MakeField(*this, Units(1, 1, 126, 12));
    SetCaptionColours(m_field);
    m_field->setText(Latin1(title));
    const QFont keyFont = MenuFont(22);
    const auto& layout = KeyboardLayout();
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const KeyboardKey& key = layout[i];
        MenuButton* button = AddButton({}, {key.x, key.y, key.width, key.height});
        button->setFont(keyFont);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QAbstractButton::clicked, this, [this, i] { Press(i); });
        // Button i belongs to layout entry i. Press, Relabel and the lookups all rely on this
        // shared index, so the buttons must be added in layout order and none may be skipped.
        m_keys.push_back(button);
    }
    // The buttons were made without captions; this fills them from the starting state of m_text
    // and needs m_keys to be complete.
    Relabel();
    m_titleTimer.setSingleShot(true);
    connect(&m_titleTimer, &QTimer::timeout, this, [this] { ShowText(); });
    m_titleTimer.start(kKeyboardTitleMs);
}

QString CKeyboardMenuDlg::FieldText() const {
    return m_field->text();
}

MenuButton* CKeyboardMenuDlg::Key(const KeyboardKey& key) const {
    const auto& layout = KeyboardLayout();
    for (std::size_t i = 0; i < layout.size(); ++i) {
        if (layout[i].kind == key.kind && layout[i].lower == key.lower) {
            return m_keys[i];
        }
    }
    return nullptr;
}

// Restricting the search to letters and pairs keeps a control key from matching by its character.
// The distance from the start of the layout is also the index of the button.
MenuButton* CKeyboardMenuDlg::KeyTyping(char lower) const {
    const auto& layout = KeyboardLayout();
    const auto found = std::find_if(layout.begin(), layout.end(), [lower](const KeyboardKey& key) {
        return (key.kind == KeyboardKey::Kind::Letter || key.kind == KeyboardKey::Kind::Pair) &&
               key.lower == lower;
    });
    return found == layout.end() ? nullptr : m_keys[found - layout.begin()];
}

// The temporary key has its other fields at their defaults, so Key finds a key of this kind only
// if its lower character was left at the default as well.
MenuButton* CKeyboardMenuDlg::KeyOf(KeyboardKey::Kind kind) const {
    return Key(KeyboardKey{kind});
}

void CKeyboardMenuDlg::Press(std::size_t key) {
    const KeyboardKey& pressed = KeyboardLayout()[key];
    m_titleTimer.stop();
    m_text.Press(pressed);
    if (pressed.kind == KeyboardKey::Kind::Shift || pressed.kind == KeyboardKey::Kind::Cap) {
        Relabel();
    }
    // OK passes through m_text like the other keys, and the field is brought up to date before the
    // dialog closes.
    ShowText();
    if (pressed.kind == KeyboardKey::Kind::Ok) {
        accept();
    }
}

void CKeyboardMenuDlg::Relabel() {
    const auto& layout = KeyboardLayout();
    for (std::size_t i = 0; i < layout.size(); ++i) {
        m_keys[i]->setText(Latin1(m_text.Caption(layout[i])));
    }
}

void CKeyboardMenuDlg::ShowText() {
    m_field->setText(Latin1(m_text.Text()));
}

// Picks the on-screen button for a typed key and clicks it. The branches test Shift and the number
// block separately, because some keys count only without them.
void CKeyboardMenuDlg::keyPressEvent(QKeyEvent* event) {
    using Kind = KeyboardKey::Kind;
    const int key = event->key();
    const bool shifted = event->modifiers().testFlag(Qt::ShiftModifier);
    // Qt sets this flag for keys of the number block; its digits and its Enter are ignored here,
    // while the main Return key works as OK.
    const bool numberBlock = event->modifiers().testFlag(Qt::KeypadModifier);
    MenuButton* target = nullptr;
    if (key == Qt::Key_Backspace) {
        target = KeyOf(Kind::Back);
    } else if (key == Qt::Key_CapsLock) {
        target = KeyOf(Kind::Cap);
    } else if (key == Qt::Key_Space) {
        target = KeyOf(Kind::Space);
    } else if (key == Qt::Key_Return || (key == Qt::Key_Enter && !numberBlock)) {
        target = KeyOf(Kind::Ok);
    } else if (key >= Qt::Key_0 && key <= Qt::Key_9 && !numberBlock && !shifted) {
        target = KeyTyping(static_cast<char>('0' + (key - Qt::Key_0)));
    } else if (key >= Qt::Key_A && key <= Qt::Key_Z && !shifted) {
        // Qt reports the same code for c and C, so Key_C becomes 'c' and the case is left to
        // m_text.
        target = KeyTyping(static_cast<char>('a' + (key - Qt::Key_A)));
    } else if (key == Qt::Key_Comma || key == Qt::Key_Period) {
        target = KeyTyping(key == Qt::Key_Comma ? ',' : '.');
    } else if (key == Qt::Key_Colon && shifted) {
        target = KeyTyping(';');
    }
    // Every other key, Shift with a letter among them, types nothing.
    if (target != nullptr) {
        target->click();
    }
    // The base class never receives the key, so Escape does not close the menu that way.
    event->accept();
}

CNumberKeypadMenuDlg::CNumberKeypadMenuDlg(MenuContext& context, QPoint position,
                                           const std::string& title, const std::string& display,
                                           Options options)
    : MenuDialog(context, position), m_text(display, options.masked) {
    SetDialogNumber(1431, 1363);
    m_field = MakeField(*this, Units(1, 1, 126, 18));
    SetCaptionColours(m_field);
    struct Place {
        const char* caption;
        KeypadKey key;
        QRect units;
    };
    // The captions double as search keys for Key, so each has to stay unique.
    const Place places[] = {
        {"1", {KeypadKey::Kind::Digit, '1'}, {1, 20, 31, 18}},
        {"2", {KeypadKey::Kind::Digit, '2'}, {33, 20, 31, 18}},
        {"3", {KeypadKey::Kind::Digit, '3'}, {65, 20, 31, 18}},
        {"4", {KeypadKey::Kind::Digit, '4'}, {1, 39, 31, 18}},
        {"5", {KeypadKey::Kind::Digit, '5'}, {33, 39, 31, 18}},
        {"6", {KeypadKey::Kind::Digit, '6'}, {65, 39, 31, 18}},
        {"7", {KeypadKey::Kind::Digit, '7'}, {1, 58, 31, 18}},
        {"8", {KeypadKey::Kind::Digit, '8'}, {33, 58, 31, 18}},
        {"9", {KeypadKey::Kind::Digit, '9'}, {65, 58, 31, 18}},
        {"*", {KeypadKey::Kind::Star}, {1, 77, 31, 18}},
        {"0", {KeypadKey::Kind::Digit, '0'}, {33, 77, 31, 18}},
        {"#", {KeypadKey::Kind::Hash}, {65, 77, 31, 18}},
        {"OK", {KeypadKey::Kind::Ok}, {97, 20, 30, 37}},
    };
    // A viewer's keypad has CANCEL under a shorter CLEAR.
    const bool withCancel = Host() == MenuHost::Viewer;
    // CLEAR starts at 58 and is 37 high, so it ends at 95 like the bottom row. With CANCEL it is
    // 18 high and ends at 76, and CANCEL fills 77 to 95 below it.
    MenuButton* clear = AddButton("CLEAR", {97, 58, 30, withCancel ? 18 : 37});
    clear->setFocusPolicy(Qt::NoFocus);
    connect(clear, &QAbstractButton::clicked, this,
            [this] { Press(KeypadKey{KeypadKey::Kind::Clear}); });
    m_keys.push_back(clear);
    if (withCancel) {
        MenuButton* cancel = AddButton("CANCEL", {97, 77, 30, 18});
        cancel->setFocusPolicy(Qt::NoFocus);
        cancel->setObjectName("1356");
        connect(cancel, &QAbstractButton::clicked, this, [this] {
            // Set before reject, so whatever runs on closing can already tell CANCEL from another
            // way out.
            m_cancelled = true;
            reject();
        });
        m_keys.push_back(cancel);
    }
    for (const Place& place : places) {
        MenuButton* button = AddButton(place.caption, place.units);
        button->setFocusPolicy(Qt::NoFocus);
        // Copied for the click handler, because the table is a local array that is gone once the
        // constructor returns.
        const KeypadKey key = place.key;
        connect(button, &QAbstractButton::clicked, this, [this, key] { Press(key); });
        if (key.kind == KeypadKey::Kind::Star) {
            // A disabled button ignores clicks, so Press needs no check of its own for the two
            // optional keys.
            button->setEnabled(options.starAllowed);
        } else if (key.kind == KeypadKey::Kind::Hash) {
            button->setEnabled(options.hashAllowed);
        }
        m_keys.push_back(button);
    }
    // A time of 15000 becomes 10000 and a negative one 0, which lets the title go as soon as the
    // event loop runs.
    const int titleTime = std::clamp(options.titleTimeMs, 0, kLongestTitleMs);
    if (title.empty()) {
        m_field->setText(Latin1(m_text.Display()));
        return;
    }
    m_field->setText(Latin1(title));
    m_titleTimer.setSingleShot(true);
    connect(&m_titleTimer, &QTimer::timeout, this, [this] {
        // With nothing to display the title stays as a prompt until a key is pressed.
        if (!m_text.Display().empty()) {
            m_field->setText(Latin1(m_text.Display()));
        }
    });
    m_titleTimer.start(titleTime);
}

QString CNumberKeypadMenuDlg::FieldText() const {
    return m_field->text();
}

// Gives null for a caption that is not there, such as CANCEL outside a viewer.
MenuButton* CNumberKeypadMenuDlg::Key(const QString& caption) const {
    for (MenuButton* button : m_keys) {
        if (button->text() == caption) {
            return button;
        }
    }
    return nullptr;
}

void CNumberKeypadMenuDlg::Press(const KeypadKey& key) {
    // OK closes the menu before m_text or the field is touched, so the entry stays as the last key
    // left it.
    if (key.kind == KeypadKey::Kind::Ok) {
        accept();
        return;
    }
    m_titleTimer.stop();
    m_text.Press(key);
    m_field->setText(Latin1(m_text.Display()));
}

// Unlike the full keyboard, this menu makes no difference between the number block and the main
// keys.
void CNumberKeypadMenuDlg::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // Key_7 becomes the caption "7". All ten digits, CLEAR and OK are added in the
        // constructor, so these lookups find their button.
        Key(QString(QChar('0' + (key - Qt::Key_0))))->click();
    } else if (key == Qt::Key_Backspace) {
        Key("CLEAR")->click();
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        Key("OK")->click();
    }
    event->accept();
}

}  // namespace vyra
