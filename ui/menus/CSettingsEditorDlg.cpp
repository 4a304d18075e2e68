#include "ui/menus/CSettingsEditorDlg.h"

#include <QEvent>
#include <QTimer>

#include <array>
#include <cstdio>
#include <initializer_list>

#include "protocol/ControlProtocol.h"
#include "protocol/TextCase.h"
#include "ui/menus/CKeyboardMenuDlg.h"
#include "ui/menus/CMessageBoxDlg.h"

namespace vyra {
namespace {

// Passing the size keeps a zero byte inside the text from ending it. Latin-1 maps each byte to one
// character, so Bytes gets the same bytes back.
QString Latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

std::string Bytes(const QString& text) {
    return text.toLatin1().toStdString();
}

// Pads to at least two digits: 3 gives "03" and 120 gives "120". The buffer has room for any
// 32-bit int.
std::string TwoDigits(int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

// Entries of a list that begins with the value, in any case.
int FirstBeginningWith(const QComboBox& list, const std::string& value) {
    for (int i = 0; i < list.count(); ++i) {
        const std::string item = Bytes(list.itemText(i));
        // Only the first value.size() characters of the item count, so a stored "ABC" finds the
        // item "abc (2)". The earliest match wins, and an empty value matches the first item if
        // there is one.
        if (item.size() >= value.size() &&
            EqualsIgnoringCase(std::string_view(item).substr(0, value.size()), value)) {
            return i;
        }
    }
    return -1;
}

// The values are, in order: group, station dialog, viewer dialog, label caption, value caption,
// label editable and keyboard title pattern. Where the last two are left out, labels are fixed and
// the keyboard is titled with the entry's label.
constexpr EditorMember kAlarmCall{GroupKey::AlarmCall, 1038, 1038, "NAME", "PHONE NUMBER", true,
                                  "ENTER CALL %02d"};
constexpr EditorMember kAlarmDelay{GroupKey::AlarmDelay, 1047, 1047, "EVENT", "DELAY IN SECONDS"};
constexpr EditorMember kAlarmEmail{GroupKey::AlarmEmail, 1056, 1056, "NAME", "EMAIL ADDRESS", true,
                                   "ENTER EMAIL %02d"};
constexpr EditorMember kAlarmSensor{GroupKey::AlarmSensor, 1071, 1071, "SENSOR",
                                    "UPDATE DELAY IN SECONDS"};
constexpr EditorMember kAlarmSiren{GroupKey::AlarmSiren, 1080, 1081, "SIREN SETTING", "VALUE"};
constexpr EditorMember kAlarmSms{GroupKey::AlarmSms, 1089, 1090, "NAME", "SMS EMAIL ADDRESS", true,
                                 "ENTER SMS %02d"};
constexpr EditorMember kAudio{GroupKey::Audio, 1098, 1099, "AUDIO SETTING", "VALUE"};
constexpr EditorMember kInternet{GroupKey::Internet, 1202, 1151, "INTERNET SETTING", "VALUE"};
constexpr EditorMember kModem{GroupKey::Modem, 1415, 1345, "MODEM SETTING", "VALUE"};
constexpr EditorMember kPassword{GroupKey::Password, 1440, 1372, "PASSWORD SETTING", "VALUE"};
constexpr EditorMember kVideo{GroupKey::Video, 1485, 1417, "VIDEO SETTING", "VALUE"};
constexpr EditorMember kLayout{GroupKey::Layout, 1301, 1250, "LAYOUT SETTING", "VALUE"};

}  // namespace

CSettingsEditorDlg::CSettingsEditorDlg(MenuContext& context, QPoint position,
                                       const EditorMember& member)
    : MenuDialog(context, position), m_member(member) {
    std::optional<SettingsGroup> group = context.data.ReadGroupToEdit(member.group);
    m_readable = group.has_value();
    m_group = std::move(group).value_or(SettingsGroup());
    m_group.Resize(InfoOf(member.group).entryCount);

    MenuButton* exit = AddExitButton({1, 1, 62, 12});
    m_defaults = AddButton("DEFAULTS", {65, 1, 62, 12});
    AddCaption("INDEX", {0, 15, 128, 12});
    m_previous = AddButton({}, {1, 29, 12, 12});
    m_previous->SetPicture(TrianglePicture(true));
    m_next = AddButton({}, {14, 29, 12, 12});
    m_next->SetPicture(TrianglePicture(false));
    m_index = new QComboBox(this);
    m_index->setGeometry(Units(27, 29, 36, 12));
    m_status = AddButton("DISABLED", {65, 29, 62, 12});
    AddCaption(member.labelCaption, {0, 43, 128, 12});
    m_label = new QLineEdit(this);
    m_label->setGeometry(Units(1, 57, 126, 12));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setReadOnly(true);
    AddCaption(member.valueCaption, {0, 71, 128, 12});
    m_value = new QComboBox(this);
    m_value->setGeometry(Units(1, 84, 126, 12));
    for (QWidget* field : {static_cast<QWidget*>(m_index), static_cast<QWidget*>(m_label),
                           static_cast<QWidget*>(m_value)}) {
        SetCaptionColours(field);
    }
    m_label->installEventFilter(this);
    m_value->installEventFilter(this);

    for (int n = 1; n <= m_group.Count(); ++n) {
        m_index->addItem(Latin1(TwoDigits(n)));
    }
    connect(exit, &QAbstractButton::clicked, this, &CSettingsEditorDlg::Exit);
    connect(m_defaults, &QAbstractButton::clicked, this, &CSettingsEditorDlg::PutDefaults);
    connect(m_previous, &QAbstractButton::clicked, this, [this] { Step(-1); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { Step(+1); });
    connect(m_status, &QAbstractButton::clicked, this, &CSettingsEditorDlg::ToggleStatus);
    connect(m_index, &QComboBox::currentIndexChanged, this, [this] { ShowEntry(); });
    connect(m_value, &QComboBox::activated, this, [this](int chosen) {
        const ValueKind kind = ValueKindOf(m_member.group, m_entry);
        if (!m_showing && kind.type != ValueKind::Type::FreeText &&
            kind.type != ValueKind::Type::Number) {
            m_group.values[m_entry] = Bytes(m_value->itemText(chosen));
        }
    });
    // The controls keep the numbers of the dialog they stand for, counted back from it.
    const int dialog = Host() == MenuHost::Viewer ? member.viewerDialog : member.dialog;
    const std::pair<QWidget*, int> numbered[] = {{exit, 7},       {m_defaults, 8}, {m_index, 3},
                                                 {m_previous, 6}, {m_next, 5},     {m_status, 4},
                                                 {m_label, 1},    {m_value, 2}};
    for (const auto& [control, back] : numbered) {
        control->setObjectName(QString::number(dialog - back));
    }
    SetDialogNumber(member.dialog, member.viewerDialog);
    m_index->setCurrentIndex(0);
    ShowEntry();
    exit->setFocus();
    if (!m_readable) {
        for (QWidget* control : std::initializer_list<QWidget*>{
                 m_defaults, m_previous, m_next, m_index, m_status, m_label, m_value}) {
            control->setEnabled(false);
        }
        // Said once the editor runs, over it; then it closes, since there is nothing to edit.
        QTimer::singleShot(0, this, &CSettingsEditorDlg::SayUnreadable);
    }
}

void CSettingsEditorDlg::SayUnreadable() {
    const std::array<std::string, 4> lines = {
        "THE STATION COULD NOT READ",
        "ITS " + std::string(InfoOf(m_member.group).upperKey) + " SETTINGS",
        "THEY CANNOT BE EDITED NOW", ""};
    OpenChildMenu<CMessageBoxDlg>(
        {}, std::function<void(CMessageBoxDlg&)>([this](CMessageBoxDlg&) { reject(); }), lines);
}

void CSettingsEditorDlg::ShowEntry() {
    // The position in the index list decides which entry is shown, and m_entry follows it. An
    // empty list has index -1, which gives 0 here and leaves the fields as they are.
    const int n = m_index->currentIndex() + 1;
    if (n < 1 || n > m_group.Count()) {
        return;
    }
    // While this is set, the handler on the value list stores nothing. Both ways out below must
    // clear it, or later choices would be ignored.
    m_showing = true;
    m_entry = n - 1;
    m_label->setText(Latin1(m_group.labels[m_entry]));
    m_status->setText(Latin1(m_group.statuses[m_entry]));
    const ValueKind kind = ValueKindOf(m_member.group, m_entry);
    const std::string& value = m_group.values[m_entry];
    m_value->clear();
    m_value->setEnabled(kind.type != ValueKind::Type::None);
    std::vector<std::string> choices;
    switch (kind.type) {
        case ValueKind::Type::Choice:
            choices = kind.choices;
            break;
        case ValueKind::Type::Device:
            choices = Context().data.DeviceList(kind.device);
            break;
        case ValueKind::Type::ListFile:
            // Read afresh each time the entry is shown.
            choices = Context().data.ListFileLines(kind.listFile);
            break;
        // A typed or fixed value becomes the only item, so that the closed box shows it. There is
        // no list to match it against, hence the early return.
        case ValueKind::Type::FreeText:
        case ValueKind::Type::Number:
        case ValueKind::Type::None:
            m_value->addItem(Latin1(value));
            m_value->setCurrentIndex(0);
            m_showing = false;
            return;
    }
    // Adding the first item also selects it, so the index must be set afterwards even when it is
    // -1; otherwise an unmatched value would appear as the first choice.
    for (const std::string& choice : choices) {
        m_value->addItem(Latin1(choice));
    }
    // A value that is in no list (a device that is gone) shows nothing chosen and stays.
    m_value->setCurrentIndex(FirstBeginningWith(*m_value, value));
    m_showing = false;
}

void CSettingsEditorDlg::Step(int by) {
    const int count = m_group.Count();
    // Wraps at both ends: with 12 entries, stepping back from index 0 gives (0 - 1 + 12) % 12 =
    // 11, and stepping on from 11 gives 0. Adding count keeps the remainder from going negative.
    m_index->setCurrentIndex((m_index->currentIndex() + by + count) % count);
    // A change of index has already shown the entry through the signal; this call covers a group
    // of one entry, where the index stays the same.
    ShowEntry();
}

void CSettingsEditorDlg::ToggleStatus() {
    std::string& status = m_group.statuses[m_entry];
    // Anything other than kStatusDisabled becomes disabled, so an unknown status takes two touches
    // to reach enabled.
    status = status != kStatusDisabled ? std::string(kStatusDisabled) : std::string(kStatusEnabled);
    m_status->setText(Latin1(status));
}

// Replaces the whole working copy, which discards edits made to any entry so far. The stored group
// stays as it was until Exit.
void CSettingsEditorDlg::PutDefaults() {
    std::string address;
    if (m_member.group == GroupKey::Internet) {
        address = Context().data.ExternalAddress();
    }
    std::vector<std::string> sources;
    // A viewer does not know which devices the station has: every camera keeps "None".
    if (m_member.group == GroupKey::Video && Host() == MenuHost::Station) {
        // A list of "None", "A" and "B" passes "A" and "B" on to the defaults.
        sources = Context().data.DeviceList(DeviceCategory::VideoCaptureSource);
        if (!sources.empty()) {
            sources.erase(sources.begin());  // "None"
        }
    }
    m_group = EditorDefaults(m_member.group, address, sources);
    // If the first entry was already showing, this sends no signal, and the call after it is what
    // brings the new values to the screen.
    m_index->setCurrentIndex(0);
    ShowEntry();
}

void CSettingsEditorDlg::Exit() {
    // A group that could not be read is never written: what the editor holds is not the group.
    if (m_readable) {
        Context().data.WriteGroup(m_member.group, m_group);
        Context().window.GroupWritten(m_member.group);
    }
    accept();
}

// The pattern is used as a printf format and must take exactly one int. Entries are numbered from
// 1: m_entry 4 with "ENTER CALL %02d" gives "ENTER CALL 05". A title longer than 63 characters is
// cut.
std::string CSettingsEditorDlg::NumberedTitle(const char* pattern) const {
    char title[64];
    std::snprintf(title, sizeof title, pattern, m_entry + 1);
    return title;
}

void CSettingsEditorDlg::EditValue() {
    const ValueKind kind = ValueKindOf(m_member.group, m_entry);
    // The pad answers for the entry it was opened for.
    const int entry = m_entry;
    const std::string& value = m_group.values[entry];
    if (kind.type == ValueKind::Type::FreeText) {
        const std::string title =
            m_member.keyboardTitle ? NumberedTitle(m_member.keyboardTitle) : m_group.labels[entry];
        OpenChildMenu<CKeyboardMenuDlg>(
            {}, std::function<void(CKeyboardMenuDlg&)>([this, entry](CKeyboardMenuDlg& keyboard) {
                TakeTyped(entry, m_group.values, keyboard.Text());
            }),
            title, value);
    } else if (kind.type == ValueKind::Type::Number) {
        // A viewer is sent a placeholder for the access code: the keypad starts empty, as a
        // number rule would turn the placeholder into 1, and left empty it keeps the code.
        const bool placeholder = value == kAccessCodePlaceholder;
        OpenChildMenu<CNumberKeypadMenuDlg>(
            {},
            std::function<void(CNumberKeypadMenuDlg&)>(
                [this, entry, kind, placeholder](CNumberKeypadMenuDlg& keypad) {
                    if (keypad.Cancelled() || (placeholder && keypad.Display().empty())) {
                        return;
                    }
                    TakeTyped(entry, m_group.values,
                              KeypadNumber(keypad.Display(), kind.low, kind.high));
                }),
            m_group.labels[entry], placeholder ? std::string() : value,
            CNumberKeypadMenuDlg::Options{});
    }
}

void CSettingsEditorDlg::EditLabel() {
    // Needed here as well as in eventFilter, since this method is public and can be called without
    // a touch.
    if (!m_member.labelEditable) {
        return;
    }
    const int entry = m_entry;
    OpenChildMenu<CKeyboardMenuDlg>(
        {}, std::function<void(CKeyboardMenuDlg&)>([this, entry](CKeyboardMenuDlg& keyboard) {
            TakeTyped(entry, m_group.labels, keyboard.Text());
        }),
        NumberedTitle("ENTER LABEL %02d"), m_group.labels[entry]);
}

// Takes either the labels or the values of m_group as its target. The entry was fixed when the pad
// opened, so it is checked against the list as it stands now.
void CSettingsEditorDlg::TakeTyped(int entry, std::vector<std::string>& texts, std::string typed) {
    if (entry < 0 || entry >= static_cast<int>(texts.size())) {
        return;
    }
    texts[entry] = std::move(typed);
    // Redraws the entry on screen, which need not be the one just changed.
    ShowEntry();
}

// Returning true keeps the press from the field, so the box of a typed value does not drop down
// its single item. Presses on a list value go on to the base class, and the box can open as usual.
bool CSettingsEditorDlg::eventFilter(QObject* watched, QEvent* event) {
    // A touch on a field that is typed opens its pad instead.
    if (event->type() != QEvent::MouseButtonPress) {
        return MenuDialog::eventFilter(watched, event);
    }
    if (watched == m_label && m_member.labelEditable) {
        EditLabel();
        return true;
    }
    const ValueKind::Type type = ValueKindOf(m_member.group, m_entry).type;
    if (watched == m_value &&
        (type == ValueKind::Type::FreeText || type == ValueKind::Type::Number)) {
        EditValue();
        return true;
    }
    return MenuDialog::eventFilter(watched, event);
}

// This constructor and those below differ only in the constant they pass; the base class keeps its
// own copy and does all the work.
CAlarmCallMenuDlg::CAlarmCallMenuDlg(MenuContext& context, QPoint position)
    : CSettingsEditorDlg(context, position, kAlarmCall) {}
CAlarmDelayMenuDlg::CAlarmDelayMenuDlg(MenuContext& context, QPoint position)
    : CSettingsEditorDlg(context, position, kAlarmDelay) {}
CAlarmEmailMenuDlg::CAlarmEmailMenuDlg(MenuContext& context, QPoint position)
    : CSettingsEditorDlg(context, position, kAlarmEmail) {}
CAlarmSensorMenuDlg::CAlarmSensorMenuDlg(MenuContext& context, QPoint position)
    : CSettingsEditorDlg(context, position, kAlarmSensor) {}
CAlarmSirenMenuDlg::CAlarmSirenMenuDlg(MenuContext& context, QPoint position)
    : CSettingsEditorDlg(context, position, kAlarmSiren) {}
CAlarmSMSMenuDlg::CAlarmSMSMenuDlg(MenuContext& context, QPoint position)
    : CSettingsEditorDlg(context, position, kAlarmSms) {}
CAudioMenuDlg::CAudioMenuDlg(MenuContext& context, QPoint position)
    : CSettingsEditorDlg(context, position, kAudio) {}
CInternetMenuDlg::CInternetMenuDlg(MenuContext& context, QPoint position)
    : CSettingsEditorDlg(context, position, kInternet) {}
CModemMenuDlg::CModemMenuDlg(MenuContext& context, QPoint position)
    : CSettingsEditorDlg(context, position, kModem) {}
CPasswordMenuDlg::CPasswordMenuDlg(MenuContext& context, QPoint position)
    : CSettingsEditorDlg(context, position, kPassword) {}
CLayoutMenuDlg::CLayoutMenuDlg(MenuContext& context, QPoint position)
    : CSettingsEditorDlg(context, position, kLayout) {}
CVideoMenuDlg::CVideoMenuDlg(MenuContext& context, QPoint position)
    : CSettingsEditorDlg(context, position, kVideo) {}

}  // namespace vyra
