#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/settings/SettingsStore.h"

namespace vyra::testing_support {

// A local time to the second, as the station's clock would report it.
std::chrono::system_clock::time_point LocalMoment(int year, int month, int day, int hour,
                                                  int minute, int second);

std::string ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, std::string_view bytes);

// A station's folders in a fresh temporary program folder, with a clock the test sets and an
// external address that never touches the network.
class StationFolderTest : public ::testing::Test {
protected:
    StationFolderTest();
    ~StationFolderTest() override;

    std::vector<std::string> HistoryLines();

    std::filesystem::path m_programFolder;
    AppFolders m_folders;
    ProcessLocks m_locks;
    HistoryFlag m_historyFlag;
    std::chrono::system_clock::time_point m_now;
    std::vector<std::string> m_questionsAsked;
    DeleteAnswer m_answer = DeleteAnswer::Yes;
    UserHistory m_history;
    SettingsStore m_store;
};

}  // namespace vyra::testing_support
