#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TestSupport.h"
#include "server/events/StationEvents.h"
#include "server/settings/SettingsStore.h"

namespace vyra::testing_support {

std::string ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, std::string_view bytes);

struct StationPorts {
    int http = 0;
    int control = 0;
    std::array<int, 16> video{};
};
// Gives the station free loopback ports in its INTERNET group, with the network switched on
// and no access code asked of peers.
StationPorts UseFreePorts(SettingsStore& store);
// Writes the PASSWORD group's code and the statuses of its two rights.
void WritePasswordGroup(SettingsStore& store, const std::string& code, std::string_view video,
                        std::string_view settings);
// The panel arms at once (no ALARM SET DELAY), its alerts wait a minute, and the sensor (entry 0
// to 4) counts.
void ArmAtOnceWithSensor(SettingsStore& store, int sensor);

// A station's folders in a fresh temporary program folder, with a clock the test sets and an
// external address that never touches the network.
class StationFolderTest : public TemporaryFolderTest {
protected:
    StationFolderTest();

    std::vector<std::string> HistoryLines();

    std::filesystem::path m_programFolder;
    AppFolders m_folders;
    ProcessLocks m_locks;
    HistoryFlag m_historyFlag;
    std::chrono::system_clock::time_point m_now;
    std::vector<std::string> m_questionsAsked;
    DeleteAnswer m_answer = DeleteAnswer::Yes;
    // What the station's address lookup answers; never the network.
    std::function<std::string()> m_externalAddress = [] { return std::string("198.51.100.7"); };
    StationEvents m_events;
    UserHistory m_history;
    SettingsStore m_store;
};

}  // namespace vyra::testing_support
