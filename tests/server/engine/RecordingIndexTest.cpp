/*
 * Builds a RecordingIndex from a small folder of named files and asks it the questions a player
 * has: which recording covers a moment, what follows it, where the previous and next starts lie,
 * and how a day fits on a slider. The times come from the names, as the files hold nothing but a
 * dummy word. Lookups give a null pointer or an empty optional when there is no match.
 */
#include "server/engine/RecordingIndex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"

namespace vyra {
namespace {

using testing::ElementsAre;
using testing_support::LocalMoment;

// Three recordings of camera 3 on one day, one of camera 5, and one of camera 3 the next day.
class RecordingIndexTest : public testing_support::TemporaryFolderTest {
protected:
    RecordingIndexTest() {
        for (const char* name : {"03_2026_12_14_10_00_00-2026_12_14_11_00_00.avi",
                                 "03_2026_12_14_11_00_00-2026_12_14_11_30_00.avi",
                                 "03_2026_12_14_13_00_00-2026_12_14_14_00_00.AVI",
                                 "05_2026_12_14_12_15_00-2026_12_14_12_45_00.avi",
                                 "03_2026_12_15_08_00_00-2026_12_15_09_00_00.avi",
                                 // Still being written: no end in its name yet.
                                 "03_2026_12_15_09_00_00.avi", "notes.txt"}) {
            std::ofstream(m_folder / name) << "frames";
        }
        // Read after the files are written, as the index has to find them in the folder.
        m_index = RecordingIndex::Read(m_folder);
    }
    static std::chrono::system_clock::time_point At(int day, int hour, int minute) {
        return LocalMoment(2026, 12, day, hour, minute, 0);
    }

    RecordingIndex m_index;
};

TEST_F(RecordingIndexTest, FindsTheRecordingOfAMomentOrTheNextOne) {
    // Three on the 14th and one on the 15th; the upper-case extension counts too.
    ASSERT_EQ(m_index.Recordings(3).size(), 4u) << "the unfinished one is left out";
    struct Case {
        int hour;
        int minute;
        const char* at;  // the recording that holds the moment
        const char* atOrAfter;
    };
    const Case cases[] = {
        {9, 0, nullptr, "03_2026_12_14_10_00_00"},
        {10, 30, "03_2026_12_14_10_00_00", "03_2026_12_14_10_00_00"},
        {11, 0, "03_2026_12_14_11_00_00", "03_2026_12_14_11_00_00"},
        {12, 0, nullptr, "03_2026_12_14_13_00_00"},
        {23, 0, nullptr, "03_2026_12_15_08_00_00"},
    };
    // At 11:00 one recording ends and the next begins, and the later one is expected: a start
    // belongs to its recording, an end does not. At 23:00 the search runs on into the next day.
    for (const Case& c : cases) {
        const auto moment = At(14, c.hour, c.minute);
        const IndexedRecording* at = m_index.At(3, moment);
        const IndexedRecording* next = m_index.AtOrAfter(3, moment);
        // The first 22 characters are the camera and the start stamp, as in
        // 03_2026_12_14_10_00_00.
        EXPECT_EQ(at ? at->file.stem().string().substr(0, 22) : "", c.at ? c.at : "") << c.hour;
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->file.stem().string().substr(0, 22), c.atOrAfter) << c.hour;
    }
    EXPECT_EQ(m_index.AtOrAfter(3, At(16, 0, 0)), nullptr);
    EXPECT_EQ(m_index.At(4, At(14, 10, 30)), nullptr);

    // Steps to the recording that follows the given one, here from 10:00 to 11:00; the last one
    // has no successor.
    const IndexedRecording* second = m_index.After(3, m_index.Recordings(3)[0]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->start, At(14, 11, 0));
    EXPECT_EQ(m_index.After(3, m_index.Recordings(3).back()), nullptr);
}

TEST_F(RecordingIndexTest, PreviousAndNextStartsOfTheShownCameras) {
    // With both cameras shown, camera 5's start at 12:15 comes before camera 3's at 13:00.
    EXPECT_EQ(m_index.NextStart({3, 5}, At(14, 11, 10)), At(14, 12, 15));
    EXPECT_EQ(m_index.NextStart({3}, At(14, 11, 10)), At(14, 13, 0));
    // The start at 08:00 itself is not next, and the unfinished recording of 09:00 is not in the
    // index.
    EXPECT_EQ(m_index.NextStart({3, 5}, At(15, 8, 0)), std::nullopt);
    // Just after a start, Previous goes to the one before it.
    EXPECT_EQ(m_index.PreviousStart({3, 5}, At(14, 13, 0) + std::chrono::seconds(1),
                                    std::chrono::seconds(2)),
              At(14, 12, 15));
    // Starts within the margin before the moment are skipped. At 13:00:01 a margin of two seconds
    // rules out 13:00, while at 13:05 that start is far enough back.
    EXPECT_EQ(m_index.PreviousStart({3, 5}, At(14, 13, 5), std::chrono::seconds(2)), At(14, 13, 0));
    EXPECT_EQ(m_index.PreviousStart({5}, At(14, 12, 0), std::chrono::seconds(2)), std::nullopt);
}

TEST_F(RecordingIndexTest, TheSliderSpansTheDaysFootageWithTicsAtTheStarts) {
    // The span runs from the first start to the last end of the day over the cameras together. At
    // 1600 units for four hours an hour is 400, so 12:15, 2.25 hours in, lands on 900.
    const auto [start, end] = m_index.DaySpan(At(14, 12, 30));
    EXPECT_EQ(start, At(14, 10, 0));
    EXPECT_EQ(end, At(14, 14, 0));
    // Starts at 10:00, 11:00, 12:15 and 13:00 of a four-hour span.
    EXPECT_THAT(m_index.Tics(start, end, 1600), ElementsAre(0, 400, 900, 1200));

    // A day without footage spans the whole day.
    const auto [dayStart, dayEnd] = m_index.DaySpan(At(16, 12, 0));
    // From local midnight to the next, so the span is never empty even without recordings.
    EXPECT_EQ(dayStart, At(16, 0, 0));
    EXPECT_EQ(dayEnd, At(17, 0, 0));
    EXPECT_THAT(m_index.Tics(dayStart, dayEnd, 1600), testing::IsEmpty());
}

}  // namespace
}  // namespace vyra
