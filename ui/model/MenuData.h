#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/SettingsCatalogue.h"

class QObject;

namespace vyra {

// Where the menus run: on the station's own screen, or in a viewer, which asks the station for
// everything it shows and where the menus are children of the viewer's window.
enum class MenuHost { Station, Viewer };

// Something a menu shows that may live far away: a viewer fetches it from its station before the
// menu opens or refreshes.
struct MenuNeed {
    enum class Kind {
        Group,
        DeviceList,
        ListFile,
        HistoryFileNames,
        HistoryPage,
        ArchiveListing,
        RemoteUsers,
    };
    Kind kind = Kind::Group;
    GroupKey group = GroupKey::AlarmCall;
    DeviceCategory category = DeviceCategory::VideoCaptureSource;
    std::string name;  // the list file, or the history file of a page
    int firstLine = 0;
    int lineCount = 0;

    static MenuNeed ForGroup(GroupKey key) {
        MenuNeed need;
        need.group = key;
        return need;
    }
    static MenuNeed ForDevices(DeviceCategory category) {
        MenuNeed need = Of(Kind::DeviceList);
        need.category = category;
        return need;
    }
    static MenuNeed ForListFile(std::string file) {
        MenuNeed need = Of(Kind::ListFile);
        need.name = std::move(file);
        return need;
    }
    static MenuNeed ForHistoryPage(std::string file, int firstLine, int lineCount) {
        MenuNeed need = Of(Kind::HistoryPage);
        need.name = std::move(file);
        need.firstLine = firstLine;
        need.lineCount = lineCount;
        return need;
    }
    static MenuNeed Of(Kind kind) {
        MenuNeed need;
        need.kind = kind;
        return need;
    }
    bool operator==(const MenuNeed&) const = default;
};

// What the ALARM menu's SET achieved.
enum class AlarmSetAnswer { Done, WrongCode, Refused };

// What the menus show and save, wherever it lives: on the station the settings store, the user
// history, the device catalogue and the archive; in a viewer its mirror of the station's
// settings and its control connection. The menus never write a group but through WriteGroup,
// and always as the person at this screen.
class MenuData {
public:
    virtual ~MenuData() = default;

    virtual SettingsGroup ReadGroup(GroupKey key) = 0;
    // The group as an editor may change it and write it back; none when its keeper could not
    // read it, since whatever an editor showed in its place would be written over it.
    virtual std::optional<SettingsGroup> ReadGroupToEdit(GroupKey key) { return ReadGroup(key); }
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

    // The archive listing lines and the deletion of the recordings a pattern names. Recordings
    // a camera is writing stay; the cameras they belong to come back, each once, in order.
    virtual std::vector<std::string> ArchiveListing() = 0;
    virtual std::vector<int> DeleteRecordings(const std::string& pattern) = 0;
    // The listing with how many events each recording holds, where the host has the event
    // index (a viewer's listing comes without).
    struct ArchiveEntry {
        std::string line;
        std::optional<std::size_t> events;
    };
    virtual std::vector<ArchiveEntry> ArchiveEntries() {
        std::vector<ArchiveEntry> entries;
        for (std::string& line : ArchiveListing()) {
            entries.push_back({std::move(line), std::nullopt});
        }
        return entries;
    }

    // Who is connected, one line a connection.
    virtual std::vector<std::string> RemoteUsers() = 0;

    // The ALARM menu's SET: arms the alarm panel, or disarms it with the code typed on the
    // keypad. Its state is ALARMSTATE entry 0's value, as ReadGroup has it.
    virtual AlarmSetAnswer SetAlarm(bool arm, const std::string& code) = 0;

    // Brings what the needs name up to date, one after the other, then calls ready; what is at
    // hand is ready at once. When the far side can no longer answer (its connection was made
    // anew), lost is called instead. Nothing is called once owner is gone.
    virtual void Fetch(const std::vector<MenuNeed>& needs, QObject& owner,
                       std::function<void()> ready, std::function<void()> lost) {
        (void)needs;
        (void)owner;
        (void)lost;
        ready();
    }
};

}  // namespace vyra
