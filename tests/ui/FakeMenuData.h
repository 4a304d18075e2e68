/*
 * Replaces the two things a menu talks to, its data and the main window, with objects that live in
 * memory. The data side answers reads from public containers a test fills beforehand, and logs
 * writes, deletion patterns, restores and alarm calls. The window side turns the calls it gets
 * into lines of text in one vector, so their order can be compared. A test therefore prepares the
 * containers, works a menu, and then reads the logs.
 */
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/menus/MenuOwner.h"
#include "ui/model/MenuData.h"

namespace vyra::testing_support {

// The menus' data in memory: groups start as their read defaults; writes and deletions are
// remembered.
class FakeMenuData : public MenuData {
public:
    // Looks up with find rather than operator[], so reading a missing group does not store one.
    // The unreadable set is not consulted here: such a group still reads as its stored or default
    // values.
    SettingsGroup ReadGroup(GroupKey key) override {
        const auto found = groups.find(key);
        return found != groups.end() ? found->second : ReadDefaults(key, "198.51.100.7");
    }
    // Only this read respects the unreadable set; an empty optional tells an editor that it has
    // nothing to work on.
    std::optional<SettingsGroup> ReadGroupToEdit(GroupKey key) override {
        if (unreadable.contains(key)) {
            return std::nullopt;
        }
        return ReadGroup(key);
    }
    bool WriteGroup(GroupKey key, const SettingsGroup& group) override {
        groups[key] = group;
        writes.push_back(key);
        return true;
    }
    bool RestoreFactorySettings() override {
        ++restores;
        return true;
    }
    std::string ExternalAddress() override { return "198.51.100.7"; }
    std::vector<std::string> DeviceList(DeviceCategory category) override {
        // A category no test has filled gets an empty entry from operator[], so the answer is an
        // empty list.
        return devices[category];
    }
    std::vector<std::string> ListFileLines(const std::string& listFile) override {
        return listFiles[listFile];
    }
    std::vector<std::string> HistoryFileNames() override { return {}; }
    bool ReadHistoryPage(const std::string&, int, int, std::vector<std::string>& lines) override {
        lines.clear();
        return false;
    }
    bool DeleteHistory(const std::string&) override { return false; }
    std::vector<std::string> ArchiveListing() override { return archive; }
    std::vector<int> DeleteRecordings(const std::string& pattern) override {
        deletedPatterns.push_back(pattern);
        // The answer is the prepared list whatever the pattern, and the archive entries stay as
        // they are.
        return keptCameras;
    }
    std::vector<std::string> RemoteUsers() override { return remoteUsers; }
    AlarmSetAnswer SetAlarm(bool arm, const std::string& code) override {
        // The code is appended to a disarm only: arming logs plain "arm", and disarming with 42
        // logs "disarm 42". The call is logged whatever alarmAnswer says.
        alarmCalls.push_back(arm ? "arm" : "disarm " + code);
        return alarmAnswer;
    }
    std::vector<std::string> alarmCalls;
    AlarmSetAnswer alarmAnswer = AlarmSetAnswer::Done;

    std::map<GroupKey, SettingsGroup> groups;
    // Groups whose keeper cannot read them now.
    std::set<GroupKey> unreadable;
    std::vector<GroupKey> writes;
    int restores = 0;
    std::map<DeviceCategory, std::vector<std::string>> devices;
    std::map<std::string, std::vector<std::string>> listFiles;
    std::vector<std::string> remoteUsers;
    std::vector<std::string> archive;
    std::vector<std::string> deletedPatterns;
    std::vector<int> keptCameras;  // what a deletion leaves, being recorded
};

// The main window as the menus see it: their calls in order, by name with their parameter
// ("GroupWritten AlarmCall", "SwitchSystem off").
class RecordingWindow : public MenuOwner {
public:
    void GroupWritten(GroupKey group) override {
        calls.push_back("GroupWritten " + std::string(InfoOf(group).mixedName));
    }
    void SettingsMenuClosed() override { calls.push_back("SettingsMenuClosed"); }
    void SwitchSystem(bool on) override {
        calls.push_back(on ? "SwitchSystem on" : "SwitchSystem off");
    }
    void CloseProgram() override { calls.push_back("CloseProgram"); }
    void RestartComputer() override { calls.push_back("RestartComputer"); }
    void ShutdownComputer() override { calls.push_back("ShutdownComputer"); }
    void PlayArchiveAt(std::time_t moment) override {
        calls.push_back("PlayArchiveAt " + std::to_string(moment));
    }
    std::vector<std::string> calls;
};

}  // namespace vyra::testing_support
