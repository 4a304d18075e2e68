/*
 * Checks how recordings are named, dated, listed, ordered and deleted, using real files in a
 * temporary folder. A finished recording's name carries the camera, the start and the end:
 * MakeRecordingStartName and MakeRecordingFinalName write it in two steps, and ParseRecordingName
 * reads it back. A name without both moments is dated by the file's own times. The VideoArchive
 * tests fill the folder, run one archive operation and compare the names or lines that come out.
 */
#include "server/engine/VideoArchive.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include "TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace vyra {
namespace {

using testing_support::LocalMoment;

class VideoArchiveTest : public testing_support::TemporaryFolderTest {
protected:
    // The content does not matter, only that the file exists. The temporary stream is closed at
    // the end of its statement, so the file is complete when the path is returned.
    fs::path Touch(const std::string& name) const {
        const fs::path path = m_folder / name;
        std::ofstream(path) << "frames";
        return path;
    }

    // Leaves the folder holding exactly these files.
    void Fill(const std::vector<std::string>& names) const {
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder)) {
            // Removes the folders some tests create as well as files. Deleting needs write
            // permission on the folder, not on the file, so a file made read-only by an earlier
            // case goes too.
            fs::remove_all(entry.path());
        }
        for (const std::string& name : names) {
            Touch(name);
        }
    }

    // Sorted, because a folder yields its entries in no particular order.
    std::vector<std::string> FolderNames() const { return testing_support::SortedNames(m_folder); }

    // Keeps the order it is given, unlike FolderNames, so the tests of ordering can compare it.
    static std::vector<std::string> Names(const std::vector<fs::path>& paths) {
        std::vector<std::string> names;
        for (const fs::path& path : paths) {
            names.push_back(path.filename().string());
        }
        return names;
    }

    // A mutex cannot be copied, so the archives refer to this one. They are locals of the test
    // bodies, and the fixture outlives them.
    std::recursive_mutex m_lock;
};

