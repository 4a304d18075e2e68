#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "protocol/SettingsCatalogue.h"
#include "ui/MainWindowMessages.h"

// What the main window is told after a settings group was written, so that it re-reads the
// group and applies it.
namespace vyra {

struct ReloadNotice {
    int message = 0;
    WPARAM first = 0;
    LPARAM second = 0;
    bool operator==(const ReloadNotice&) const = default;
};

// Who wrote the group: a menu on the station's own screen, or a viewer's upload. A viewer's
// VIDEO upload asks for the form that closes every recording first.
enum class ChangeOrigin { StationScreen, Viewer };

ReloadNotice ReloadNoticeFor(GroupKey group, ChangeOrigin origin);
// Sends the group's notice to the window.
void NotifyReload(MainWindowLink& window, GroupKey group, ChangeOrigin origin);

// The messages that only re-read a group into the main window's copy, with their groups.
const std::vector<std::pair<int, GroupKey>>& CopyReloadMessages();
std::optional<GroupKey> GroupCopiedBy(int message);

}  // namespace vyra
