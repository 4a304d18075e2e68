#pragma once

#include <QDialog>
#include <QLabel>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/menus/MenuButton.h"
#include "ui/menus/MenuColours.h"
#include "ui/menus/MenuOwner.h"
#include "ui/model/MenuData.h"

namespace vyra {

// What every menu is given: where its data lives, the main window it reports to, and that window
// as the parent of every menu (the opener of a child is not its parent). In a viewer the parent
// is the viewer's control and the menus are drawn inside it.
struct MenuContext {
    MenuData& data;
    MenuOwner& window;
    QWidget* mainWindow = nullptr;
    MenuHost host = MenuHost::Station;
};

// One on-screen menu for a touch screen: 640 x 480 pixels at its opener's position, without a
// frame, in the LAYOUT colours looked up when it opens and "Arial" (or the nearest font the
// machine has). Controls are placed in dialog units: 128 x 96 of them fill the menu, so one unit
// is 5 pixels each way. Modal or modeless is the opener's choice: exec() or show(). In a viewer
// a menu is a child widget of the viewer's control.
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
    MenuHost Host() const { return m_context != nullptr ? m_context->host : MenuHost::Station; }
    // While something this menu asked for is on its way, or a child of it is open, it opens and
    // fetches nothing else.
    bool IsPending() const { return m_pending; }

    // Opens a child menu of this one at this menu's position, with the main window as its parent,
    // once what the child shows is fetched. On the station the child is modal and the focus goes
    // to this menu's EXIT first, where it is when the child closes; in a viewer this menu hides
    // until the child closes. closed sees the child as it closes, for what it holds.
    template <typename Menu, typename... Arguments>
    void OpenChildMenu(std::vector<MenuNeed> needs, std::function<void(Menu&)> closed,
                       Arguments... arguments) {
        OpenChild(
            std::move(needs),
            [this, arguments...]() -> MenuDialog* {
                return new Menu(*m_context, m_position, arguments...);
            },
            [closed](MenuDialog& child) {
                if (closed) {
                    closed(static_cast<Menu&>(child));
                }
            });
    }
    template <typename Menu>
    void OpenChildMenu(std::vector<MenuNeed> needs = {}) {
        OpenChildMenu<Menu>(std::move(needs), std::function<void(Menu&)>());
    }

    static QRect Units(int x, int y, int width, int height);

    // A menu that closed while its child was open stays closed when the child goes.
    void done(int result) override;

protected:
    // Fetches the needs, then runs then; false (and nothing happens) while this menu is pending.
    bool FetchThen(std::vector<MenuNeed> needs, std::function<void()> then);
    // The number of the dialog the menu stands for, which differs between station and viewer.
    void SetDialogNumber(int station, int viewer);

    MenuButton* AddButton(const QString& caption, const QRect& units);
    // EXIT: the default button, which the keyboard's Enter presses.
    MenuButton* AddExitButton(const QRect& units);
    QLabel* AddCaption(const QString& text, const QRect& units);
    void SetCaptionColours(QWidget* widget) const;
    // The menu font at a pixel size.
    static QFont MenuFont(int pixelSize);

private:
    void Initialise();
    void OpenChild(std::vector<MenuNeed> needs, std::function<MenuDialog*()> make,
                   std::function<void(MenuDialog&)> closed);
    void ShowChild(MenuDialog* child, const std::function<void(MenuDialog&)>& closed);

    MenuContext* m_context = nullptr;
    QPoint m_position;
    MenuColours m_colours;
    MenuButton* m_exit = nullptr;
    bool m_pending = false;
    bool m_done = false;
};

// The on-screen message box: up to four lines over OK and CANCEL, at a position. True after OK.
bool ShowMessageBox(MenuContext& context, QPoint position, const std::array<std::string, 4>& lines);
// The same for a caller without menu data (the start-up errors), in the given colours.
bool ShowMessageBox(const MenuColours& colours, QWidget* parent, QPoint position,
                    const std::array<std::string, 4>& lines);

}  // namespace vyra
