/*
 * Drives EnforceFreeSpace with scripted amounts of free space and checks which recordings survive.
 * The rule probes first, and if space is short it deletes from the oldest on, probing again after
 * each deletion. FakeProbe plays back the amounts and counts the calls, so a test can tell exactly
 * when the rule stopped looking. The files are tiny, because the space comes from the script and
 * not from the disk.
 */
#include "server/engine/FreeSpaceRule.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace vyra {
namespace {

constexpr std::uint64_t kMegabyte = 1000 * 1000;

// Named by the age of their start stamps. By plain name order kNewest would come before kMiddle,
// as camera 03 sorts before 04, so deleting by name would show up as a wrong survivor.
const std::string kOldest = "03_2024_05_17_10_00_00-2024_05_17_11_00_00.avi";
const std::string kMiddle = "04_2024_05_17_11_00_00-2024_05_17_12_00_00.avi";
const std::string kNewest = "03_2024_05_17_12_00_00-2024_05_17_13_00_00.avi";
const std::string kHoliday = "holiday.avi";

// Reports the given amounts one per call; running past them is a fault of the rule.
class FakeProbe {
public:
    explicit FakeProbe(std::vector<std::optional<std::uint64_t>> answers)
        : m_answers(std::move(answers)) {}

    // The returned function points back to this object, which must outlive it.
    FreeSpaceProbe Probe() {
        return [this]() -> std::optional<std::uint64_t> {
            // Answers with a failed probe after reporting the fault, so the rule gets a defined
            // value instead of a read past the end.
            if (m_calls >= m_answers.size()) {
                ADD_FAILURE() << "probed more often than expected";
                return std::nullopt;
            }
            // The hook runs before the answer is given, with the number of earlier calls: 0 for
            // the first probe, 1 for the one after the first deletion.
            if (m_beforeAnswer) {
                m_beforeAnswer(m_calls);
            }
            return m_answers[m_calls++];
        };
    }
    void BeforeAnswer(std::function<void(std::size_t call)> action) {
        m_beforeAnswer = std::move(action);
    }
    std::size_t Calls() const { return m_calls; }
    std::size_t Answers() const { return m_answers.size(); }

private:
    std::vector<std::optional<std::uint64_t>> m_answers;
    std::function<void(std::size_t)> m_beforeAnswer;
    std::size_t m_calls = 0;
};

class FreeSpaceRuleTest : public testing_support::TemporaryFolderTest {
protected:
    void Fill(const std::vector<std::string>& names) const {
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder)) {
            fs::remove_all(entry.path());
        }
        for (const std::string& name : names) {
            std::ofstream(m_folder / name) << "frames";
        }
    }

    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A mutex cannot be copied, so the archives built in the tests lock this one.
    std::recursive_mutex m_lock;
};

// Enough space at the first probe ends the rule at once. Below that it deletes until the target is
// reached, and when nothing deletable is left, one last probe decides whether there is at least
// enough. Three files that never make room therefore take five probes: one at the start, three
// after deletions and one at the end.
TEST_F(FreeSpaceRuleTest, DeletesOldestRecordingsUntilThereIsRoom) {
    const std::vector<std::string> three = {kOldest, kMiddle, kNewest};
    // 900 MB is short of enough, 1500 MB is enough but below the target, and 2200 MB is past both.
    const std::optional<std::uint64_t> low = 900 * kMegabyte;
    const std::optional<std::uint64_t> fair = 1500 * kMegabyte;
    const std::optional<std::uint64_t> plenty = 2200 * kMegabyte;
    // Left empty, which is how a probe reports that it failed.
    const std::optional<std::uint64_t> failed;
    // One byte under the limit must start deleting, while exactly the limit must not.
    const std::optional<std::uint64_t> justShort = kEnoughFreeSpace - 1;
    const std::optional<std::uint64_t> enough = kEnoughFreeSpace;
    const std::optional<std::uint64_t> target = kTargetFreeSpace;
    struct Case {
        const char* label;
        std::vector<std::string> files;
        std::vector<std::optional<std::uint64_t>> probes;
        bool enough;
        std::vector<std::string> left;
        std::string open = {};  // being written: never deleted
    };
    const Case cases[] = {
        {"enough from the start", three, {enough}, true, {kOldest, kMiddle, kNewest}},
        {"oldest makes room", three, {low, plenty}, true, {kMiddle, kNewest}},
        {"target reached exactly", three, {justShort, target}, true, {kMiddle, kNewest}},
        {"enough is not yet the target", three, {low, fair, plenty}, true, {kNewest}},
        {"nothing to delete", {}, {low, low}, false, {}},
        {"nothing to delete but room at last", {}, {low, fair}, true, {}},
        {"first probe fails", three, {failed}, false, {kOldest, kMiddle, kNewest}},
        {"probe fails after deleting", three, {low, failed}, false, {kMiddle, kNewest}},
        {"all deleted and still short", three, {low, low, low, low, low}, false, {}},
        {"all deleted and enough", three, {low, fair, fair, fair, fair}, true, {}},
        {"foreign name goes too", {kHoliday, kNewest}, {low, low, plenty}, true, {}},
        {"the open recording is passed over", three, {low, low, plenty}, true, {kOldest}, kOldest},
        {"only the open recording is left", three, {low, low, low, low}, false, {kNewest}, kNewest},
    };
    const VideoArchive archive(m_folder, m_lock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case deletes files, so the folder is filled afresh.
        Fill(c.files);
        FakeProbe probe(c.probes);

        const std::string open = c.open;
        EXPECT_EQ(EnforceFreeSpace(archive, probe.Probe(),
                                   [&](const fs::path& file) { return file.filename() == open; }),
                  c.enough);
        // The cases list survivors by age, but FolderNames sorts by name.
        std::vector<std::string> left = c.left;
        std::sort(left.begin(), left.end());
        EXPECT_EQ(FolderNames(), left);
        // The probe itself reports calls beyond the script; this catches a rule that stopped
        // before using it up.
        EXPECT_EQ(probe.Calls(), probe.Answers());
    }
}

TEST_F(FreeSpaceRuleTest, StopsWhenARecordingCannotBeDeleted) {
    Fill({kOldest, kMiddle, kNewest});
    // The middle recording vanishes behind the rule's back, so deleting it fails.
    FakeProbe probe({900 * kMegabyte, 1500 * kMegabyte});
    // Call 1 follows the deletion of the oldest recording, so the middle one is next in line when
    // it disappears.
    probe.BeforeAnswer([&](std::size_t call) {
        if (call == 1) {
            fs::remove(m_folder / kMiddle);
        }
    });

    // The result is false although 1500 MB would count as enough: a failed deletion ends the rule
    // without another probe, and the newest recording stays.
    EXPECT_FALSE(EnforceFreeSpace(VideoArchive(m_folder, m_lock), probe.Probe()));
    EXPECT_EQ(FolderNames(), std::vector<std::string>{kNewest});
    EXPECT_EQ(probe.Calls(), 2u);
}

// DiskFreeSpace hands back a probe, which is called here at once; a missing folder gives an empty
// answer, the same as a failed probe in the cases above.
TEST_F(FreeSpaceRuleTest, DiskFreeSpaceNeedsAnExistingFolder) {
    EXPECT_TRUE(DiskFreeSpace(m_folder)().has_value());
    EXPECT_FALSE(DiskFreeSpace(m_folder / "missing")().has_value());
}

}  // namespace
}  // namespace vyra
