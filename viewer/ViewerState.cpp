#include "viewer/ViewerState.h"

#include <algorithm>

#include "protocol/StateTexts.h"
#include "viewer/CControlSocket.h"

namespace vyra::viewer {
namespace {

int IndexOf(GroupKey key) {
    return static_cast<int>(key);
}

int IndexOf(MirrorList list) {
    return static_cast<int>(list);
}

}  // namespace

ViewerState::ViewerState() {
    const std::time_t reference = ReferenceTime();
    m_reported.timePlayback = m_reported.timeSliderStart = m_reported.timeSliderEnd = reference;
}

std::time_t ViewerState::ReferenceTime() {
    return ToLocalTime(CalendarTime{});
}

void ViewerState::Initialise(const std::string& hostName, int controlPort) {
    m_reported = ReportedState{};
    // A fresh ReportedState has its times at 0, so the reference time has to be put back.
    const std::time_t reference = ReferenceTime();
    m_reported.timePlayback = m_reported.timeSliderStart = m_reported.timeSliderEnd = reference;
    m_controlConnection = nullptr;
    m_groupReceived.fill(false);
    m_listReceived.fill(false);
    m_hostName = hostName;
    m_controlPort = controlPort;
    m_initialised = true;
}

bool ViewerState::ReadGroup(GroupKey key, SettingsGroup& group) const {
    if (!m_initialised) {
        return false;
    }
    std::lock_guard guard(EntryLock(key));
    // Without the station's texts (a group it could not read, or one received over a connection
    // that is gone) the menus still show something sensible, the LAYOUT colours above all.
    group = ReadGroupToEdit(key).value_or(ReadDefaults(key, m_hostName));
    return true;
}

std::optional<SettingsGroup> ViewerState::ReadGroupToEdit(GroupKey key) const {
    if (!m_initialised) {
        return std::nullopt;
    }
    std::lock_guard guard(EntryLock(key));
    std::optional<SettingsGroup> group;
    if (!m_groupReceived[IndexOf(key)]) {
        group = ReadDefaults(key, m_hostName);
    } else if (m_controlConnection != nullptr) {
        group = m_controlConnection->GroupMirror(key);
    }
    if (group) {
        group->Resize(InfoOf(key).entryCount);
    }
    return group;
}

bool ViewerState::ReadList(MirrorList list, std::vector<std::string>& lines) const {
    if (!m_initialised) {
        return false;
    }
    std::lock_guard guard(EntryLock(list));
    lines = m_lists[IndexOf(list)];
    return true;
}

std::recursive_mutex& ViewerState::EntryLock(GroupKey key) const {
    return m_groupLocks[IndexOf(key)];
}

std::recursive_mutex& ViewerState::EntryLock(MirrorList list) const {
    return m_listLocks[IndexOf(list)];
}

void ViewerState::MarkReceived(GroupKey key) {
    m_groupReceived[IndexOf(key)] = true;
}

bool ViewerState::IsReceived(GroupKey key) const {
    return m_groupReceived[IndexOf(key)];
}

void ViewerState::StoreList(MirrorList list, std::vector<std::string> lines) {
    std::lock_guard guard(EntryLock(list));
    m_lists[IndexOf(list)] = std::move(lines);
    m_listReceived[IndexOf(list)] = true;
}

bool ViewerState::IsReceived(MirrorList list) const {
    return m_listReceived[IndexOf(list)];
}

void ViewerState::RememberWaitingRequester(const Requester& requester) {
    if (requester.object == nullptr) {
        return;
    }
    const auto known = std::find_if(
        m_waitingRequesters.begin(), m_waitingRequesters.end(),
        [&requester](const Requester& waiting) { return waiting.object == requester.object; });
    if (known == m_waitingRequesters.end()) {
        m_waitingRequesters.push_back(requester);
    } else {
        *known = requester;
    }
}

void ViewerState::ForgetWaitingRequester(const QObject* requester) {
    std::erase_if(m_waitingRequesters, [requester](const Requester& waiting) {
        return waiting.object.isNull() || waiting.object == requester;
    });
}

std::vector<Requester> ViewerState::TakeWaitingRequesters() {
    return std::exchange(m_waitingRequesters, {});
}

}  // namespace vyra::viewer
