/*
 * Records short clips through a real CameraPipeline, leaves some of them as a crash would, and
 * checks what the repair makes of them. Single files go through RepairAvi and are judged by their
 * raw bytes, by discovery and by decoding to the end. Whole folders go through
 * RepairInterruptedRecordings, which also renames what it repaired and remembers what it could
 * not. Files that are whole or not AVI at all must come out byte for byte unchanged.
 */
#include "server/engine/AviRepair.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "RecordingChecks.h"
#include "TestSupport.h"
#include "platform/media/CameraPipeline.h"
#include "server/engine/ArchiveRepair.h"

namespace fs = std::filesystem;

namespace vyra {
namespace {

using testing_support::DecodeToEnd;
using testing_support::Discover;

// Reads in binary so that comparisons before and after a repair cover the exact content.
std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What other players go by: the picture count in the main header and the index at the end.
std::uint32_t HeaderPictureCount(const std::string& bytes) {
    // The header must be present, as the result of find is used unchecked.
    const std::size_t header = bytes.find("avih");
    std::uint32_t count = 0;
    // Past the chunk's id and size (8 bytes) come four 32-bit fields (16 bytes), and then the
    // total frame count. The copy takes the little-endian value as it lies, which suits a
    // little-endian machine.
    std::memcpy(&count, bytes.data() + header + 8 + 16, sizeof count);
    return count;
}

// Supplies recordings made by the real pipeline, so the repair meets the layout that the station
// itself writes.
class AviRepairTest : public testing_support::TemporaryFolderTest {
protected:
    // A recording of the moving test picture, copied while it is written: what a crash, a kill
    // or a power cut leaves on the disk. Without copying it is the finished file.
    fs::path Record(const std::string& compressor, bool withSound, const std::string& name,
                    bool interrupted = true) const {
        std::ofstream(m_folder / "NetworkCameraDevice.ini") << "test://ball\r\ntest://audio\r\n";
        const DeviceCatalogue catalogue(m_folder / "NetworkCameraDevice.ini");
        PipelineRequest request;
        request.videoSource = "test://ball";
        // At 10 pictures a second, the 1.5 seconds of recording below give about 15 pictures, and
        // the tests can turn a picture count into a length by dividing by 10.
        request.captureFrameRate = 10;
        request.videoCompressor = compressor;
        request.audioSource = withSound ? "test://audio" : "None";
        request.recordFile = m_folder / ("writing-" + name);
        CameraPipeline pipeline(catalogue,
                                [](const std::uint8_t*, std::size_t, const FrameKeeper&) {});
        EXPECT_EQ(pipeline.Start(request), PipelineFailure::None);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // The order matters: the interrupted copy is taken while the pipeline still runs, because
        // Stop finishes the file. The whole one is moved after Stop for the same reason.
        if (interrupted) {
            fs::copy_file(request.recordFile, m_folder / name);
            pipeline.Stop();
        } else {
            pipeline.Stop();
            fs::rename(request.recordFile, m_folder / name);
        }
        // After the rename nothing is left under this name, and remove then simply returns false.
        fs::remove(request.recordFile);
        return m_folder / name;
    }
};

// Takes each clip through damage, repair, playback and a second repair. The sound case also shows
// that sound chunks are not counted as pictures, since the count must match the pictures decoded.
TEST_F(AviRepairTest, AnInterruptedRecordingPlaysToItsLastWholePicture) {
    struct Case {
        std::string compressor;
        bool withSound;
    };
    const Case cases[] = {{std::string(kDefaultVideoCompressor), false},
                          {"None", false},
                          {std::string(kDefaultVideoCompressor), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compressor + (c.withSound ? " with sound" : ""));
        // The chunk added next declares 0x1388, or 5000 bytes, in little-endian order, but 100
        // follow. Its header is built with an explicit length of 8, as its two zero bytes would
        // otherwise end the string early.
        const fs::path file = Record(c.compressor, c.withSound, "interrupted.avi");
        // The write the crash cut short: a chunk that says it is longer than what follows.
        std::ofstream(file, std::ios::binary | std::ios::app)
            << std::string("00dc\x88\x13\x00\x00", 8) << std::string(100, '\x01');

        // Both checks prove that the damage is real before the repair runs: no picture count and
        // no index yet.
        EXPECT_EQ(HeaderPictureCount(Bytes(file)), 0u) << "as the crash left it";
        EXPECT_EQ(Bytes(file).find("idx1"), std::string::npos);

        const AviRepair repair = RepairAvi(file);
        ASSERT_EQ(repair.outcome, AviRepair::Outcome::Repaired) << repair.reason;
        // Well below the 15 or so expected, to leave room for a slow start of the pipeline.
        EXPECT_GT(repair.pictures, 5u);
        EXPECT_EQ(HeaderPictureCount(Bytes(file)), repair.pictures);
        EXPECT_NE(Bytes(file).find("idx1"), std::string::npos);
        const testing_support::RecordingInfo info = Discover(file);
        ASSERT_TRUE(info.readable) << info.error;
        EXPECT_EQ(info.container, "video/x-msvideo");
        EXPECT_EQ(info.audioStreams, c.withSound ? 1 : 0);
        // 15 pictures should last 1.5 seconds; the tolerance is one and a half pictures.
        EXPECT_NEAR(std::chrono::duration<double>(info.duration).count(), repair.pictures / 10.0,
                    0.15);
        int decoded = 0;
        EXPECT_EQ(DecodeToEnd(file, c.withSound, &decoded), "");
        EXPECT_EQ(decoded, static_cast<int>(repair.pictures));

        const std::string repaired = Bytes(file);
        EXPECT_EQ(RepairAvi(file).outcome, AviRepair::Outcome::AlreadyWhole);
        EXPECT_EQ(Bytes(file), repaired) << "a second repair changes nothing";
        // The next case copies to the same name, and copy_file fails when its target exists.
        fs::remove(file);
    }
}

TEST_F(AviRepairTest, WholeAndForeignFilesAreLeftAsTheyAre) {
    const fs::path whole = Record(std::string(kDefaultVideoCompressor), false, "whole.avi", false);
    const std::string wholeBytes = Bytes(whole);
    EXPECT_EQ(RepairAvi(whole).outcome, AviRepair::Outcome::AlreadyWhole);
    EXPECT_EQ(Bytes(whole), wholeBytes);

    const fs::path foreign = m_folder / "notes.avi";
    std::ofstream(foreign) << "not a recording at all";
    const AviRepair notAvi = RepairAvi(foreign);
    EXPECT_EQ(notAvi.outcome, AviRepair::Outcome::NotRepairable);
    EXPECT_EQ(notAvi.reason, "NOT AN AVI FILE");
    EXPECT_EQ(Bytes(foreign), "not a recording at all");

    // Killed right after the header was written: no picture to keep.
    const fs::path empty = m_folder / "empty.avi";
    // Cutting right behind the movi tag keeps the headers and the opening of the picture list, but
    // no chunk in it.
    const std::string header = wholeBytes.substr(0, wholeBytes.find("movi") + 4);
    std::ofstream(empty, std::ios::binary) << header;
    EXPECT_EQ(RepairAvi(empty).reason, "NO PICTURES IN IT");
    EXPECT_EQ(Bytes(empty), header);
}

TEST_F(AviRepairTest, InterruptedRecordingsAreRepairedAndRenamedWithTheirLastWrite) {
    const fs::path interrupted =
        Record(std::string(kDefaultVideoCompressor), false, "03_2026_12_14_09_05_07.avi");
    const auto lastWrite = testing_support::LocalMoment(2026, 12, 14, 9, 6, 10);
    // The first entry is the access time, left as it is; the second sets the last write to
    // 09:06:10, which must turn up as the end in the final name.
    const timespec times[2] = {{0, UTIME_OMIT},
                               {std::chrono::system_clock::to_time_t(lastWrite), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, interrupted.c_str(), times, 0), 0);
    // Its name already has an end, so it is not taken for interrupted although its content is no
    // AVI.
    const fs::path finished = m_folder / "04_2026_12_14_08_00_00-2026_12_14_09_00_00.avi";
    std::ofstream(finished) << "left alone";
    const fs::path broken = m_folder / "05_2026_12_14_09_05_07.avi";
    std::ofstream(broken) << "broken";

    RecordingRenamer renamer;
    auto found = RepairInterruptedRecordings(m_folder, renamer);
    // The finished file is not among them, and the two come in name order, camera 03 before 05.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].repair.outcome, AviRepair::Outcome::Repaired);
    EXPECT_EQ(found[0].finalName, m_folder / "03_2026_12_14_09_05_07-2026_12_14_09_06_10.avi");
    EXPECT_TRUE(Discover(found[0].finalName).readable);
    EXPECT_EQ(found[1].repair.outcome, AviRepair::Outcome::NotRepairable);
    EXPECT_FALSE(found[1].reportedBefore);
    EXPECT_EQ(Bytes(broken), "broken");
    EXPECT_EQ(Bytes(finished), "left alone");

    // Another start finds the broken one again, already reported.
    found = RepairInterruptedRecordings(m_folder, renamer);
    // The repaired recording now carries its end in the name, so it no longer counts as
    // interrupted.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].reportedBefore);
    fs::remove(broken);
    // This run also drops the memory of the deleted file, so it has to come before the check
    // below.
    EXPECT_TRUE(RepairInterruptedRecordings(m_folder, renamer).empty());
    EXPECT_FALSE(fs::exists(m_folder / ".unrepairable")) << "nothing left to remember";
}

// The shape is a two-digit camera, one full start stamp and the avi extension in either letter
// case, with nothing before, between or after.
TEST(StartOnlyName, OnlyTheExactShapeCounts) {
    EXPECT_TRUE(IsStartOnlyName("03_2026_12_14_09_05_07.avi"));
    EXPECT_TRUE(IsStartOnlyName("16_2026_12_14_09_05_07.AVI"));
    EXPECT_FALSE(IsStartOnlyName("03_2026_12_14_09_05_07-2026_12_14_10_05_07.avi"));
    EXPECT_FALSE(IsStartOnlyName("03_2026_12_14_09_05_07.avi.bak"));
    EXPECT_FALSE(IsStartOnlyName("3_2026_12_14_09_05_07.avi"));
    EXPECT_FALSE(IsStartOnlyName("holiday.avi"));
}

}  // namespace
}  // namespace vyra
