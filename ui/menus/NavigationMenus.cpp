/*
 * Builds the menus that lead on to other menus. Each constructor hands a table of captions, rows
 * and actions to AddColumn, which places the buttons and wires their clicks; an action that opens
 * a child names what must be fetched before the child is made. The history and shutdown menus keep
 * their own copy of a settings group, change it on a press and write it at EXIT, after
 * disconnecting the plain accept() that AddColumn wired. On the station the settings and history
 * menus point at each other, and each takes care of that link as it goes.
 */
#include "ui/menus/NavigationMenus.h"

#include "ui/menus/Browsers.h"
#include "ui/menus/CKeyboardMenuDlg.h"
#include "ui/menus/CSettingsEditorDlg.h"

namespace vyra {
namespace {

// The length is passed along, so a zero byte does not end the text; each byte becomes one
// character.
QString Latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

// Whatever is not kStatusEnabled counts as off, so a status that is neither of the two becomes
// kStatusEnabled on the first press.
std::string Flipped(const std::string& status) {
    return std::string(status == kStatusEnabled ? kStatusDisabled : kStatusEnabled);
}

// What a factory restore tells the window, in this order: the groups before the window lays
// itself out again, then the rest.
constexpr GroupKey kRestoredFirst[] = {
    GroupKey::AlarmCall,  GroupKey::AlarmEmail, GroupKey::AlarmSensor, GroupKey::AlarmSiren,
    GroupKey::AlarmState, GroupKey::AlarmDelay, GroupKey::AlarmSms,    GroupKey::Video,
    GroupKey::History,    GroupKey::Internet,   GroupKey::Password,
};
constexpr GroupKey kRestoredAfterLayOut[] = {GroupKey::Shutdown, GroupKey::Layout,
                                             GroupKey::Modem};

using Need = MenuNeed;

}  // namespace

ButtonColumnMenu::ButtonColumnMenu(MenuContext& context, QPoint position, bool stayOnTop)
    : MenuDialog(context, position, stayOnTop) {}

// The y values in the tables have to suit height, as nothing here checks for overlap. With height
// 14, EXIT covers units 1 to 15 and the rows start at 17, 33, 49, 65 and 81, so the last ends at
// 95 of the menu's 96. With 18 they start at 20, 39, 58 and 77, and the last ends at 95 too.
std::vector<MenuButton*> ButtonColumnMenu::AddColumn(int height,
                                                     const std::vector<Entry>& entries) {
    MenuButton* exit = AddExitButton({1, 1, 126, height});
    // A menu that needs its own EXIT must disconnect this first, or its handler and accept() both
    // run on one click.
    connect(exit, &QAbstractButton::clicked, this, [this] { accept(); });
    std::vector<MenuButton*> buttons;
    for (const Entry& entry : entries) {
        MenuButton* button = AddButton(entry.caption, {1, entry.y, 126, height});
        // An entry without an action still gets its button, but no click handler here.
        if (entry.action) {
            connect(button, &QAbstractButton::clicked, this, entry.action);
        }
        buttons.push_back(button);
    }
    // The menu starts with the focus on EXIT, so a stray key press does not set off an entry.
    exit->setFocus();
    return buttons;
}

CSettingsMenuDlg::CSettingsMenuDlg(MenuContext& context, QPoint position)
    : ButtonColumnMenu(context, position, false) {
    // Closing deletes the menu, and its destructor then reports to the window, so a plain pointer
    // to it must not be kept past the close.
    setAttribute(Qt::WA_DeleteOnClose);
    SetDialogNumber(1457, 1390);
    if (Host() == MenuHost::Viewer) {
        // A viewer edits LAYOUT and never restores the station's factory settings.
        AddColumn(
            14, {
                    {"ALARM", 17,
                     [this] {
                         // The alarm menu reads ALARMSTATE in its constructor for SET's caption,
                         // so the group must be up to date before the menu is made.
                         OpenChildMenu<CAlarmMenuDlg>({Need::ForGroup(GroupKey::AlarmState)});
                     }},
                    {"LAYOUT", 33,
                     [this] { OpenChildMenu<CLayoutMenuDlg>({Need::ForGroup(GroupKey::Layout)}); }},
                    {"HISTORY", 49, [this] { OpenHistoryMenu(); }},
                    {"DEVICES", 65, [this] { OpenChildMenu<CDeviceMenuDlg>(); }},
                    {"SHUTDOWN", 81, [this] { OpenChildMenu<CShutdownMenuDlg>(); }},
                });
    } else {
        AddColumn(14, {
                          {"ALARM", 17, [this] { OpenChildMenu<CAlarmMenuDlg>(); }},
                          {"DEVICE", 33, [this] { OpenChildMenu<CDeviceMenuDlg>(); }},
                          {"HISTORY", 49, [this] { OpenHistoryMenu(); }},
                          {"DEFAULTS", 65, [this] { RestoreFactorySettings(); }},
                          {"SHUTDOWN", 81, [this] { OpenChildMenu<CShutdownMenuDlg>(); }},
                      });
    }
    // Its EXIT ends the menu for good.
    disconnect(ExitButton(), &QAbstractButton::clicked, this, nullptr);
    connect(ExitButton(), &QAbstractButton::clicked, this, &QWidget::close);
}

// m_history is null when no history menu is open, and in a viewer; then the notice to the window
// is all that happens.
CSettingsMenuDlg::~CSettingsMenuDlg() {
    Context().window.SettingsMenuClosed();
    if (m_history) {
        m_history->CloseWithoutSaving();
    }
}

void CSettingsMenuDlg::OpenHistoryMenu() {
    // With a null settings menu the child calls nobody back when it goes, and m_history stays null
    // in a viewer.
    if (Host() == MenuHost::Viewer) {
        // In a viewer it is one more child, opened from what the viewer holds.
        OpenChildMenu<CHistoryMenuDlg>({}, {}, static_cast<CSettingsMenuDlg*>(nullptr));
        return;
    }
    ExitButton()->setFocus();
    // One history menu at a time: another press of HISTORY moves the focus to EXIT and leaves the
    // open menu as it is.
    if (m_history) {
        return;
    }
    // The history menu deletes itself on closing, so no delete belongs here; the QPointer turns
    // null once the object is gone.
    m_history = new CHistoryMenuDlg(Context(), Position(), this);
    m_history->show();
}

void CSettingsMenuDlg::RestoreFactorySettings() {
    if (!ShowMessageBox(Context(), Position(), {"RESTORE FACTORY SETTINGS ?", "", "", ""})) {
        return;
    }
    // The data is restored before the first notice, because a notice makes the window read the
    // group again.
    Context().data.RestoreFactorySettings();
    MenuOwner& window = Context().window;
    for (GroupKey group : kRestoredFirst) {
        window.GroupWritten(group);
    }
    // Here the call serves the new layout alone: this menu stays open, and the destructor makes
    // the same call when it goes.
    window.SettingsMenuClosed();
    for (GroupKey group : kRestoredAfterLayOut) {
        window.GroupWritten(group);
    }
}

CAlarmMenuDlg::CAlarmMenuDlg(MenuContext& context, QPoint position)
    : ButtonColumnMenu(context, position) {
    SetDialogNumber(1062, 1062);
    const std::vector<MenuButton*> buttons = AddColumn(
        18,
        {
            {"SET", 20, [this] { PressSet(); }},
            {"DELAYS", 39,
             [this] { OpenChildMenu<CAlarmDelayMenuDlg>({Need::ForGroup(GroupKey::AlarmDelay)}); }},
            {"ALERTS", 58, [this] { OpenChildMenu<CAlarmAlertMenuDlg>(); }},
            {"SENSORS", 77,
             [this] {
                 OpenChildMenu<CAlarmSensorMenuDlg>({Need::ForGroup(GroupKey::AlarmSensor)});
             }},
        });
    // AddColumn returns the buttons in table order without EXIT, so SET must stay the first entry.
    // m_set has to be assigned before ShowAlarmState, which writes its caption.
    m_set = buttons.front();
    ShowAlarmState();
}

void CAlarmMenuDlg::ShowAlarmState() {
    SettingsGroup state = Context().data.ReadGroup(GroupKey::AlarmState);
    // Brings the group to the catalogue's entry count, so that entry 0 can be indexed even if the
    // group read holds fewer.
    state.Resize(InfoOf(GroupKey::AlarmState).entryCount);
    const std::string& value = state.values[0];
    // An empty value shows as "SET: DISARMED"; any other is shown as it stands, so "ARMED" gives
    // "SET: ARMED".
    m_set->setText("SET: " + (value.empty() ? QString("DISARMED") : Latin1(value)));
}

// Reads the state afresh instead of trusting the caption, since the panel may have changed while
// the menu was open.
void CAlarmMenuDlg::PressSet() {
    SettingsGroup state = Context().data.ReadGroup(GroupKey::AlarmState);
    state.Resize(InfoOf(GroupKey::AlarmState).entryCount);
    // An empty value or DISARMED means that this press arms; every other value counts as armed and
    // asks for the code first.
    const bool arm = state.values[0].empty() || state.values[0] == "DISARMED";
    std::string code;
    if (!arm) {
        // The settings' code, a star for each digit.
        CNumberKeypadMenuDlg keypad(Context(), Position(), "ENTER PASSWORD", "",
                                    CNumberKeypadMenuDlg::Options{.masked = true});
        keypad.exec();
        // A keypad closed without a value gives up the disarming: SetAlarm is not called and the
        // caption stays.
        if (keypad.Value().empty()) {
            return;
        }
        code = keypad.Value();
    }
    // When arming, code is still empty. The caption is read again after any answer, so it shows
    // the state the data holds and not the one asked for.
    if (Context().data.SetAlarm(arm, code) == AlarmSetAnswer::WrongCode) {
        ShowMessageBox(Context(), Position(), {"WRONG ACCESS CODE", "", "", ""});
    }
    ShowAlarmState();
}

CAlarmAlertMenuDlg::CAlarmAlertMenuDlg(MenuContext& context, QPoint position)
    : ButtonColumnMenu(context, position) {
    SetDialogNumber(1029, 1029);
    // Each entry names the one group its editor shows, so a new alert needs its group here as well
    // as a caption and a row.
    AddColumn(
        18,
        {
            {"SMS", 20,
             [this] { OpenChildMenu<CAlarmSMSMenuDlg>({Need::ForGroup(GroupKey::AlarmSms)}); }},
            {"CALL", 39,
             [this] { OpenChildMenu<CAlarmCallMenuDlg>({Need::ForGroup(GroupKey::AlarmCall)}); }},
            {"EMAIL", 58,
             [this] { OpenChildMenu<CAlarmEmailMenuDlg>({Need::ForGroup(GroupKey::AlarmEmail)}); }},
            {"SIREN", 77,
             [this] { OpenChildMenu<CAlarmSirenMenuDlg>({Need::ForGroup(GroupKey::AlarmSiren)}); }},
        });
}

CDeviceMenuDlg::CDeviceMenuDlg(MenuContext& context, QPoint position)
    : ButtonColumnMenu(context, position) {
    SetDialogNumber(1105, 1106);
    // An editor of devices shows the lists to choose from as well as its group.
    const auto withDevices = [](GroupKey key, DeviceCategory sources, DeviceCategory compressors) {
        return std::vector<Need>{Need::ForGroup(key), Need::ForDevices(sources),
                                 Need::ForDevices(compressors)};
    };
    // The actions run after this constructor has returned, so they hold withDevices by copy and
    // not by reference.
    AddColumn(
        14, {
                {"AUDIO", 17,
                 [this, withDevices] {
                     // This makes three needs, fetched in this order: the Audio group, the capture
                     // sources, the compressors.
                     OpenChildMenu<CAudioMenuDlg>(withDevices(GroupKey::Audio,
                                                              DeviceCategory::AudioCaptureSource,
                                                              DeviceCategory::AudioCompressor));
                 }},
                {"VIDEO", 33,
                 [this, withDevices] {
                     OpenChildMenu<CVideoMenuDlg>(withDevices(GroupKey::Video,
                                                              DeviceCategory::VideoCaptureSource,
                                                              DeviceCategory::VideoCompressor));
                 }},
                {"MODEM", 49,
                 [this] {
                     // The modem's choices come from two list files and not from device
                     // categories, so withDevices does not fit here.
                     OpenChildMenu<CModemMenuDlg>(
                         {Need::ForGroup(GroupKey::Modem),
                          Need::ForListFile(std::string(kModemLineDeviceList)),
                          Need::ForListFile(std::string(kModemPlaybackDeviceList))});
                 }},
                {"INTERNET", 65,
                 [this] { OpenChildMenu<CInternetMenuDlg>({Need::ForGroup(GroupKey::Internet)}); }},
                {"PASSWORD", 81,
                 [this] { OpenChildMenu<CPasswordMenuDlg>({Need::ForGroup(GroupKey::Password)}); }},
            });
}

CHistoryMenuDlg::CHistoryMenuDlg(MenuContext& context, QPoint position,
                                 CSettingsMenuDlg* settingsMenu)
    : ButtonColumnMenu(context, position, false), m_settingsMenu(settingsMenu) {
    setAttribute(Qt::WA_DeleteOnClose);
    SetDialogNumber(1111, 1134);
    // The switch changes this copy; the stored group stays as it was until EXIT writes the copy
    // back.
    m_history = context.data.ReadGroup(GroupKey::History);
    m_history.Resize(InfoOf(GroupKey::History).entryCount);
    AddColumn(
        18,
        {
            {"USER HISTORY", 20,
             [this] {
                 OpenChildMenu<CUserHistoryMenuDlg>({Need::Of(Need::Kind::HistoryFileNames)});
             }},
            {"VIDEO ARCHIVE", 39,
             [this] {
                 OpenChildMenu<CVideoArchiveMenuDlg>({Need::Of(Need::Kind::ArchiveListing)});
             }},
            {"REMOTE USERS", 58,
             [this] { OpenChildMenu<CRemoteUsersMenuDlg>({Need::Of(Need::Kind::RemoteUsers)}); }},
            {"USER HISTORY DISABLED", 77,
             [this] {
                 m_history.statuses[0] = Flipped(m_history.statuses[0]);
                 ShowToggle();
             }},
        });
    // The search goes by caption, so it must come before ShowToggle, which rewrites the caption
    // from the group's status.
    m_toggle = Button("USER HISTORY DISABLED");
    ShowToggle();
    disconnect(ExitButton(), &QAbstractButton::clicked, this, nullptr);
    connect(ExitButton(), &QAbstractButton::clicked, this, [this] {
        // Written before close(), because the destructor's notice makes the window read the group
        // again.
        Context().data.WriteGroup(GroupKey::History, m_history);
        close();
    });
}

CHistoryMenuDlg::~CHistoryMenuDlg() {
    // Sent however the menu closes, whether or not EXIT wrote the group.
    Context().window.GroupWritten(GroupKey::History);
    if (m_settingsMenu) {
        m_settingsMenu->HistoryMenuClosed();
    }
}

void CHistoryMenuDlg::CloseWithoutSaving() {
    // Cleared before closing, so that the destructor does not call HistoryMenuClosed on a settings
    // menu that is itself being destroyed.
    m_settingsMenu = nullptr;
    close();
}

void CHistoryMenuDlg::ShowToggle() {
    m_toggle->setText("USER HISTORY " + Latin1(m_history.statuses[0]));
}

CShutdownMenuDlg::CShutdownMenuDlg(MenuContext& context, QPoint position)
    : ButtonColumnMenu(context, position, false) {
    SetDialogNumber(1464, 1396);
    m_shutdown = context.data.ReadGroup(GroupKey::Shutdown);
    m_shutdown.Resize(InfoOf(GroupKey::Shutdown).entryCount);
    AddColumn(
        18, {
                {"SYSTEM ENABLED", 20,
                 [this] {
                     // Anything but kStatusDisabled counts as on, the reverse of Flipped: a status
                     // that is neither of the two is switched off here by the first press, while
                     // the history menu would switch it on.
                     const bool disabling = m_shutdown.statuses[0] != kStatusDisabled;
                     m_shutdown.statuses[0] =
                         std::string(disabling ? kStatusDisabled : kStatusEnabled);
                     ShowToggle();
                     // The window switches at once, but the changed status stays in m_shutdown
                     // until EXIT.
                     Context().window.SwitchSystem(!disabling);
                 }},
                {"CLOSE PROGRAM", 39, [this] { DoAndClose(&MenuOwner::CloseProgram); }},
                {"RESTART COMPUTER", 58, [this] { DoAndClose(&MenuOwner::RestartComputer); }},
                {"SHUTDOWN COMPUTER", 77, [this] { DoAndClose(&MenuOwner::ShutdownComputer); }},
            });
    // Looked up before ShowToggle changes the caption, as in the history menu.
    m_toggle = Button("SYSTEM ENABLED");
    ShowToggle();
    disconnect(ExitButton(), &QAbstractButton::clicked, this, nullptr);
    connect(ExitButton(), &QAbstractButton::clicked, this, [this] {
        Context().data.WriteGroup(GroupKey::Shutdown, m_shutdown);
        accept();
    });
}

void CShutdownMenuDlg::ShowToggle() {
    m_toggle->setText("SYSTEM " + Latin1(m_shutdown.statuses[0]));
}

// The pointer names a MenuOwner method, and the call reaches the window's own override. The action
// comes before accept(), and this way out does not run EXIT's handler, so m_shutdown is not
// written.
void CShutdownMenuDlg::DoAndClose(void (MenuOwner::*action)()) {
    (Context().window.*action)();
    accept();
}

}  // namespace vyra
