#pragma once

#include <QDialog>
#include <QLabel>
#include <QPointer>

#include <array>
#include <memory>
#include <string>

#include "ui/MainWindowMessages.h"
#include "ui/menus/MenuButton.h"
#include "ui/menus/MenuColours.h"
#include "ui/menus/MenuData.h"

namespace vyra {

// What every menu is given: where its data lives, the main window it reports to, and that window
// as the parent of every menu (the opener of a child is not its parent).
struct MenuContext {
    MenuData& data;
    MainWindowLink& window;
    QWidget* mainWindow = nullptr;
};

// One on-screen menu for a touch screen: 640 x 480 pixels at its opener's position, without a
// frame, in the LAYOUT colours looked up when it opens and "Arial" (or the nearest font the
// machine has). Controls are placed in dialog units: 128 x 96 of them fill the menu, so one unit
// is 5 pixels each way. Modal or modeless is the opener's choice: exec() or show().
class MenuDialog : public QDialog {
    Q_OBJECT
public:
    // stayOnTop: whether the menu stays above other windows (most do).
    MenuDialog(MenuContext& context, QPoint position, bool stayOnTop = true);
    // A menu without data (the message box of the start-up errors), in the given colours.
    MenuDialog(QWidget* parent, QPoint position, const MenuColours& colours);

    QPoint Position() const { return m_position; }
    const MenuColours& Colours() const { return m_colours; }
    MenuButton* ExitButton() const { return m_exit; }
    // The button with that caption, as a person finds it; null when there is none.
    MenuButton* Button(const QString& caption) const;
    MenuContext& Context() const { return *m_context; }

    // Opens a child menu of this one: modal, at this menu's position, with the main window as its
    // parent; the focus goes to this menu's EXIT first, where it is when the child closes. The
    // closed child is handed back for what it holds.
    template <typename Menu, typename... Arguments>
    std::unique_ptr<Menu> OpenChildMenu(Arguments&&... arguments) {
        if (m_exit != nullptr) {
            m_exit->setFocus();
        }
        auto child =
            std::make_unique<Menu>(*m_context, m_position, std::forward<Arguments>(arguments)...);
        child->exec();
        return child;
    }

    static QRect Units(int x, int y, int width, int height);

protected:
    MenuButton* AddButton(const QString& caption, const QRect& units);
    // EXIT: the default button, which the keyboard's Enter presses.
    MenuButton* AddExitButton(const QRect& units);
    QLabel* AddCaption(const QString& text, const QRect& units);
    void SetCaptionColours(QWidget* widget) const;
    // The menu font at a pixel size.
    static QFont MenuFont(int pixelSize);

private:
    void Initialise();

    MenuContext* m_context = nullptr;
    QPoint m_position;
    MenuColours m_colours;
    MenuButton* m_exit = nullptr;
};

// The on-screen message box: up to four lines over OK and CANCEL, at a position. True after OK.
bool ShowMessageBox(MenuContext& context, QPoint position, const std::array<std::string, 4>& lines);
// The same for a caller without menu data (the start-up errors), in the given colours.
bool ShowMessageBox(const MenuColours& colours, QWidget* parent, QPoint position,
                    const std::array<std::string, 4>& lines);

}  // namespace vyra
