/*
 * Answers the menus by passing each request on to the object that holds the data, and reshapes
 * some results into the plain names, lines and camera numbers a menu shows. Nothing is cached, so
 * each call asks the source again. Apart from the settings folder's path, only references are
 * held: the objects given to the constructor must outlive this one.
 */
#include "server/menus/StationMenuData.h"

#include <set>

#include "protocol/ControlProtocol.h"
#include "server/settings/DeviceLists.h"

namespace vyra {

StationMenuData::StationMenuData(SettingsStore& store, UserHistory& history, ProcessLocks& locks,
                                 const DeviceCatalogue& catalogue, VideoArchive& archive,
                                 std::filesystem::path settingsFolder, StationRequests& station)
    : m_store(store),
      m_history(history),
      m_locks(locks),
      m_catalogue(catalogue),
      m_archive(archive),
      m_settingsFolder(std::move(settingsFolder)),
      m_station(station) {}

SettingsGroup StationMenuData::ReadGroup(GroupKey key) {
    return m_store.Read(key);
}

std::optional<SettingsGroup> StationMenuData::ReadGroupToEdit(GroupKey key) {
    return m_store.ReadIfReadable(key);
}

bool StationMenuData::WriteGroup(GroupKey key, const SettingsGroup& group) {
    return m_store.Write(key, group, kTouchscreenUser);
}

// Arming ignores the code and answers Done in every case. Only disarming can answer WrongCode,
// which stands for any refusal by DisarmAlarm.
AlarmSetAnswer StationMenuData::SetAlarm(bool arm, const std::string& code) {
    if (arm) {
        m_station.ArmAlarm(kTouchscreenUser);
        return AlarmSetAnswer::Done;
    }
    return m_station.DisarmAlarm(code, kTouchscreenUser) ? AlarmSetAnswer::Done
                                                         : AlarmSetAnswer::WrongCode;
}

bool StationMenuData::RestoreFactorySettings() {
    return m_store.RestoreFactorySettings();
}

std::string StationMenuData::ExternalAddress() {
    return m_store.ExternalAddress();
}

std::vector<std::string> StationMenuData::DeviceList(DeviceCategory category) {
    return m_catalogue.Identities(category);
}

std::vector<std::string> StationMenuData::ListFileLines(const std::string& listFile) {
    std::vector<std::string> lines;
    // Any name other than kModemLineDeviceList reads the playback devices, so a further list would
    // need its own case here.
    ReadDeviceList(
        m_settingsFolder,
        listFile == kModemLineDeviceList ? ModemList::LineDevices : ModemList::PlaybackDevices,
        m_locks, lines);
    return lines;
}

std::vector<std::string> StationMenuData::HistoryFileNames() {
    std::vector<std::string> names;
    for (const auto& file : m_history.ListUserHistoryFiles()) {
        // The menus get the bare name without its folder; ReadHistoryPage puts the folder back in
        // front.
        names.push_back(file.filename().string());
    }
    return names;
}

// The name is checked before it is joined to the folder, because joining an absolute path would
// replace the folder altogether. A refused name returns false with the lines untouched, and the
// caller cannot tell it from a page that could not be read.
bool StationMenuData::ReadHistoryPage(const std::string& fileName, int firstLine, int lineCount,
                                      std::vector<std::string>& lines) {
    // Only a file directly in the history folder.
    return IsPlainFileName(fileName) && m_history.ReadUserHistoryPage(m_history.Folder() / fileName,
                                                                      firstLine, lineCount, lines);
}

bool StationMenuData::DeleteHistory(const std::string& pattern) {
    return m_history.DeleteUserHistory(pattern);
}

std::vector<std::string> StationMenuData::ArchiveListing() {
    return m_archive.ListArchive();
}

std::vector<MenuData::ArchiveEntry> StationMenuData::ArchiveEntries() {
    std::vector<ArchiveEntry> entries;
    // The reference is not const so that each line can be moved out of the temporary list, which
    // lives until the loop ends.
    for (VideoArchive::ListedRecording& listed : m_archive.ListArchiveWithEvents()) {
        entries.push_back({std::move(listed.line), listed.events});
    }
    return entries;
}

// Returns the cameras that still have matching recordings the archive reports as kept open, not
// those whose files were deleted. An empty result means that no file was kept for this reason.
std::vector<int> StationMenuData::DeleteRecordings(const std::string& pattern) {
    const RecordingDeletion deletion =
        m_archive.DeleteRecordingsMatching(pattern, [this](const std::filesystem::path& file) {
            return m_station.IsBeingRecorded(file);
        });
    // The set drops repeats and sorts: kept files of cameras 3, 1 and 3 give 1, 3.
    std::set<int> cameras;
    for (const std::filesystem::path& kept : deletion.keptOpen) {
        cameras.insert(RecordingCamera(kept));
    }
    return {cameras.begin(), cameras.end()};
}

std::vector<std::string> StationMenuData::RemoteUsers() {
    return m_station.RemoteUsers();
}

}  // namespace vyra
