#pragma once

#include <QComboBox>
#include <QLineEdit>

#include "ui/menus/MenuDialog.h"

namespace vyra {

// What sets one settings editor apart from the others.
struct EditorMember {
    GroupKey group;
    int dialog;        // the dialog resource it stands for on the station
    int viewerDialog;  // and in a viewer
    const char* labelCaption;
    const char* valueCaption;
    // The contact editors take a new label on the keyboard, titled "ENTER LABEL %02d".
    bool labelEditable = false;
    // Title pattern of a value typed on the keyboard ("ENTER CALL %02d"); none: the entry's label.
    const char* keyboardTitle = nullptr;
};

// The editor family of the settings groups: one entry at a time, stepped with V and ^ or chosen
// in the index list, its status toggled, its value typed on the keyboard or keypad or chosen
// from a list, the label typed where the member allows it; DEFAULTS puts in the editor defaults
// and EXIT writes the group (always, as the person at this screen) and tells the main window.
// How each entry's value is entered follows the settings catalogue.
class CSettingsEditorDlg : public MenuDialog {
    Q_OBJECT
public:
    CSettingsEditorDlg(MenuContext& context, QPoint position, const EditorMember& member);

    const SettingsGroup& Group() const { return m_group; }
    int Entry() const { return m_entry; }
    QComboBox* IndexList() const { return m_index; }
    QLineEdit* LabelField() const { return m_label; }
    QComboBox* ValueField() const { return m_value; }
    MenuButton* StatusButton() const { return m_status; }
    MenuButton* DefaultsButton() const { return m_defaults; }
    MenuButton* PreviousButton() const { return m_previous; }
    MenuButton* NextButton() const { return m_next; }
    // Opens the pad for the shown value (or label), as a touch on the field does.
    void EditValue();
    void EditLabel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The station could not read the group: said in the message box, then the editor closes.
    void SayUnreadable();
    void ShowEntry();
    void Step(int by);
    void ToggleStatus();
    void PutDefaults();
    void Exit();
    // What a pad typed for an entry lands in that entry's label or value.
    void TakeTyped(int entry, std::vector<std::string>& texts, std::string typed);
    std::string NumberedTitle(const char* pattern) const;

    const EditorMember m_member;
    SettingsGroup m_group;
    int m_entry = 0;
    QComboBox* m_index = nullptr;
    QLineEdit* m_label = nullptr;
    QComboBox* m_value = nullptr;
    MenuButton* m_status = nullptr;
    MenuButton* m_defaults = nullptr;
    MenuButton* m_previous = nullptr;
    MenuButton* m_next = nullptr;
    bool m_showing = false;
    // Whether the group came whole; an editor without it neither edits nor writes.
    bool m_readable = true;
};

// The twelve members.
class CAlarmCallMenuDlg : public CSettingsEditorDlg {
    Q_OBJECT
public:
    CAlarmCallMenuDlg(MenuContext& context, QPoint position);
};
class CAlarmDelayMenuDlg : public CSettingsEditorDlg {
    Q_OBJECT
public:
    CAlarmDelayMenuDlg(MenuContext& context, QPoint position);
};
class CAlarmEmailMenuDlg : public CSettingsEditorDlg {
    Q_OBJECT
public:
    CAlarmEmailMenuDlg(MenuContext& context, QPoint position);
};
class CAlarmSensorMenuDlg : public CSettingsEditorDlg {
    Q_OBJECT
public:
    CAlarmSensorMenuDlg(MenuContext& context, QPoint position);
};
class CAlarmSirenMenuDlg : public CSettingsEditorDlg {
    Q_OBJECT
public:
    CAlarmSirenMenuDlg(MenuContext& context, QPoint position);
};
class CAlarmSMSMenuDlg : public CSettingsEditorDlg {
    Q_OBJECT
public:
    CAlarmSMSMenuDlg(MenuContext& context, QPoint position);
};
class CAudioMenuDlg : public CSettingsEditorDlg {
    Q_OBJECT
public:
    CAudioMenuDlg(MenuContext& context, QPoint position);
};
class CInternetMenuDlg : public CSettingsEditorDlg {
    Q_OBJECT
public:
    CInternetMenuDlg(MenuContext& context, QPoint position);
};
class CModemMenuDlg : public CSettingsEditorDlg {
    Q_OBJECT
public:
    CModemMenuDlg(MenuContext& context, QPoint position);
};
class CPasswordMenuDlg : public CSettingsEditorDlg {
    Q_OBJECT
public:
    CPasswordMenuDlg(MenuContext& context, QPoint position);
};
class CVideoMenuDlg : public CSettingsEditorDlg {
    Q_OBJECT
public:
    CVideoMenuDlg(MenuContext& context, QPoint position);
};
// LAYOUT is edited from a viewer only.
class CLayoutMenuDlg : public CSettingsEditorDlg {
    Q_OBJECT
public:
    CLayoutMenuDlg(MenuContext& context, QPoint position);
};

}  // namespace vyra
