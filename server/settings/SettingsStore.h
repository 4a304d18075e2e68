#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/FileSets.h"
#include "protocol/SettingsCatalogue.h"
#include "server/settings/AppEnvironment.h"
#include "server/settings/UserHistory.h"

namespace vyra {

// Finds the station's public address for the INTERNET host name default; "127.0.0.1" when none.
using ExternalAddressSource = std::function<std::string()>;
// The real one asks the address-echo page over the network.
ExternalAddressSource NetworkExternalAddress();

// Keeps every settings group as three text files in the settings folder ("<KEY>Label.ini",
// "<KEY>Value.ini", "<KEY>Status.ini"), one CR LF line per entry. There is no cache: every read
// goes to the files.
class SettingsStore {
public:
    SettingsStore(std::filesystem::path settingsFolder, ProcessLocks& locks,
                  HistoryFlag& historyFlag, UserHistory& history,
                  ExternalAddressSource externalAddress);

    // Always exactly entryCount entries: what the files hold (padded or cut), or the group's
    // defaults when any of the three files is missing, or when one cannot be read.
    SettingsGroup ReadSettingsGroup(std::string_view key, int entryCount);
    // The same, but nothing when a file exists and cannot be read (no descriptor left, no
    // permission): only a missing file means the defaults. For whoever would otherwise pass the
    // defaults on as the group (a viewer that edits and writes back, a running apply).
    std::optional<SettingsGroup> ReadSettingsGroupIfReadable(std::string_view key, int entryCount);
    std::optional<SettingsGroup> ReadIfReadable(GroupKey key);
    // Logs every difference to the current files under user, then replaces the three files
    // together. False when they could not be written (the group keeps its old files) or an entry
    // could not be logged (the group is written all the same).
    bool WriteSettingsGroup(std::string_view groupName, const std::vector<std::string>& labels,
                            const std::vector<std::string>& values,
                            const std::vector<std::string>& statuses, int entryCount,
                            std::string_view user);
    bool WriteSettingsGroup(std::string_view groupName, const SettingsGroup& group,
                            std::string_view user);
    // Factory lists for every group but HISTORY, written as the touch screen's user.
    bool RestoreFactorySettings();

    // For the start, before the groups are read: completes the group writes that a kill or a
    // power cut interrupted after their commit, and removes what the others left (temporary
    // files of the store's own group files and of the station's RestartState, and nothing
    // else).
    FinishedReplacements FinishInterruptedWrites();

    // Sets the history flag from the HISTORY group, as at start-up.
    void LoadHistoryFlag();
    // Writes HISTORY as disabled, which turns logging off without logging that write.
    bool DisableUserHistoryForLowSpace();

    // One read and one write per group, bound to its key, lock and entry count.
    SettingsGroup ReadAlarmCallSettings() { return Read(GroupKey::AlarmCall); }
    SettingsGroup ReadAlarmDelaySettings() { return Read(GroupKey::AlarmDelay); }
    SettingsGroup ReadAlarmEmailSettings() { return Read(GroupKey::AlarmEmail); }
    SettingsGroup ReadAlarmSensorSettings() { return Read(GroupKey::AlarmSensor); }
    SettingsGroup ReadAlarmSirenSettings() { return Read(GroupKey::AlarmSiren); }
    SettingsGroup ReadAlarmSmsSettings() { return Read(GroupKey::AlarmSms); }
    SettingsGroup ReadAlarmStateSettings() { return Read(GroupKey::AlarmState); }
    SettingsGroup ReadAudioSettings() { return Read(GroupKey::Audio); }
    SettingsGroup ReadHistorySettings() { return Read(GroupKey::History); }
    SettingsGroup ReadInternetSettings() { return Read(GroupKey::Internet); }
    SettingsGroup ReadLayoutSettings() { return Read(GroupKey::Layout); }
    SettingsGroup ReadModemSettings() { return Read(GroupKey::Modem); }
    SettingsGroup ReadPasswordSettings() { return Read(GroupKey::Password); }
    SettingsGroup ReadShutdownSettings() { return Read(GroupKey::Shutdown); }
    SettingsGroup ReadVideoSettings() { return Read(GroupKey::Video); }

    using Group = const SettingsGroup&;
    using User = std::string_view;
    bool WriteAlarmCallSettings(Group g, User u) { return Write(GroupKey::AlarmCall, g, u); }
    bool WriteAlarmDelaySettings(Group g, User u) { return Write(GroupKey::AlarmDelay, g, u); }
    bool WriteAlarmEmailSettings(Group g, User u) { return Write(GroupKey::AlarmEmail, g, u); }
    bool WriteAlarmSensorSettings(Group g, User u) { return Write(GroupKey::AlarmSensor, g, u); }
    bool WriteAlarmSirenSettings(Group g, User u) { return Write(GroupKey::AlarmSiren, g, u); }
    bool WriteAlarmSmsSettings(Group g, User u) { return Write(GroupKey::AlarmSms, g, u); }
    bool WriteAlarmStateSettings(Group g, User u) { return Write(GroupKey::AlarmState, g, u); }
    bool WriteAudioSettings(Group g, User u) { return Write(GroupKey::Audio, g, u); }
    bool WriteHistorySettings(Group g, User u) { return Write(GroupKey::History, g, u); }
    bool WriteInternetSettings(Group g, User u) { return Write(GroupKey::Internet, g, u); }
    bool WriteLayoutSettings(Group g, User u) { return Write(GroupKey::Layout, g, u); }
    bool WriteModemSettings(Group g, User u) { return Write(GroupKey::Modem, g, u); }
    bool WritePasswordSettings(Group g, User u) { return Write(GroupKey::Password, g, u); }
    bool WriteShutdownSettings(Group g, User u) { return Write(GroupKey::Shutdown, g, u); }
    bool WriteVideoSettings(Group g, User u) { return Write(GroupKey::Video, g, u); }

    SettingsGroup Read(GroupKey key);
    bool Write(GroupKey key, const SettingsGroup& group, std::string_view user);

    const std::filesystem::path& Folder() const { return m_folder; }
    std::string ExternalAddress() const { return m_externalAddress(); }

private:
    // Reads the three files as they are.
    enum class FilesRead { All, Missing, Unreadable };
    FilesRead ReadFiles(std::string_view key, int entryCount, SettingsGroup& group);
    SettingsGroup DefaultsOf(std::string_view upperKey, int entryCount);
    bool LogDifferences(std::string_view key, const SettingsGroup& updated, std::string_view user);
    bool WriteFiles(std::string_view key, const SettingsGroup& group);
    std::filesystem::path FileFor(std::string_view key, std::string_view suffix) const;
    std::recursive_mutex* LockFor(std::string_view key);

    std::filesystem::path m_folder;
    ProcessLocks& m_locks;
    HistoryFlag& m_historyFlag;
    UserHistory& m_history;
    ExternalAddressSource m_externalAddress;
};

}  // namespace vyra
