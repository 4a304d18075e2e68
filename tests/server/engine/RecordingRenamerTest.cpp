/*
 * Renames recordings from their start name to their final name and checks the two awkward
 * outcomes: a name that is already taken, and a rename that fails. A taken name gets a numbered
 * suffix. A failed rename stays pending for RetryAll until its file is gone.
 */
#include "server/engine/RecordingRenamer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"
#include "server/engine/VideoArchive.h"

namespace fs = std::filesystem;

namespace vyra {
namespace {

class RecordingRenamerTest : public testing_support::TemporaryFolderTest {
protected:
    fs::path Write(const std::string& name, const std::string& content) const {
        std::ofstream(m_folder / name) << content;
        return m_folder / name;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(m_folder / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(RecordingRenamerTest, ATakenFinalNameIsNeverReplaced) {
    const std::string final = "03_2024_05_17_14_00_00-2024_05_17_14_00_01.avi";
    const std::string second = "03_2024_05_17_14_00_00-2024_05_17_14_00_01_2.avi";
    const std::string third = "03_2024_05_17_14_00_00-2024_05_17_14_00_01_3.avi";
    RecordingRenamer renamer;
    // A camera that restarted twice within a second ends three files under one final name.
    for (const char* content : {"first", "second", "third"}) {
        // The same start name can be written again because the previous pass moved it away.
        const fs::path started = Write("03_2024_05_17_14_00_00.avi", content);
        EXPECT_TRUE(renamer.Rename(started, m_folder / final)) << content;
        EXPECT_FALSE(fs::exists(started));
    }
    // The content tells which file got which name: the first keeps the plain one, and later ones
    // get _2 and _3 in order of arrival.
    EXPECT_EQ(Read(final), "first");
    EXPECT_EQ(Read(second), "second");
    EXPECT_EQ(Read(third), "third");
    // The suffix is read past: each still parses as the camera's recording of that hour.
    ParsedRecording parsed;
    ASSERT_TRUE(ParseRecordingName(m_folder / third, parsed));
    EXPECT_EQ(parsed.camera, "03");
    EXPECT_EQ(parsed.end - parsed.start, std::chrono::seconds(1));
    // Finding a free name counts as success, so nothing waits for a retry.
    EXPECT_EQ(renamer.Pending(), 0u);
}

TEST_F(RecordingRenamerTest, AFailedRenameIsKeptReportedOnceAndForgottenWhenItsFileIsGone) {
    RecordingRenamer renamer;
    const fs::path started = Write("04_2024_05_17_14_00_00.avi", "frames");
    // The target folder does not exist, so the move fails while the source stays in place.
    const fs::path final = m_folder / "missing folder" / "04.avi";
    EXPECT_FALSE(renamer.Rename(started, final));
    ASSERT_EQ(renamer.TakeNewFailures().size(), 1u);
    EXPECT_TRUE(renamer.TakeNewFailures().empty()) << "handed out once";
    // The retry fails for the same reason and must not drop the entry, as the recording is still
    // there.
    renamer.RetryAll();
    EXPECT_EQ(renamer.Pending(), 1u);
    fs::remove(started);
    renamer.RetryAll();
    EXPECT_EQ(renamer.Pending(), 0u);
}

}  // namespace
}  // namespace vyra
