#pragma once

#include <QTimer>

#include <string>
#include <vector>

#include "ui/menus/InputPads.h"
#include "ui/menus/MenuDialog.h"

class QLineEdit;

namespace vyra {

// The on-screen keyboard (dialog 1291): a text field over four rows of keys and BACK, SPACE and
// OK. It shows its title for a second, then the text; a key pressed earlier shows the text at
// once. A physical keyboard's keys act as the on-screen keys they name. Text() is read after it
// closes, however it was closed.
class CKeyboardMenuDlg : public MenuDialog {
    Q_OBJECT
public:
    CKeyboardMenuDlg(MenuContext& context, QPoint position, const std::string& title,
                     const std::string& text);

    const std::string& Text() const { return m_text.Text(); }
    QString FieldText() const;
    // The on-screen key of the layout entry.
    MenuButton* Key(const KeyboardKey& key) const;
    MenuButton* KeyTyping(char lower) const;
    MenuButton* KeyOf(KeyboardKey::Kind kind) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Press(std::size_t key);
    void Relabel();
    void ShowText();

    KeyboardText m_text;
    QLineEdit* m_field = nullptr;
    std::vector<MenuButton*> m_keys;
    QTimer m_titleTimer;
};

// The number keypad (dialog 1431): a field, the keys 0 to 9, "*" and "#", OK and CLEAR (and
// CANCEL in a viewer). The
// title shows for the title time (0 to 10,000 ms), then the display if it is not empty. Display()
// is read after it closes.
class CNumberKeypadMenuDlg : public MenuDialog {
    Q_OBJECT
public:
    struct Options {
        bool masked = false;
        bool starAllowed = false;
        bool hashAllowed = false;
        int titleTimeMs = 1000;
    };

    CNumberKeypadMenuDlg(MenuContext& context, QPoint position, const std::string& title,
                         const std::string& display, Options options);

    const std::string& Display() const { return m_text.Display(); }
    // What was typed, whatever the mask showed.
    const std::string& Value() const { return m_text.Value(); }
    // Closed by CANCEL (a viewer's keypad): nothing typed is taken.
    bool Cancelled() const { return m_cancelled; }
    QString FieldText() const;
    MenuButton* Key(const QString& caption) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Press(const KeypadKey& key);

    KeypadText m_text;
    QLineEdit* m_field = nullptr;
    std::vector<MenuButton*> m_keys;
    QTimer m_titleTimer;
    bool m_cancelled = false;
};

}  // namespace vyra
