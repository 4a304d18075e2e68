/*
 * Checks how much disk space the user history may take and which day files are deleted when it
 * takes more. The fixture keeps sparse day files in a temporary folder and fixes the present at 14
 * December 2026, so which file is today's never depends on the real date. Its history answers
 * every question with No and notes the text, which shows whether pruning asked anything.
 */
#include "server/engine/HistoryPruning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace vyra {
namespace {

constexpr std::uint64_t kMegabyte = 1000 * 1000;

// The day is not padded with a zero, so only days from 10 on give a name of the usual width.
std::string Day(int day) {
    return "2026_12_" + std::to_string(day) + "_UserHistory.ini";
}

class HistoryPruningTest : public testing_support::TemporaryFolderTest {
protected:
    HistoryPruningTest()
        : m_now(testing_support::LocalMoment(2026, 12, 14, 9, 5, 7)),
          m_history(
              m_folder, m_lock, m_events, [this] { return m_now; },
              [this](const std::string&, const std::string& text) {
                  m_questions.push_back(text);
                  return DeleteAnswer::No;
              }) {}

    // Files of these sizes in megabytes; sparse, so they cost nothing.
    void Fill(const std::vector<std::pair<std::string, std::uint64_t>>& files) {
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder)) {
            fs::remove(entry.path());
        }
        for (const auto& [name, megabytes] : files) {
            std::ofstream(m_folder / name) << "2026_12_10_TOUCHSCREEN_SHUTDOWN_09:05:07 X\r\n";
            fs::resize_file(m_folder / name, megabytes * kMegabyte);
        }
    }
    std::vector<std::string> Names() const { return testing_support::SortedNames(m_folder); }

    std::chrono::system_clock::time_point m_now;
    std::recursive_mutex m_lock;
    StationEvents m_events;
    std::vector<std::string> m_questions;
    // Declared last because it works with the lock, the events and, through its callbacks, the
    // clock and the questions; these must exist before it and outlive it.
    UserHistory m_history;
};

TEST_F(HistoryPruningTest, TheShareIsOnePercentOfTheDiskAndAtMost200MB) {
    // A size of 0 gives the full cap, not a share of nothing. One percent of 900 MB is 9 MB, and
    // of 20,000 MB exactly 200 MB, where the cap is met.
    EXPECT_EQ(HistoryShare(0), kMostHistoryBytes);
    EXPECT_EQ(HistoryShare(900 * kMegabyte), 9 * kMegabyte);
    EXPECT_EQ(HistoryShare(20'000 * kMegabyte), kMostHistoryBytes);
}

TEST_F(HistoryPruningTest, DaysBeyondTheShareGoOldestFirstAndTodayLast) {
    using Files = std::vector<std::pair<std::string, std::uint64_t>>;
    const std::string today = Day(14);
    struct Case {
        const char* label;
        Files files;
        std::uint64_t shareMegabytes;
        std::vector<std::string> deleted;  // oldest first
        std::vector<std::string> left;
    };
    // Days go until the total is no more than the share. Five days of 2 MB against 5 go from 10 to
    // 8, 6 and 4, so three are deleted. With today at 8 MB, deleting the 13th leaves 8, still over
    // 5, so today goes as well. In the case with the later date 6 MB shrink to 5 and then 4, and
    // being equal to the share is within it.
    const Case cases[] = {
        {"within the share",
         {{Day(12), 1}, {Day(13), 1}, {today, 1}},
         5,
         {},
         {Day(12), Day(13), today}},
        {"the oldest days until it fits",
         {{Day(10), 2}, {Day(11), 2}, {Day(12), 2}, {Day(13), 2}, {today, 2}},
         5,
         {Day(10), Day(11), Day(12)},
         {Day(13), today}},
        {"today only when it alone is over", {{Day(13), 1}, {today, 8}}, 5, {Day(13), today}, {}},
        // A day file dated after today (the clock was set back) goes before today's.
        {"today after a later date",
         {{Day(13), 1}, {Day(15), 1}, {today, 4}},
         4,
         {Day(13), Day(15)},
         {today}},
        {"other files neither count nor go",
         {{"notes.ini", 50}, {Day(13), 1}, {today, 1}},
         5,
         {},
         {Day(13), today, "notes.ini"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fill(c.files);
        // A read-only day goes too, without a question.
        fs::permissions(m_folder / c.files.front().first, fs::perms::owner_read);

        const PrunedHistory pruned =
            PruneUserHistory(m_history, m_lock, c.shareMegabytes * kMegabyte, m_now);
        std::vector<std::string> deleted;
        std::uint64_t bytesDeleted = 0;
        for (const fs::path& file : pruned.days) {
            deleted.push_back(file.filename().string());
        }
        // The expected byte count comes from the sizes in the case, since the files themselves are
        // gone by now.
        for (const auto& [name, megabytes] : c.files) {
            if (std::find(deleted.begin(), deleted.end(), name) != deleted.end()) {
                bytesDeleted += megabytes * kMegabyte;
            }
        }
        // Compared unsorted, so the order of deletion is checked too.
        EXPECT_EQ(deleted, c.deleted);
        EXPECT_EQ(pruned.bytesDeleted, bytesDeleted);
        std::vector<std::string> left = c.left;
        std::sort(left.begin(), left.end());
        EXPECT_EQ(Names(), left);
        EXPECT_TRUE(m_questions.empty());
    }
}

}  // namespace
}  // namespace vyra
