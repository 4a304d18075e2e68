#pragma once

#include <functional>
#include <string>
#include <vector>

#include "protocol/SettingsCatalogue.h"

namespace vyra {

// What the menus show and save, wherever it lives: on the station the settings store, the user
// history, the device catalogue and the archive; in a viewer its mirror of the station's
// settings and its control connection. The menus never write a group but through WriteGroup,
// and always as the person at this screen.
class MenuData {
public:
    virtual ~MenuData() = default;

    virtual SettingsGroup ReadGroup(GroupKey key) = 0;
    virtual bool WriteGroup(GroupKey key, const SettingsGroup& group) = 0;
    virtual bool RestoreFactorySettings() = 0;
    // The public address the INTERNET defaults name.
    virtual std::string ExternalAddress() = 0;

    // Identities, "None" first (device categories); the lines of a modem list file.
    virtual std::vector<std::string> DeviceList(DeviceCategory category) = 0;
    virtual std::vector<std::string> ListFileLines(const std::string& listFile) = 0;

    // The user history: day file names newest first, a page of a file (false when the file cannot
    // be read), deletion by a "2026_12_*" pattern.
    virtual std::vector<std::string> HistoryFileNames() = 0;
    virtual bool ReadHistoryPage(const std::string& fileName, int firstLine, int lineCount,
                                 std::vector<std::string>& lines) = 0;
    virtual bool DeleteHistory(const std::string& pattern) = 0;

    // The archive listing lines and the deletion of the recordings a pattern names.
    virtual std::vector<std::string> ArchiveListing() = 0;
    virtual bool DeleteRecordings(const std::string& pattern) = 0;

    // Who is connected, one line a connection.
    virtual std::vector<std::string> RemoteUsers() = 0;
};

}  // namespace vyra
