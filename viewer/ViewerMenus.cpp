#include "viewer/ViewerMenus.h"

#include <QApplication>
#include <QObject>
#include <QPointer>

#include <cstdio>

#include "protocol/ControlProtocol.h"
#include "ui/menus/CKeyboardMenuDlg.h"
#include "ui/menus/MenuOwner.h"
#include "ui/menus/NavigationMenus.h"
#include "viewer/Requests.h"
#include "viewer/ViewerState.h"

namespace vyra::viewer {
namespace {

// Each word must lead, through the receiver's table, to the same list that DeviceMirror names for
// the category; otherwise a menu would fetch one list and read another.
std::string_view DeviceListWord(DeviceCategory category) {
    switch (category) {
        case DeviceCategory::AudioCaptureSource:
            return "ReadAvailableAudioCaptureSourceFile";
        case DeviceCategory::AudioCompressor:
            return "ReadAvailableAudioCompressorFile";
        case DeviceCategory::VideoCaptureSource:
            return "ReadAvailableVideoCaptureSourceFile";
        case DeviceCategory::VideoCompressor:
            break;
    }
    return "ReadAvailableVideoCompressorFile";
}

MirrorList DeviceMirror(DeviceCategory category) {
    switch (category) {
        case DeviceCategory::AudioCaptureSource:
            return MirrorList::AvailableAudioCaptureSources;
        case DeviceCategory::AudioCompressor:
            return MirrorList::AvailableAudioCompressors;
        case DeviceCategory::VideoCaptureSource:
            return MirrorList::AvailableVideoCaptureSources;
        case DeviceCategory::VideoCompressor:
            break;
    }
    return MirrorList::AvailableVideoCompressors;
}

// Requests a list of needs from the station, one after the other, each once the previous reply
// is in; it goes with its owner.
class RequestChain : public QObject {
public:
    // As a child of owner, the chain is destroyed with it, and then neither ready nor lost is
    // called.
    RequestChain(ViewerState& state, std::vector<MenuNeed> needs, QObject& owner,
                 std::function<void()> ready, std::function<void()> lost)
        : QObject(&owner),
          m_state(state),
          m_needs(std::move(needs)),
          m_ready(std::move(ready)),
          m_lost(std::move(lost)) {}

    void Next() {
        if (m_next == m_needs.size()) {
            Finish(m_ready);
            return;
        }
        const std::string request = RequestFor(m_needs[m_next++]);
        // A request that went with a connection that is gone ends the chain; the menu may be
        // used again.
        const Requester requester{this, [this] { Next(); }, [this] { Finish(m_lost); }};
        if (!SendRequest(m_state, request, requester)) {
            Finish(m_lost);
        }
    }

private:
    void Finish(const std::function<void()>& then) {
        // Finish runs inside the chain's own methods, so the object must last until control is
        // back in the event loop.
        deleteLater();
        if (!m_finished) {
            // Set before the callback, so that a message arriving during it cannot run a second
            // one.
            m_finished = true;
            then();
        }
    }

