#pragma once

#include <QPointer>

#include <functional>
#include <vector>

#include "ui/menus/MenuDialog.h"

namespace vyra {

class CHistoryMenuDlg;

// A menu of buttons that open further menus: one column of buttons under EXIT.
class ButtonColumnMenu : public MenuDialog {
    Q_OBJECT
public:
protected:
    struct Entry {
        QString caption;
        int y;
        std::function<void()> action;
    };
    ButtonColumnMenu(MenuContext& context, QPoint position, bool stayOnTop = true);
    // EXIT at y 1, then the entries, each 126 units wide at x 1 and height units high.
    // The entries' buttons, in their order.
    std::vector<MenuButton*> AddColumn(int height, const std::vector<Entry>& entries);
};

// The settings menu (dialog 1457), modeless beside the main window: ALARM, DEVICE, HISTORY
// (the modeless history menu), DEFAULTS (the factory restore after a question) and SHUTDOWN.
// When it is gone it tells the main window and closes the history menu without its saving.
class CSettingsMenuDlg : public ButtonColumnMenu {
    Q_OBJECT
public:
    CSettingsMenuDlg(MenuContext& context, QPoint position);
    ~CSettingsMenuDlg() override;

    CHistoryMenuDlg* HistoryMenu() const { return m_history; }
    void OpenHistoryMenu();
    void RestoreFactorySettings();
    // Message 1458 from the history menu that is going.
    void HistoryMenuClosed() { m_history = nullptr; }

private:
    QPointer<CHistoryMenuDlg> m_history;
};

// ALARM (dialog 1062): SET (arms; disarms with the access code), DELAYS, ALERTS, SENSORS.
class CAlarmMenuDlg : public ButtonColumnMenu {
    Q_OBJECT
public:
    CAlarmMenuDlg(MenuContext& context, QPoint position);
    // SET's caption says the panel's state as ALARMSTATE has it: "SET: ARMED".
    void ShowAlarmState();

private:
    void PressSet();
    MenuButton* m_set = nullptr;
};

// ALERTS (dialog 1029): SMS, CALL, EMAIL, SIREN.
class CAlarmAlertMenuDlg : public ButtonColumnMenu {
    Q_OBJECT
public:
    CAlarmAlertMenuDlg(MenuContext& context, QPoint position);
};

// DEVICE (dialog 1105): AUDIO, VIDEO, MODEM, INTERNET, PASSWORD.
class CDeviceMenuDlg : public ButtonColumnMenu {
    Q_OBJECT
public:
    CDeviceMenuDlg(MenuContext& context, QPoint position);
};

// The history menu (dialog 1111), modeless: the user history and remote users browsers, the
// video archive, and the switch of the user history, written only by its EXIT.
class CHistoryMenuDlg : public ButtonColumnMenu {
    Q_OBJECT
public:
    CHistoryMenuDlg(MenuContext& context, QPoint position, CSettingsMenuDlg* settingsMenu);
    ~CHistoryMenuDlg() override;

    MenuButton* Toggle() const { return m_toggle; }
    // The settings menu closes it without saving.
    void CloseWithoutSaving();

private:
    void ShowToggle();

    SettingsGroup m_history;
    MenuButton* m_toggle = nullptr;
    QPointer<CSettingsMenuDlg> m_settingsMenu;
};

// The system menu (dialog 1464): the system switch (at once), CLOSE PROGRAM, RESTART COMPUTER,
// SHUTDOWN COMPUTER; EXIT writes the SHUTDOWN group.
class CShutdownMenuDlg : public ButtonColumnMenu {
    Q_OBJECT
public:
    CShutdownMenuDlg(MenuContext& context, QPoint position);

    MenuButton* Toggle() const { return m_toggle; }

private:
    void ShowToggle();
    void DoAndClose(void (MenuOwner::*action)());

    SettingsGroup m_shutdown;
    MenuButton* m_toggle = nullptr;
};

}  // namespace vyra