TEST_F(VideoArchiveTest, StartAndFinalNamesParseBack) {
    struct Case {
        int camera;
        system_clock::time_point start;
        system_clock::time_point end;
        const char* startName;
        const char* finalName;
    };
    // The second recording runs over New Year: the end has a full date of its own, so 2025 can
    // follow a start in 2024. Single digits are padded, as camera 3 becomes 03.
    const Case cases[] = {
        {3, LocalMoment(2024, 5, 17, 14, 0, 0), LocalMoment(2024, 5, 17, 14, 59, 59),
         "03_2024_05_17_14_00_00.avi", "03_2024_05_17_14_00_00-2024_05_17_14_59_59.avi"},
        {16, LocalMoment(2024, 12, 31, 23, 58, 7), LocalMoment(2025, 1, 1, 0, 3, 9),
         "16_2024_12_31_23_58_07.avi", "16_2024_12_31_23_58_07-2025_01_01_00_03_09.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finalName);
        const fs::path started = MakeRecordingStartName(m_folder, c.camera, c.start);
        EXPECT_EQ(started, m_folder / c.startName);
        // Built from the start name: the end goes in after a hyphen, before the extension.
        const fs::path finished = MakeRecordingFinalName(started, c.end);
        EXPECT_EQ(finished, m_folder / c.finalName);

        ParsedRecording parsed;
        ASSERT_TRUE(ParseRecordingName(finished, parsed));
        // The camera is parsed as text, "03" and not 3. The moments can be compared exactly
        // because the cases use whole seconds, which is all a name can hold.
        EXPECT_EQ(parsed.camera, std::string(c.startName).substr(0, 2));
        EXPECT_EQ(parsed.start, c.start);
        EXPECT_EQ(parsed.end, c.end);
    }
}

// Underscores, hyphens and dots all separate the parts, also when doubled or at the front:
// "_-03_2024.05-17_14_00_00_2024_05_17_15_00_00..avi" still gives camera 03 and both moments.
TEST_F(VideoArchiveTest, FullNamesAreReadFromTheNameOnly) {
    const system_clock::time_point start = LocalMoment(2024, 5, 17, 14, 0, 0);
    const system_clock::time_point end = LocalMoment(2024, 5, 17, 15, 0, 0);
    struct Case {
        const char* name;
        // False for moments that do not exist, such as month 13 or 00, 31 April, 29 February 2023
        // (no leap year), hour 25 or second 60, and for parts that are not plain digits, such as
        // "0x" and "0+5". One bad part in either moment rejects the whole name.
        bool parses;
    };
    // The files exist, so a rejected name must not fall back to the file's own times.
    const Case cases[] = {
        {"03_2024_05_17_14_00_00-2024_05_17_15_00_00.avi", true},
        {"03__2024_05_17_14_00_00--2024_05_17_15_00_00.avi", true},
        {"_-03_2024.05-17_14_00_00_2024_05_17_15_00_00..avi", true},
        {"03_2024_13_17_14_00_00-2024_05_17_15_00_00.avi", false},
        {"03_2024_05_32_14_00_00-2024_05_17_15_00_00.avi", false},
        {"03_2023_02_29_14_00_00-2024_05_17_15_00_00.avi", false},
        {"03_2024_05_17_25_00_00-2024_05_17_15_00_00.avi", false},
        {"03_2024_05_17_14_60_00-2024_05_17_15_00_00.avi", false},
        {"03_2024_05_17_14_00_60-2024_05_17_15_00_00.avi", false},
        {"03_2024_05_17_14_00_00-2024_05_17_15_00_0x.avi", false},
        {"03_2024_0+5_17_14_00_00-2024_05_17_15_00_00.avi", false},
        {"03_2024_00_17_14_00_00-2024_05_17_15_00_00.avi", false},
        {"03_2024_05_17_14_00_00-2024_04_31_15_00_00.avi", false},
        // Past the end of the station's clock (April 2262).
        {"03_2024_05_17_14_00_00-2300_05_17_15_00_00.avi", false},
        {"03_9999_05_17_14_00_00-2024_05_17_15_00_00.avi", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedRecording parsed;
        ASSERT_EQ(ParseRecordingName(Touch(c.name), parsed), c.parses);
        if (c.parses) {
            EXPECT_EQ(parsed.camera, "03");
            EXPECT_EQ(parsed.start, start);
            EXPECT_EQ(parsed.end, end);
        }
    }
}

// The end is the time of the last write, and the start is a time the file got while this test made
// it. The start can therefore lie after the end, as it does here, and the name is still accepted.
// "03_2024_05_17_14_00_00.avi" has a start in its name, but without an end that start is not used.
TEST_F(VideoArchiveTest, OtherNamesTakeTheFileTimes) {
    const system_clock::time_point written = LocalMoment(2023, 3, 1, 10, 0, 0);
    struct Case {
        const char* name;
        // False leaves the file out: with neither a full name nor a file to take times from,
        // parsing fails.
        bool exists;
        // Null where parsing must fail. "_.-." fails although its file exists, because separators
        // alone leave no text for a camera.
        const char* camera;
    };
    const Case cases[] = {
        {"03_2024_05_17_14_00_00.avi", true, "03"},
        {"holiday.avi", true, "holiday"},
        {"07_2024_05_17.avi", false, nullptr},
        {"_.-.", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // File system stamps come from a coarser clock than system_clock.
        const system_clock::time_point before = system_clock::now() - std::chrono::seconds(1);
        if (c.exists) {
            Touch(c.name);
            // Set after the file is written, since writing would stamp it with the present again.
            fs::last_write_time(m_folder / c.name, fs::file_time_type::clock::from_sys(written));
        }
        // Taken after the file is made and stamped, so that before and after enclose both steps.
        const system_clock::time_point after = system_clock::now() + std::chrono::seconds(1);

        ParsedRecording parsed;
        ASSERT_EQ(ParseRecordingName(m_folder / c.name, parsed), c.camera != nullptr);
        if (c.camera != nullptr) {
            EXPECT_EQ(parsed.camera, c.camera);
            EXPECT_GE(parsed.start, before);
            EXPECT_LE(parsed.start, after);
            EXPECT_EQ(parsed.end, written);
        }
    }
}

// The clock counts nanoseconds in a signed 64-bit number, which reaches about 292 years either
// side of 1970.
TEST(ClockTimeOfTest, FileTimesPastTheClocksRangeStopAtItsEnds) {
    EXPECT_EQ(ClockTimeOf(1'700'000'000), system_clock::from_time_t(1'700'000'000));
    // A file stamped in the year 3000 or long before 1970 is sorted last or first.
    EXPECT_GT(ClockTimeOf(32'503'680'000), ClockTimeOf(1'700'000'000));
    // 32'503'680'000 s is about 3.25e19 ns, more than the 9.22e18 that fit. A plain multiplication
    // would overflow and could put the file anywhere in the order, so the result has to lie within
    // an hour of the clock's end.
    EXPECT_GT(ClockTimeOf(32'503'680'000), system_clock::time_point::max() - std::chrono::hours(1));
    EXPECT_LT(ClockTimeOf(-32'503'680'000),
              system_clock::time_point::min() + std::chrono::hours(1));
}

// A line holds the start's date and hour, the camera, the start's time and then the length. Units
// that are zero are left out: 24 h 5 min reads "1 DAY 5 MIN", with no hours.
TEST(ArchiveListingLineTest, StartAndLength) {
    const system_clock::time_point start = LocalMoment(2024, 5, 17, 14, 0, 0);
    struct Case {
        int camera;
        system_clock::time_point start;
        system_clock::time_point end;
        const char* line;
    };
    // An end at or before the start gives no length at all, only the trailing space. Parts of a
    // second are cut off, not rounded: 45'900 ms reads "45 SEC". From 17 May 14:00:00 to 20 May
    // 13:59:59 is one second short of three days, hence "2 DAY 23 HOUR 59 MIN 59 SEC".
    const Case cases[] = {
        {3, start, LocalMoment(2024, 5, 17, 15, 0, 0), "2024_05_17_14_VIDEO 03_14:00:00  1 HOUR"},
        {3, start, LocalMoment(2024, 5, 18, 14, 5, 0),
         "2024_05_17_14_VIDEO 03_14:00:00  1 DAY 5 MIN"},
        {12, start, start, "2024_05_17_14_VIDEO 12_14:00:00 "},
        {12, start, start - std::chrono::seconds(30), "2024_05_17_14_VIDEO 12_14:00:00 "},
        {1, start, LocalMoment(2024, 5, 20, 13, 59, 59),
         "2024_05_17_14_VIDEO 01_14:00:00  2 DAY 23 HOUR 59 MIN 59 SEC"},
        {16, start, start + std::chrono::milliseconds(45'900),
         "2024_05_17_14_VIDEO 16_14:00:00  45 SEC"},
        {7, LocalMoment(2025, 1, 2, 3, 4, 5), LocalMoment(2025, 1, 2, 3, 4, 6),
         "2025_01_02_03_VIDEO 07_03:04:05  1 SEC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The recording's own camera text is "x", yet the line shows the number passed beside it.
        EXPECT_EQ(ArchiveListingLine({"x", c.start, c.end}, c.camera), c.line);
    }
}

TEST_F(VideoArchiveTest, ListArchiveSkipsWhatIsNoCameraRecording) {
    // Four of these ten are listed. Cameras run from 1 to 16, so 00 and 17 drop out, as does
    // "holiday", which has no number. "1x" is read as far as its digit and counts as camera 1. The
    // extension may be in capitals, but ".avi.part" and ".txt" do not pass.
    Fill({
        "03_2024_05_17_14_00_00-2024_05_17_15_00_00.avi",
        "16_2024_05_18_09_30_00-2024_05_18_09_30_20.avi",
        "1x_2024_05_18_10_00_00-2024_05_18_10_01_00.avi",
        "holiday.avi",
        "00_2024_05_17_14_00_00-2024_05_17_15_00_00.avi",
        "17_2024_05_17_14_00_00-2024_05_17_15_00_00.avi",
        "03_2024_13_17_14_00_00-2024_05_17_15_00_00.avi",
        "03_2024_05_17_14_00_00-2024_05_17_15_00_00.avi.part",
        "03_2024_05_17_14_00_00-2024_05_17_15_00_00.txt",
        "04_2024_05_19_08_00_00-2024_05_19_08_00_05.AVI",
    });
    fs::create_directory(m_folder / "x.avi");
    // Has a complete recording name, so only its being a folder keeps it off the list.
    fs::create_directory(m_folder / "05_2024_05_17_14_00_00-2024_05_17_15_00_00.avi");

    VideoArchive archive(m_folder, m_lock);
    std::vector<std::string> lines = archive.ListArchive();
    // The order of the lines is not part of this check.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "2024_05_17_14_VIDEO 03_14:00:00  1 HOUR",
                         "2024_05_18_09_VIDEO 16_09:30:00  20 SEC",
                         "2024_05_18_10_VIDEO 01_10:00:00  1 MIN",
                         "2024_05_19_08_VIDEO 04_08:00:00  5 SEC",
                     }));

    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(VideoArchive(m_folder / "missing", m_lock).ListArchive().empty());
}

TEST_F(VideoArchiveTest, RecordingsAreOrderedByStart) {
    // Unlike ListArchive, these lists take holiday.avi, since a camera number is not required. The
    // name with 30 February is still left out: it is full but wrong, and does not fall back to the
    // file's times.
    Fill({
        "03_2024_05_17_10_00_00-2024_05_17_11_00_00.avi",
        "04_2024_05_17_12_00_00-2024_05_17_12_10_00.avi",
        "05_2023_12_31_23_00_00-2024_01_01_01_00_00.avi",
        "06_2024_05_17_11_00_00-2024_05_17_11_30_00.avi",
        "07_2024_05_17_11_00_00-2024_05_17_12_30_00.avi",
        "08_2024_05_17_13_00_00-2024_05_17_13_30_00.avi.part",
        "09_2024_05_17_13_00_00-2024_05_17_13_30_00.Avi",
        "x.avi.bak",
        "holiday.avi",
        "03_2024_02_30_10_00_00-2024_05_17_11_00_00.avi",
        "notes.txt",
    });
    fs::create_directory(m_folder / "x.avi");

    // Of the two started at 11:00, the one the folder yields later comes first.
    std::vector<std::string> sameStart;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("06_") || name.starts_with("07_")) {
            // Inserting at the front turns the folder's order round. The order of the two files is
            // up to the file system, so the expectation is read from the folder and not written
            // down.
            sameStart.insert(sameStart.begin(), name);
        }
    }
    ASSERT_EQ(sameStart.size(), 2u);

    const VideoArchive archive(m_folder, m_lock);
    // holiday.avi was made just now, so by its file times it is the newest.
    EXPECT_EQ(Names(archive.ListRecordingsNewestFirst()),
              (std::vector<std::string>{
                  "holiday.avi",
                  "09_2024_05_17_13_00_00-2024_05_17_13_30_00.Avi",
                  "04_2024_05_17_12_00_00-2024_05_17_12_10_00.avi",
                  sameStart[0],
                  sameStart[1],
                  "03_2024_05_17_10_00_00-2024_05_17_11_00_00.avi",
                  "05_2023_12_31_23_00_00-2024_01_01_01_00_00.avi",
              }));
    // Not simply the other list reversed: the two recordings that started at 11:00 stand in the
    // same order in both.
    EXPECT_EQ(Names(archive.ListRecordingsOldestFirst()),
              (std::vector<std::string>{
                  "05_2023_12_31_23_00_00-2024_01_01_01_00_00.avi",
                  "03_2024_05_17_10_00_00-2024_05_17_11_00_00.avi",
                  sameStart[0],
                  sameStart[1],
                  "04_2024_05_17_12_00_00-2024_05_17_12_10_00.avi",
                  "09_2024_05_17_13_00_00-2024_05_17_13_30_00.Avi",
                  "holiday.avi",
              }));
}

// A pattern deletes here only if it has text besides its stars: "*" deletes nothing, nor does
// "**_2024_*". Without a star, the beginning of a name is not enough to hit it. "*_2024_*" spares
// all[0], which started in 2023, because the 2024 of its end follows a hyphen and not an
// underscore.
TEST_F(VideoArchiveTest, DeleteRecordingsMatchingPattern) {
    const std::vector<std::string> all = {
        "03_2023_12_31_23_30_00-2024_01_01_00_30_00.avi",
        "03_2024_05_17_14_00_00-2024_05_17_15_00_00.avi",
        "03_2024_05_17_14_30_00-2024_05_17_14_45_00.avi",
        "03_2024_05_17_15_00_00-2024_05_17_16_00_00.avi",
        "03_2024_12_31_23_30_00-2025_01_01_00_30_00.avi",
        "04_2024_05_17_14_00_00-2024_05_17_15_00_00.avi",
        "holiday.avi",
    };
    // The recording that both deleting patterns hit is read-only.
    const std::string readOnly = all[1];
    struct Case {
        const char* pattern;
        bool deleted;
        // Recordings only; the index files are added to it before comparing.
        std::vector<std::string> left;
        std::string open = {};  // a camera writes it
    };
    const Case cases[] = {
        {"*_2024_*", true, {all[0], all[6]}},
        {"*_2024_05_*", true, {all[0], all[2], all[4], all[6]}, all[2]},
        {"03_2024_05_17_14_30_00*", false, all, all[2]},
        {"03_2024_05_17_14_*", true, {all[0], all[3], all[4], all[5], all[6]}},
        {"*_2023_12_*", true, {all[1], all[2], all[3], all[4], all[5], all[6]}},
        {"*_2024_05_17_14_*", true, {all[0], all[3], all[4], all[6]}},
        {"ho*", true, {all[0], all[1], all[2], all[3], all[4], all[5]}},
        {"03_2024_05_17_14_00_00", false, all},
        {"07_*", false, all},
        {"*", false, all},
        {"**_2024_*", false, all},
        {"", false, all},
    };
    VideoArchive archive(m_folder, m_lock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Filled anew for each case, since the case before may have deleted files.
        Fill(all);
        // The event index beside the recordings is no recording, whatever the pattern.
        for (const char* indexFile : {"Events.sqlite", "Events.sqlite-wal", "Events.sqlite-shm"}) {
            Touch(indexFile);
        }
        // Shows that the index files are not taken for recordings even before anything is deleted.
        ASSERT_EQ(archive.ListRecordingsOldestFirst().size(), all.size());
        ::chmod((m_folder / readOnly).c_str(), 0444);

        const RecordingDeletion deletion =
            archive.DeleteRecordingsMatching(c.pattern, [&](const fs::path& recording) {
                // An open recording is kept even when the pattern hits it. "*_2024_05_*" hits four
                // recordings and deletes three, while all[2] stays and is reported in keptOpen.
                return recording.filename() == c.open;
            });
        // False also when the only recording hit was open, as with "03_2024_05_17_14_30_00*".
        EXPECT_EQ(deletion.deletedAny, c.deleted);
        std::vector<std::string> left = c.left;
        left.insert(left.end(), {"Events.sqlite", "Events.sqlite-shm", "Events.sqlite-wal"});
        // FolderNames is sorted, so this must be too: the capital E falls between the digits and
        // "holiday.avi".
        std::sort(left.begin(), left.end());
        EXPECT_EQ(FolderNames(), left);
        EXPECT_EQ(Names(deletion.keptOpen),
                  c.open.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.open});
    }
}

}  // namespace
}  // namespace vyra