    ViewerState& m_state;
    std::vector<MenuNeed> m_needs;
    std::size_t m_next = 0;
    std::function<void()> m_ready;
    std::function<void()> m_lost;
    bool m_finished = false;
};

std::vector<std::string> List(const ViewerState& state, MirrorList list) {
    std::vector<std::string> lines;
    state.ReadList(list, lines);
    return lines;
}

}  // namespace

std::string RequestFor(const MenuNeed& need) {
    switch (need.kind) {
        case MenuNeed::Kind::Group:
            // The result must be a word the receiver knows: a mixedName of "Audio" gives
            // "ReadAudioFile".
            return "Read" + std::string(InfoOf(need.group).mixedName) + "File";
        case MenuNeed::Kind::DeviceList:
            return std::string(DeviceListWord(need.category));
        case MenuNeed::Kind::ListFile:
            // Every name other than kModemLineDeviceList means the playback devices; ListFileLines
            // chooses in the same way.
            return need.name == kModemLineDeviceList ? "ReadModemLineDeviceFile"
                                                     : "ReadModemPlaybackDeviceFile";
        case MenuNeed::Kind::HistoryFileNames:
            return "GetUserHistoryFileNames";
        case MenuNeed::Kind::HistoryPage: {
            char counts[48];
            // A first line of 0 and a count of 20 give " 0 20 " after the file name. Two numbers
            // of at most 11 characters each, three spaces and the closing zero fit well within 48.
            std::snprintf(counts, sizeof counts, " %d %d ", need.firstLine, need.lineCount);
            return "ReadFromUserHistoryFile " + need.name + counts;
        }
        case MenuNeed::Kind::ArchiveListing:
            return "ReadVideoArchiveFile";
        case MenuNeed::Kind::RemoteUsers:
            break;
    }
    return "ReadRemoteUsersFile";
}

// Reads the mirror without asking the station, so the group must have been fetched before.
SettingsGroup ViewerMenuData::ReadGroup(GroupKey key) {
    SettingsGroup group;
    m_state.ReadGroup(key, group);
    return group;
}

std::optional<SettingsGroup> ViewerMenuData::ReadGroupToEdit(GroupKey key) {
    return m_state.ReadGroupToEdit(key);
}

// True says only that the state is initialised, not that the station has taken the group.
bool ViewerMenuData::WriteGroup(GroupKey key, const SettingsGroup& group) {
    return SendUpload(m_state, key, group);
}

AlarmSetAnswer ViewerMenuData::SetAlarm(bool arm, const std::string& code) {
    if (!arm) {
        SendLine(m_state, AccessCodeLine(code));
    }
    SettingsGroup state = ReadGroup(GroupKey::AlarmState);
    state.Resize(InfoOf(GroupKey::AlarmState).entryCount);
    state.values[0] = arm ? "ARMED" : "DISARMED";
    return SendUpload(m_state, GroupKey::AlarmState, state) ? AlarmSetAnswer::Done
                                                            : AlarmSetAnswer::Refused;
}

std::string ViewerMenuData::ExternalAddress() {
    return m_state.HostName();
}

std::vector<std::string> ViewerMenuData::DeviceList(DeviceCategory category) {
    return List(m_state, DeviceMirror(category));
}

std::vector<std::string> ViewerMenuData::ListFileLines(const std::string& listFile) {
    return List(m_state, listFile == kModemLineDeviceList ? MirrorList::ModemLineDevices
                                                          : MirrorList::ModemPlaybackDevices);
}

std::vector<std::string> ViewerMenuData::HistoryFileNames() {
    return List(m_state, MirrorList::UserHistoryFileNames);
}

// The file name and line numbers are ignored: the page was chosen by the request Fetch sent, and
// the mirror holds just the last one. The result is the flag the receiver took from that reply's
// first line.
bool ViewerMenuData::ReadHistoryPage(const std::string&, int, int,
                                     std::vector<std::string>& lines) {
    lines = List(m_state, MirrorList::UserHistoryPage);
    return m_state.Reported().lastHistoryReadOpened;
}

std::vector<std::string> ViewerMenuData::ArchiveListing() {
    return List(m_state, MirrorList::VideoArchive);
}

std::vector<std::string> ViewerMenuData::RemoteUsers() {
    return List(m_state, MirrorList::RemoteUsers);
}

// Either callback may run before Fetch returns: ready when needs is empty, lost when the state is
// not initialised.
void ViewerMenuData::Fetch(const std::vector<MenuNeed>& needs, QObject& owner,
                           std::function<void()> ready, std::function<void()> lost) {
    auto* chain = new RequestChain(m_state, needs, owner, std::move(ready), std::move(lost));
    chain->Next();
}

// What the menus tell the main window, as the viewer window understands it: the settings menu's
// end, and the archive browser's PLAY, which the station carries out (it goes to the chosen time
// and plays). A viewer reloads nothing and never closes, restarts or shuts down anything.
class ViewerMenus::WindowLink : public MenuOwner {
public:
    WindowLink(ViewerState& state, ChildWindowOwner& window) : m_state(state), m_window(&window) {}

    void GroupWritten(GroupKey) override {}
    void SettingsMenuClosed() override {
        if (m_window != nullptr) {
            m_window->SettingsMenuClosed();
        }
    }
    void SwitchSystem(bool) override {}
    void CloseProgram() override {}
    void RestartComputer() override {}
    void ShutdownComputer() override {}
    void PlayArchiveAt(std::time_t moment) override {
        if (m_window != nullptr) {
            SendPlaybackTime(m_state, moment);
            SendLine(m_state, "PressButton Play ");
        }
    }

    void Detach() { m_window = nullptr; }

private:
    ViewerState& m_state;
    ChildWindowOwner* m_window;
};

ViewerMenus::ViewerMenus(ViewerState& state, ChildWindowOwner& window, QWidget* menuParent)
    : m_data(state),
      m_windowLink(std::make_unique<WindowLink>(state, window)),
      m_context{m_data, *m_windowLink, menuParent, MenuHost::Viewer} {}

// The menus refer to m_context, so they must be gone before the members are destroyed.
ViewerMenus::~ViewerMenus() {
    CloseAll();
}

QWidget* ViewerMenus::OpenSettingsMenu() {
    return new CSettingsMenuDlg(m_context, QPoint(0, 0));
}

void ViewerMenus::AskAccessCode(std::function<void(std::optional<std::string>)> done) {
    auto* keypad = new CNumberKeypadMenuDlg(m_context, QPoint(0, 0), "ACCESS CODE", "",
                                            CNumberKeypadMenuDlg::Options{.masked = true});
    QObject::connect(keypad, &QDialog::finished, keypad, [keypad, done = std::move(done)] {
        // The keypad is still emitting its signal here, so it is deleted later, which also keeps
        // Value readable below. A cancelled and an empty entry both reach done as no code.
        keypad->deleteLater();
        if (keypad->Cancelled() || keypad->Value().empty()) {
            done(std::nullopt);
        } else {
            done(keypad->Value());
        }
    });
    keypad->show();
}

void ViewerMenus::CloseAll() {
    // Comes first, so that a menu closing as it is deleted cannot send the window a message.
    m_windowLink->Detach();
    // Menus are children of the window's parent, or windows of their own without one.
    const QList<QWidget*> candidates =
        m_context.mainWindow != nullptr
            ? m_context.mainWindow->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)
            : QApplication::topLevelWidgets();
    for (QWidget* candidate : candidates) {
        auto* menu = qobject_cast<MenuDialog*>(candidate);
        // Comparing addresses picks out the menus opened with this object's context; other dialogs
        // under the same parent stay open.
        if (menu != nullptr && &menu->Context() == &m_context) {
            delete menu;
        }
    }
}

}  // namespace vyra::viewer
