/*
 * Turns a settings group that was just written into the window message that makes it take effect,
 * and turns some messages back into their group. Groups with a case in the switch carry their own
 * message and parameters; the others come from one static table, which both directions of lookup
 * share. NotifyReload joins the lookup to the sending.
 */
#include "ui/ReloadMessages.h"

#include <algorithm>

namespace vyra {

ReloadNotice ReloadNoticeFor(GroupKey group, ChangeOrigin origin) {
    switch (group) {
        case GroupKey::Audio:
            // Audio borrows the video message, but its last parameter stays 0 even for a viewer's
            // upload, so it never asks for the recordings to be closed.
            return {WM_APPLY_VIDEO_SETTINGS, 0, 0};
        case GroupKey::Video:
            return {WM_APPLY_VIDEO_SETTINGS, 0, origin == ChangeOrigin::Viewer ? 1 : 0};
        case GroupKey::History:
            return {WM_RELOAD_HISTORY};
        case GroupKey::Internet:
            return {WM_APPLY_INTERNET_SETTINGS};
        case GroupKey::Layout:
            return {WM_APPLY_LAYOUT_SETTINGS};
        default:
            break;
    }
    for (const auto& [message, copied] : CopyReloadMessages()) {
        if (copied == group) {
            return {message};
        }
    }
    // A group found in neither place yields message 0, which NotifyReload passes on unchanged.
    return {};
}

void NotifyReload(MainWindowLink& window, GroupKey group, ChangeOrigin origin) {
    const ReloadNotice notice = ReloadNoticeFor(group, origin);
    window.SendMessage(notice.message, notice.first, notice.second);
}

const std::vector<std::pair<int, GroupKey>>& CopyReloadMessages() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. No group or message appears twice, which keeps both lookups unambiguous.
    static const std::vector<std::pair<int, GroupKey>> messages = {
        {WM_RELOAD_ALARMCALL, GroupKey::AlarmCall},
        {WM_RELOAD_ALARMDELAY, GroupKey::AlarmDelay},
        {WM_RELOAD_ALARMEMAIL, GroupKey::AlarmEmail},
        {WM_RELOAD_ALARMSENSOR, GroupKey::AlarmSensor},
        {WM_RELOAD_ALARMSIREN, GroupKey::AlarmSiren},
        {WM_RELOAD_ALARMSMS, GroupKey::AlarmSms},
        {WM_RELOAD_ALARMSTATE, GroupKey::AlarmState},
        {WM_RELOAD_MODEM, GroupKey::Modem},
        {WM_RELOAD_PASSWORD, GroupKey::Password},
        {WM_RELOAD_SHUTDOWN, GroupKey::Shutdown},
    };
    return messages;
}

std::optional<GroupKey> GroupCopiedBy(int message) {
    const auto& messages = CopyReloadMessages();
    const auto found = std::find_if(messages.begin(), messages.end(), [message](const auto& entry) {
        return entry.first == message;
    });
    // The messages of the switch above, such as WM_RELOAD_HISTORY, are not in the table and end
    // here.
    if (found == messages.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace vyra
