#pragma once

#include <filesystem>

#include "platform/media/DeviceCatalogue.h"
#include "server/api/StationRequests.h"
#include "server/engine/VideoArchive.h"
#include "server/settings/SettingsStore.h"
#include "server/settings/UserHistory.h"
#include "ui/model/MenuData.h"

namespace vyra {

// The menus' data on the station: the settings store (every write as "TOUCHSCREEN"), the user
// history files, the device catalogue, the modem lists, the archive and the station's list of
// remote users.
class StationMenuData : public MenuData {
public:
    StationMenuData(SettingsStore& store, UserHistory& history, ProcessLocks& locks,
                    const DeviceCatalogue& catalogue, VideoArchive& archive,
                    std::filesystem::path settingsFolder, StationRequests& station);

    SettingsGroup ReadGroup(GroupKey key) override;
    // None while a file of the group exists and cannot be read.
    std::optional<SettingsGroup> ReadGroupToEdit(GroupKey key) override;
    bool WriteGroup(GroupKey key, const SettingsGroup& group) override;
    bool RestoreFactorySettings() override;
    std::string ExternalAddress() override;
    std::vector<std::string> DeviceList(DeviceCategory category) override;
    std::vector<std::string> ListFileLines(const std::string& listFile) override;
    std::vector<std::string> HistoryFileNames() override;
    bool ReadHistoryPage(const std::string& fileName, int firstLine, int lineCount,
                         std::vector<std::string>& lines) override;
    bool DeleteHistory(const std::string& pattern) override;
    std::vector<std::string> ArchiveListing() override;
    std::vector<ArchiveEntry> ArchiveEntries() override;
    std::vector<int> DeleteRecordings(const std::string& pattern) override;
    std::vector<std::string> RemoteUsers() override;
    AlarmSetAnswer SetAlarm(bool arm, const std::string& code) override;

private:
    SettingsStore& m_store;
    UserHistory& m_history;
    ProcessLocks& m_locks;
    const DeviceCatalogue& m_catalogue;
    VideoArchive& m_archive;
    std::filesystem::path m_settingsFolder;
    StationRequests& m_station;
};

}  // namespace vyra
