/*
 * Runs the free space rule against real sparse files in a temporary folder, with a fake probe that
 * works out free space from what the folder still holds. Each deletion the rule makes therefore
 * shows in the probe's next answer, and the number of answers tells how often the rule looked. The
 * tests fill the folder, run the rule once, then compare verdict, deleted files and remaining
 * names. Thresholds for different disk sizes and the real probe are checked separately.
 */
#include "server/engine/FreeSpaceRule.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace vyra {
namespace {

// A decimal megabyte, whereas the threshold test also uses binary GiB, so the two must not be
// mixed when adding a case.
constexpr std::uint64_t kMegabyte = 1000 * 1000;
constexpr std::uint64_t kLargeDisk = 50'000 * kMegabyte;
constexpr std::uint64_t kSmallDisk = 900 * kMegabyte;

// Age follows the start time inside the name, not the order of the text: sorted as strings,
// kNewest (03_) comes before kMiddle (04_). A rule that went by plain name order would fail these
// tests.
const std::string kOldest = "03_2024_05_17_10_00_00-2024_05_17_11_00_00.avi";
const std::string kMiddle = "04_2024_05_17_11_00_00-2024_05_17_12_00_00.avi";
const std::string kNewest = "03_2024_05_17_12_00_00-2024_05_17_13_00_00.avi";
const std::string kHoliday = "holiday.avi";

// A disk of a given size that holds the folder's files and other data: what the rule deletes
// comes back as free space, as on a real disk. The files are sparse, so they cost nothing here.
class FakeDisk {
public:
    FakeDisk(fs::path folder, std::uint64_t size) : m_folder(std::move(folder)), m_size(size) {}

    // Makes the folder hold these files (megabytes each) and the disk have this much free.
    void Fill(const std::vector<std::pair<std::string, std::uint64_t>>& files,
              std::uint64_t freeMegabytes) {
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder)) {
            fs::remove_all(entry.path());
        }
        std::uint64_t held = 0;
        for (const auto& [name, megabytes] : files) {
            // The file gets a few real bytes and is then stretched to its nominal length. The
            // probe adds up nominal lengths, so a sparse file counts in full.
            std::ofstream(m_folder / name) << "frames";
            fs::resize_file(m_folder / name, megabytes * kMegabyte);
            held += megabytes * kMegabyte;
        }
        // The rest of the disk is other data that no deletion can free. With 900 MB, three files
        // of 150 and 60 free, that is 900 - 450 - 60 = 390 MB. The arithmetic is unsigned, so
        // files and free space together must fit within the size.
        m_otherData = m_size - held - freeMegabytes * kMegabyte;
        m_calls = 0;
    }
    FreeSpaceProbe Probe() {
        // The probe refers to this object, so the disk must outlive every copy of it.
        return [this]() -> std::optional<DiskSpace> {
            // Calls count from 0, the look before any deletion. The action runs before the folder
            // is measured, so a file it removes is already free space in the same answer.
            const std::size_t call = m_calls++;
            if (m_beforeAnswer) {
                m_beforeAnswer(call);
            }
            // Once reached, the failure lasts for all later calls too.
            if (m_failFrom && call >= *m_failFrom) {
                return std::nullopt;
            }
            std::uint64_t held = 0;
            for (const fs::directory_entry& entry : fs::directory_iterator(m_folder)) {
                held += entry.file_size();
            }
            // Files created after Fill, such as an event index, also count as held and lower the
            // free space slightly.
            return DiskSpace{m_size - m_otherData - held, m_size};
        };
    }
    void FailFrom(std::optional<std::size_t> call) { m_failFrom = call; }
    void BeforeAnswer(std::function<void(std::size_t call)> action) {
        m_beforeAnswer = std::move(action);
    }
    std::size_t Calls() const { return m_calls; }

private:
    fs::path m_folder;
    std::uint64_t m_size;
    std::uint64_t m_otherData = 0;
    std::optional<std::size_t> m_failFrom;
    std::function<void(std::size_t)> m_beforeAnswer;
    std::size_t m_calls = 0;
};

class FreeSpaceRuleTest : public testing_support::TemporaryFolderTest {
protected:
    std::vector<std::string> FolderNames() const { return testing_support::SortedNames(m_folder); }

    std::recursive_mutex m_lock;
};

