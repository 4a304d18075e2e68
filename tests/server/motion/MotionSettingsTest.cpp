/*
 * Checks the text file that holds each camera's motion settings, from writing and reading back to
 * files that are missing, damaged, too large or impossible to write. Reading gives usable settings
 * in every case tried here, with defaults where nothing valid was found, and the captured log
 * shows what was refused.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "CapturedLog.h"
#include "TestSupport.h"
#include "server/motion/MotionSettings.h"

namespace vyra {
namespace {

using testing_support::CapturedLog;

class MotionSettingsTest : public testing_support::TemporaryFolderTest {
protected:
    std::filesystem::path File() const { return m_folder / kMotionSettingsFileName; }
    void Write(const std::string& text) const { std::ofstream(File()) << text; }
};

TEST_F(MotionSettingsTest, WrittenSettingsReadBackTheSame) {
    MotionSettings settings{};
    settings[0].sensitivity = 9;
    settings[2].on = false;
    // Picked so that the mask has runs and single cells, including both ends of the grid.
    for (const std::size_t cell : {0U, 1U, 2U, 3U, 17U, 100U, 190U, 191U}) {
        settings[15].mask.set(cell);
    }
    ASSERT_TRUE(WriteMotionSettings(File(), settings));
    EXPECT_EQ(ReadMotionSettings(File()), settings);
    // Lines count cameras from 1, so index 15 is written as 16.
    EXPECT_EQ(MotionSettingsLines(settings).back(), "16 on 5 mask 0-3,17,100,190-191");
}

TEST_F(MotionSettingsTest, MissingFileIsEveryCameraOnAtMiddleSensitivity) {
    const MotionSettings settings = ReadMotionSettings(File());
    for (const CameraMotionSettings& camera : settings) {
        EXPECT_EQ(camera, (CameraMotionSettings{true, kDefaultSensitivity, {}}));
    }
}

TEST_F(MotionSettingsTest, UnreadableLinesAreSkippedAndSaidTheOthersKept) {
    const std::vector<std::string> badLines = {
        "0 on 5",          "17 on 5",         "x on 5",           "4 maybe 5",
        "4 on 0",          "4 on 11",         "4 on five",        "4 on 5 mask",
        "4 on 5 mask 192", "4 on 5 mask 9-3", "4 on 5 mask 1,,x", "4 on 5 cells 1",
        "4 on 5 mask 1 2",
    };
    // Comments, blank lines, capitals and a carriage return are accepted and must not be counted
    // as skipped.
    std::string text = "# a comment\n\n2 OFF 3 mask 0-1\r\n";
    for (const std::string& line : badLines) {
        text += line + "\n";
    }
    Write(text + "5 on 10\n");
    CapturedLog log;
    const MotionSettings settings = ReadMotionSettings(File());
    EXPECT_EQ(settings[1], (CameraMotionSettings{false, 3, MotionCells(0b11)}));
    // Ten of the bad lines name camera 4, and none may leave even a part of itself behind.
    EXPECT_EQ(settings[3], CameraMotionSettings{});
    EXPECT_EQ(settings[4].sensitivity, 10);
    EXPECT_EQ(log.Count({"MotionDetection.ini line", "skipped"}), badLines.size()) << log.Text();
}

TEST_F(MotionSettingsTest, AFileFarTooLargeIsRefusedAsAWhole) {
    // The first line is valid by itself; camera 3 staying on shows that it was not applied.
    Write("3 off 5\n" + std::string(100 * 1024, '#'));
    CapturedLog log;
    EXPECT_TRUE(ReadMotionSettings(File())[2].on);
    EXPECT_EQ(log.Count({"too large"}), 1U) << log.Text();
}

TEST_F(MotionSettingsTest, AFailedWriteIsSaid) {
    CapturedLog log;
    // The folder does not exist, so the file cannot be created.
    EXPECT_FALSE(WriteMotionSettings(m_folder / "missing" / kMotionSettingsFileName, {}));
    EXPECT_EQ(log.Count({"cannot be written"}), 1U) << log.Text();
}

}  // namespace
}  // namespace vyra
