/*
 * Checks the user history, which keeps one text file per day and adds a line for each event. Tests
 * set the clock, append entries or lay down day files by hand, and then list, page or delete them
 * through the history object. The later tests are about durability: a line that does not fit, the
 * flushing of lines to disk, and a full disk under a settings store that logs into the history.
 * Limits and clock settings must be in place before the call they are meant to affect.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <gmock/gmock.h>

#include "CapturedLog.h"
#include "DiskChecks.h"
#include "StationFolderTest.h"

namespace vyra {
namespace {

using testing_support::LocalMoment;
using testing_support::SyncJournal;
using testing_support::WriteBytes;

class UserHistoryTest : public testing_support::StationFolderTest {
protected:
    std::filesystem::path DayFile(const char* name) { return m_folders.history / name; }
    // Keeps the order of the listing, so that comparing the names also checks the sorting.
    std::vector<std::string> ListedNames() {
        std::vector<std::string> names;
        for (const auto& file : m_history.ListUserHistoryFiles()) {
            names.push_back(file.filename().string());
        }
        return names;
    }
};

TEST_F(UserHistoryTest, EntriesLandInTheFileOfTheirOwnDay) {
    m_now = LocalMoment(2026, 12, 14, 23, 59, 59);
    ASSERT_TRUE(m_history.AppendUserHistory("TOUCHSCREEN", "SHUTDOWN", "PROGRAM STARTED"));
    // One second later is a new day. File name and line stamp must both follow the clock at the
    // moment of the append.
    m_now = LocalMoment(2026, 12, 15, 0, 0, 0);
    ASSERT_TRUE(
        m_history.AppendUserHistory("192.0.2.4", "INTERNET", "PORT 51000 CONTROL CONNECTED"));
    // Quotes inside the text are written as they are, without escaping.
    ASSERT_TRUE(m_history.AppendUserHistory("192.0.2.4", "INTERNET", "a \"quoted\" text"));

    EXPECT_EQ(testing_support::ReadBytes(DayFile("2026_12_14_UserHistory.ini")),
              "2026_12_14_TOUCHSCREEN_SHUTDOWN_23:59:59 PROGRAM STARTED\r\n");
    EXPECT_EQ(testing_support::ReadBytes(DayFile("2026_12_15_UserHistory.ini")),
              "2026_12_15_192.0.2.4_INTERNET_00:00:00 PORT 51000 CONTROL CONNECTED\r\n"
              "2026_12_15_192.0.2.4_INTERNET_00:00:00 a \"quoted\" text\r\n");
}

TEST_F(UserHistoryTest, AnEntryStaysOneLineWhateverItsFieldsHold) {
    m_now = LocalMoment(2026, 12, 14, 9, 5, 7);
    using namespace std::string_literals;
    // The s suffix builds strings of known length. As a plain literal, "INTER\0NET" would end at
    // the zero byte and the test would never pass it on.
    ASSERT_TRUE(m_history.AppendUserHistory("192.0.2.4\r\n2026"s, "INTER\0NET"s,
                                            "\"A\x1b[2J\x07\x7f\tB\"\nFORGED"s));
    // Each control character turns into one space, so the bell and the delete character leave two.
    // The tab after them is kept, since it does not break the line.
    EXPECT_EQ(testing_support::ReadBytes(DayFile("2026_12_14_UserHistory.ini")),
              "2026_12_14_192.0.2.4  2026_INTER NET_09:05:07 \"A [2J  \tB\" FORGED\r\n");
}

TEST_F(UserHistoryTest, ListsOnlyDayFilesNewestFirst) {
    // The last four names are near misses: no date, no day, a letter in front and an ending
    // behind.
    for (const char* name : {"2025_01_31_UserHistory.ini", "2026_12_01_UserHistory.ini",
                             "2026_02_28_UserHistory.ini", "notes.ini", "2026_12_UserHistory.ini",
                             "x2026_12_02_UserHistory.ini", "2026_12_03_UserHistory.ini.bak"}) {
        WriteBytes(DayFile(name), "line\r\n");
    }
    // A folder with a perfectly good day name must be left out as well.
    std::filesystem::create_directory(DayFile("2026_12_09_UserHistory.ini"));
    EXPECT_EQ(ListedNames(),
              (std::vector<std::string>{"2026_12_01_UserHistory.ini", "2026_02_28_UserHistory.ini",
                                        "2025_01_31_UserHistory.ini"}));
}

TEST_F(UserHistoryTest, PagesAreReadFromTheirFirstLine) {
    std::string content;
    for (int i = 0; i < 100; ++i) {
        content += "entry " + std::to_string(i) + "\r\n";
    }
    WriteBytes(DayFile("2026_12_14_UserHistory.ini"), content);
    struct Case {
        int first, count;
        bool ok;
        std::size_t lines;
        std::string firstText;
    };
    const Case cases[] = {{0, 64, true, 64, "entry 0"}, {64, 64, true, 36, "entry 64"},
                          {128, 64, true, 0, ""},       {99, 5, true, 1, "entry 99"},
                          {-1, 64, false, 0, ""},       {0, -1, false, 0, ""}};
    for (const Case& c : cases) {
        // The old content must be gone in every case, including refused calls, so a caller never
        // shows lines of an earlier page.
        std::vector<std::string> lines{"stale"};
        EXPECT_EQ(m_history.ReadUserHistoryPage(DayFile("2026_12_14_UserHistory.ini"), c.first,
                                                c.count, lines),
                  c.ok)
            << c.first;
        ASSERT_EQ(lines.size(), c.lines) << c.first;
        if (!lines.empty()) {
            EXPECT_EQ(lines.front(), c.firstText);
        }
    }
    std::vector<std::string> lines;
    // A day without a file is a failure, unlike a page past the end of an existing file.
    EXPECT_FALSE(
        m_history.ReadUserHistoryPage(DayFile("2026_12_13_UserHistory.ini"), 0, 64, lines));
}

TEST_F(UserHistoryTest, DeletesExactlyThePeriodOfThePattern) {
    for (const char* name :
         {"2026_11_30_UserHistory.ini", "2026_12_01_UserHistory.ini", "2026_12_14_UserHistory.ini",
          "2025_12_14_UserHistory.ini", "2026_12_notes.ini", "notes.ini"}) {
        WriteBytes(DayFile(name), "line\r\n");
    }
    EXPECT_TRUE(m_history.DeleteUserHistory("2026_12_*"));
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"2026_11_30_UserHistory.ini",
                                                       "2025_12_14_UserHistory.ini"}));
    // This name fits the pattern too, but it is not a day file, so the deletion passes over it.
    EXPECT_TRUE(std::filesystem::exists(DayFile("2026_12_notes.ini")));
    EXPECT_TRUE(std::filesystem::exists(DayFile("notes.ini")));

    EXPECT_FALSE(m_history.DeleteUserHistory("2026_12_*")) << "nothing left of that month";
    // Two day files are still there, so the refusal is due to the bare star and not to a lack of
    // matches.
    EXPECT_FALSE(m_history.DeleteUserHistory("*"));
    EXPECT_FALSE(m_history.DeleteUserHistory("12_*")) << "a pattern matches from the name's start";
    EXPECT_TRUE(m_history.DeleteUserHistory("2025_*"));
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"2026_11_30_UserHistory.ini"}));
}

TEST_F(UserHistoryTest, AReadOnlyDayFileIsDeletedOnlyWhenTheUserAgrees) {
    WriteBytes(DayFile("2026_12_01_UserHistory.ini"), "line\r\n");
    WriteBytes(DayFile("2026_12_02_UserHistory.ini"), "line\r\n");
    ::chmod(DayFile("2026_12_01_UserHistory.ini").c_str(), 0444);

    m_answer = DeleteAnswer::No;
    // Still a success, because the writable file of the 2nd was deleted; only the read-only one
    // stays.
    EXPECT_TRUE(m_history.DeleteUserHistory("2026_12_*"));
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"2026_12_01_UserHistory.ini"}));
    // One question for two matching files: the writable one is deleted without asking. The text is
    // compared letter for letter.
    EXPECT_EQ(m_questionsAsked,
              (std::vector<std::string>{"Warning: 2026_12_01_UserHistory.ini is read olny. Do you "
                                        "want delete it?"}));

    m_answer = DeleteAnswer::Yes;
    EXPECT_TRUE(m_history.DeleteUserHistory("2026_12_01_*"));
    EXPECT_TRUE(ListedNames().empty());
}

TEST_F(UserHistoryTest, MissingFoldersAreCreatedAndAnUnwritableDayIsReportedAsFailure) {
    for (const auto& folder : {m_folders.video, m_folders.history, m_folders.settings}) {
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
    }
    std::filesystem::remove_all(m_folders.history);
    // The append does not create the folder again; it reports the failure to its caller.
    EXPECT_FALSE(m_history.AppendUserHistory("TOUCHSCREEN", "SHUTDOWN", "PROGRAM STARTED"));
    // Listing a folder that is gone gives an empty list and does not throw.
    EXPECT_TRUE(m_history.ListUserHistoryFiles().empty());
}

TEST_F(UserHistoryTest, ALineThatDoesNotFitIsNotWrittenAtAll) {
    ASSERT_TRUE(m_history.AppendUserHistory("TOUCHSCREEN", "SHUTDOWN", "PROGRAM STARTED"));
    const auto file = m_history.ListUserHistoryFiles().front();
    const auto before = std::filesystem::file_size(file);
    // A file size limit stands in for a full disk: the write stops part of the way.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Leaves room for ten more bytes, so the write begins and then fails with part of the line in
    // the file.
    small.rlim_cur = before + 10;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool appended =
        m_history.AppendUserHistory("TOUCHSCREEN", "SHUTDOWN", "A LINE LONGER THAN TEN BYTES");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(appended);
    // The part already written has to be cut off again, or the next entry would be joined to the
    // broken one.
    EXPECT_EQ(std::filesystem::file_size(file), before);
    EXPECT_TRUE(m_history.AppendUserHistory("TOUCHSCREEN", "SHUTDOWN", "PROGRAM CLOSED"));
    // The two lines are the first entry and the last; nothing of the failed one lies between them.
    EXPECT_EQ(HistoryLines().size(), 2u);
}

// A power cut loses what the page cache holds: every line is flushed, a burst of them in a few
// flushes, and the last one before the history goes.
TEST_F(UserHistoryTest, EveryLineReachesTheDiskSoonAfterItIsWritten) {
    // Declared outside the block below, because the history still flushes through it while being
    // destroyed.
    SyncJournal journal;
    std::filesystem::path file;
    std::size_t flushesWhileRunning = 0;
    // The file is captured by reference and is set only after the burst. A flush counts as whole
    // when it covered as many bytes as the file has now.
    const auto flushedWhole = [&](const SyncJournal::Flush& flush) {
        return flush.file == file && flush.bytes == std::filesystem::file_size(file);
    };
    constexpr int kBurst = 200;  // as a restore of the factory settings writes
    {
        UserHistory history(
            m_folders.history, m_locks.Of(LockId::UserHistory), m_events, [this] { return m_now; },
            {}, journal.Sync());
        for (int i = 0; i < kBurst; ++i) {
            ASSERT_TRUE(history.AppendUserHistory("TOUCHSCREEN", "VIDEO", std::to_string(i)));
        }
        // The comparison above is between plain paths, so the path is resolved first.
        file = std::filesystem::canonical(history.ListUserHistoryFiles().front());
        EXPECT_TRUE(journal.WaitForFlush(flushedWhole, std::chrono::seconds(10)))
            << "the burst is flushed while the history runs";
        // Counted before the closing entry, so that the flush at destruction does not enter the
        // comparison for the burst.
        flushesWhileRunning = journal.Flushes(file).size();
        ASSERT_TRUE(history.AppendUserHistory("TOUCHSCREEN", "SHUTDOWN", "PROGRAM CLOSED"));
    }
    EXPECT_LT(flushesWhileRunning, static_cast<std::size_t>(kBurst))
        << "a burst is flushed a few times, not line by line";
    const auto flushes = journal.Flushes(file);
    ASSERT_FALSE(flushes.empty());
    EXPECT_TRUE(flushedWhole(flushes.back())) << "the last line is flushed as the history goes";
}

// With no room left, a settings change is still made (refusing a new access code or a camera's
// switch for want of a history line would be worse), and the owner is told that its lines are
// lost: on the screen for as long as it lasts, once in the log and once in the events.
TEST_F(UserHistoryTest, AFullDiskIsToldOnceAndTheChangesAreStillMade) {
    testing_support::PrivateFileSystem disk(256 * 1024);
    // Mounting may not be permitted where the tests run; the test is then skipped and not counted
    // as failed.
    if (!disk.Mounted()) {
        GTEST_SKIP() << "no file system of its own for this test: " << disk.Reason();
    }
    const std::filesystem::path folder = disk.Root() / "History";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    StationEvents events;
    UserHistory history(folder, m_locks.Of(LockId::UserHistory), events, [this] { return m_now; },
                        {});
    // Only the history lies on the small disk. The settings go to the fixture's usual folder, so
    // their files can still be written.
    SettingsStore store(m_folders.settings, m_locks, m_historyFlag, history,
                        [] { return std::string("198.51.100.7"); });
    const std::filesystem::path filler = disk.Fill();
    testing_support::CapturedLog log;

    SettingsGroup password = store.ReadPasswordSettings();
    // Two changes in a row, so that the checks below can tell "once" from "at each failure".
    for (const char* code : {"4711", "4712"}) {
        password.values[0] = code;
        // False here means that the history line was lost, not that the setting was; the read that
        // follows returns the new code.
        EXPECT_FALSE(store.WritePasswordSettings(password, "192.0.2.4")) << "not logged";
        EXPECT_EQ(store.ReadPasswordSettings().values[0], code) << "made all the same";
    }
    EXPECT_THAT(events.Notices(),
                testing::ElementsAre("USER HISTORY CANNOT BE WRITTEN: NO SPACE LEFT ON DEVICE"));
    const auto raised = events.RecentEvents();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].kind, "HISTORY UNWRITABLE");
    EXPECT_EQ(log.Count({"settings: error: the user history cannot be written", "No space left"}),
              1u)
        << log.Text();

    std::filesystem::remove(filler);
    // Another code makes a real difference to log, as writing unchanged texts adds no line and so
    // would not try the history again.
    password.values[0] = "4713";
    EXPECT_TRUE(store.WritePasswordSettings(password, "192.0.2.4"));
    // The first line that gets through takes the notice off the screen, with no separate call to
    // clear it.
    EXPECT_TRUE(events.Notices().empty());
    EXPECT_EQ(log.Count({"the user history is written again"}), 1u);
    std::vector<std::string> lines;
    ASSERT_TRUE(history.ReadUserHistoryPage(history.ListUserHistoryFiles().front(), 0, 10, lines));
    // Exactly one line: the two lost entries are not added later and left no fragments, and the
    // code is masked as usual.
    EXPECT_THAT(lines, testing::ElementsAre(testing::HasSubstr("VALUE CHANGED TO \"****\"")));
}

}  // namespace
}  // namespace vyra