TEST_F(FreeSpaceRuleTest, ThresholdsAreAShareOfASmallFileSystem) {
    constexpr std::uint64_t kGiB = 1ull << 30;
    struct Case {
        std::uint64_t size;
        std::uint64_t enough;
        std::uint64_t target;
    };
    // The thresholds are a tenth and a fifth of the size, capped at the full figures. 900 MB gives
    // 90 and 180 MB; a tenth of 20 GiB would be 2 GiB, so there the cap applies.
    const Case cases[] = {
        {0, kEnoughFreeSpace, kTargetFreeSpace},  // not known: the full figures
        {kSmallDisk, 90 * kMegabyte, 180 * kMegabyte},
        {5 * kGiB, kGiB / 2, kGiB},
        {20 * kGiB, kEnoughFreeSpace, kTargetFreeSpace},
        {kLargeDisk, kEnoughFreeSpace, kTargetFreeSpace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const FreeSpaceThresholds thresholds = ThresholdsFor(c.size);
        EXPECT_EQ(thresholds.enough, c.enough);
        EXPECT_EQ(thresholds.target, c.target);
    }
}

TEST_F(FreeSpaceRuleTest, DeletesOnlyTheOldestRecordingsThatMustGo) {
    using Verdict = FreeSpaceOutcome::Verdict;
    using Files = std::vector<std::pair<std::string, std::uint64_t>>;
    using Names = std::vector<std::string>;
    struct Case {
        const char* label;
        std::uint64_t diskSize;
        std::uint64_t freeMegabytes;
        Files files;  // oldest first, in megabytes
        Verdict verdict;
        Names left;
        // Matched against the bare file name, without the folder.
        std::string open = {};  // being written: never deleted
    };
    // Three recordings of these sizes, oldest first.
    auto three = [](std::uint64_t oldest, std::uint64_t middle, std::uint64_t newest) {
        return Files{{kOldest, oldest}, {kMiddle, middle}, {kNewest, newest}};
    };
    const Names all = {kOldest, kMiddle, kNewest};
    const Names lastTwo = {kMiddle, kNewest};
    const Names oldestAndNewest = {kOldest, kNewest};
    // A foreign file parses by its file times, so it is the newest here.
    const Files holidayAndNewest = {{kHoliday, 1300}, {kNewest, 100}};
    const Files newestAlone = {{kNewest, 1300}};
    // The rule first adds up what it could delete, then picks its goal. With 900 MB free, 1300
    // more reaches the target at once; three of 200 make only 1500, so it stops at 1100, which is
    // enough; three of 50 make 1050, which is not enough, so nothing goes. On the small disk 60 +
    // 150 = 210 passes the target of 180, while 60 + 15 = 75 stays below 90.
    const Case cases[] = {
        {"enough from the start", kLargeDisk, 1100, three(1300, 100, 100), Verdict::Enough, all},
        {"the oldest reaches the target", kLargeDisk, 900, three(1300, 100, 100), Verdict::Freed,
         lastTwo},
        {"the target out of reach: up to enough only", kLargeDisk, 900, three(200, 200, 200),
         Verdict::Freed, lastTwo},
        {"deleting all would not make room: all stay", kLargeDisk, 900, three(50, 50, 50),
         Verdict::Short, all},
        {"nothing to delete", kLargeDisk, 900, {}, Verdict::Short, {}},
        {"foreign name goes too", kLargeDisk, 900, holidayAndNewest, Verdict::Freed, {}},
        {"the open recording is passed over", kLargeDisk, 900, three(1300, 1300, 100),
         Verdict::Freed, oldestAndNewest, kOldest},
        {"only the open recording is left", kLargeDisk, 900, newestAlone, Verdict::Short,
         Names{kNewest}, kNewest},
        // The station that recorded nothing on 900 MB: three old recordings and 60 MB free.
        {"a small disk keeps what it can", kSmallDisk, 60, three(150, 150, 150), Verdict::Freed,
         lastTwo},
        {"a small disk full of other data", kSmallDisk, 60, three(5, 5, 5), Verdict::Short, all},
    };
    const VideoArchive archive(m_folder, m_lock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Fill empties the folder first, so cases don't see each other's files although they share
        // the archive.
        FakeDisk disk(m_folder, c.diskSize);
        disk.Fill(c.files, c.freeMegabytes);

        const std::string open = c.open;
        const FreeSpaceOutcome outcome = EnforceFreeSpace(
            archive, disk.Probe(), [&](const fs::path& file) { return file.filename() == open; });
        EXPECT_EQ(outcome.verdict, c.verdict);
        // The case lists names by age, while FolderNames sorts them as text.
        Names left = c.left;
        std::sort(left.begin(), left.end());
        EXPECT_EQ(FolderNames(), left);
        EXPECT_EQ(outcome.deleted.size(), c.files.size() - c.left.size());
        // A Short verdict must come after a single look, so the rule has to judge from the file
        // sizes that deleting would not help, before it deletes anything.
        EXPECT_EQ(disk.Calls(), 1 + outcome.deleted.size()) << "one look after each deletion";
        EXPECT_EQ(outcome.size, c.diskSize);
    }
}

TEST_F(FreeSpaceRuleTest, TheEventsOfTheDeletedRecordingsGoWithThemAndTheIndexStays) {
    using testing_support::LocalMoment;
    FakeDisk disk(m_folder, kLargeDisk);
    // The newest is open, so only 200 MB can go. That leads from 900 to about 1100 MB, enough but
    // below the target, and needs both older recordings deleted.
    disk.Fill({{kOldest, 100}, {kMiddle, 100}, {kNewest, 1300}}, 900);
    EventIndex index(m_folder);
    // Returns the id of the new event, which the check at the end compares.
    const auto at = [&](int camera, int hour, int minute) {
        return index.Record(kMotionEventKind, camera, LocalMoment(2024, 5, 17, hour, minute, 0),
                            "");
    };
    at(3, 10, 15);                     // in the oldest recording
    at(4, 11, 30);                     // in the middle one, camera 4's
    const auto kept = at(3, 12, 30);   // in the newest, which is being written
    // The time falls within the oldest recording, but that one is camera 3's, so an event must
    // match by camera as well as by time to be removed.
    const auto other = at(4, 10, 30);  // camera 4 has no recording of that hour to delete

    const FreeSpaceOutcome outcome =
        EnforceFreeSpace(VideoArchive(m_folder, m_lock, &index), disk.Probe(),
                         [](const fs::path& file) { return file.filename() == kNewest; });

    ASSERT_EQ(outcome.verdict, FreeSpaceOutcome::Verdict::Freed);
    EXPECT_EQ(outcome.deleted.size(), 2u);
    std::vector<std::int64_t> left;
    for (const IndexedEvent& event : index.Find({})) {
        left.push_back(event.id);
    }
    EXPECT_EQ(left, (std::vector{kept, other}));
    const auto names = FolderNames();
    // The index file lies among the recordings, yet the rule must not take it for one.
    EXPECT_TRUE(std::find(names.begin(), names.end(), EventIndex::kFileName) != names.end());
}

TEST_F(FreeSpaceRuleTest, AProbeThatFailsStopsTheRule) {
    const VideoArchive archive(m_folder, m_lock);
    // Failing at call 0 means nothing was deleted yet; failing at call 1 means the oldest went and
    // the look after it failed. The call number thus equals the expected count of deletions.
    for (const std::size_t failingCall : {0u, 1u}) {
        SCOPED_TRACE(failingCall);
        FakeDisk disk(m_folder, kLargeDisk);
        disk.Fill({{kOldest, 100}, {kMiddle, 100}, {kNewest, 1300}}, 900);
        disk.FailFrom(failingCall);
        const FreeSpaceOutcome outcome = EnforceFreeSpace(archive, disk.Probe());
        EXPECT_EQ(outcome.verdict, FreeSpaceOutcome::Verdict::Unknown);
        EXPECT_FALSE(outcome.HasRoom());
        EXPECT_EQ(outcome.deleted.size(), failingCall) << "nothing more after the failure";
    }
}

TEST_F(FreeSpaceRuleTest, StopsWhenARecordingCannotBeDeleted) {
    FakeDisk disk(m_folder, kLargeDisk);
    disk.Fill({{kOldest, 100}, {kMiddle, 100}, {kNewest, 1300}}, 900);
    // The middle recording vanishes behind the rule's back, so deleting it fails.
    disk.BeforeAnswer([&](std::size_t call) {
        // Call 1 follows the deletion of the oldest and reports 900 + 100 + 100 = 1100 MB. That
        // would be enough, but all three together could reach the target (2400 MB), so the rule
        // goes on to the middle recording and fails there.
        if (call == 1) {
            fs::remove(m_folder / kMiddle);
        }
    });

    const FreeSpaceOutcome outcome = EnforceFreeSpace(VideoArchive(m_folder, m_lock), disk.Probe());
    EXPECT_EQ(outcome.verdict, FreeSpaceOutcome::Verdict::NotDeleted);
    EXPECT_EQ(outcome.notDeleted.filename(), kMiddle);
    EXPECT_FALSE(outcome.reason.empty());
    EXPECT_EQ(FolderNames(), std::vector<std::string>{kNewest});
    // One look at the start and one after the oldest; a failed deletion is not followed by
    // another.
    EXPECT_EQ(disk.Calls(), 2u);
}

TEST_F(FreeSpaceRuleTest, DiskFreeSpaceNeedsAnExistingFolder) {
    // DiskFreeSpace only builds the probe, and the second pair of brackets asks it. A missing
    // folder must give no value rather than zero bytes, which the rule would take for a full disk.
    const std::optional<DiskSpace> disk = DiskFreeSpace(m_folder)();
    ASSERT_TRUE(disk.has_value());
    EXPECT_GT(disk->size, 0u);
    EXPECT_LE(disk->free, disk->size);
    EXPECT_FALSE(DiskFreeSpace(m_folder / "missing")().has_value());
}

}  // namespace
}  // namespace vyra
