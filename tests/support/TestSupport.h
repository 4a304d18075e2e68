#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Small helpers that many of the tests share.
namespace vyra::testing_support {

// A local time to the second, as the station's clock would report it.
std::chrono::system_clock::time_point LocalMoment(int year, int month, int day, int hour,
                                                  int minute, int second);

// A loopback port nobody listens on right now.
int FreePort();

// That many different loopback ports nobody listens on right now.
std::vector<int> FreePorts(std::size_t count);

// Whether the code stands in the text as a number of its own: not a piece of a longer number
// such as a peer's port.
bool ShowsCode(std::string_view text, std::string_view code);

// Runs what while no descriptor can be opened, as when a flood of connections took them all
// (the limit is lowered to at most 1024 meanwhile).
void WithoutFreeDescriptors(const std::function<void()>& what);

// Whether the condition came true before the deadline; it is asked every few milliseconds.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

// A fresh folder under the system's temporary folder.
std::filesystem::path MakeTemporaryFolder(std::string_view prefix);

// The names of everything in the folder, sorted.
std::vector<std::string> SortedNames(const std::filesystem::path& folder);

// A fresh folder per test, removed afterwards even where a test made files read-only.
class TemporaryFolderTest : public ::testing::Test {
protected:
    TemporaryFolderTest();
    ~TemporaryFolderTest() override;

    std::filesystem::path m_folder;
};

}  // namespace vyra::testing_support
