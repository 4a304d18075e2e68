/*
 * Runs an EventIndex on a database file in a temporary folder and checks what it stores, finds,
 * counts, forgets and recovers. An event that lasts goes through Begin, then UpdatePeak or
 * StillGoing as needed, then End, tied together by the id Begin returned; Record stores a
 * momentary event in one call. An id of 0 means nothing was stored. Some tests open the same
 * folder again, after an orderly close or after the writing process was killed, to see what the
 * file kept.
 */
#include "server/events/EventIndex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/CapturedLog.h"
#include "tests/support/TestSupport.h"

namespace vyra {
namespace {

using namespace std::chrono_literals;
using testing_support::CapturedLog;
using Time = EventIndex::Time;

const Time kDay = testing_support::LocalMoment(2026, 3, 14, 0, 0, 0);

// The cameras are a bit mask whose lowest bit is camera 1, so 0b11 asks for cameras 1 and 2. With
// 0 every camera is asked for, and the station's own events, stored under camera 0, come too. Left
// out, the end of the span is open.
EventQuery Query(std::uint32_t cameras, Time from, Time to = Time::max(), std::string kind = {},
                 std::size_t limit = 1000) {
    EventQuery query;
    query.cameras = cameras;
    query.from = from;
    query.to = to;
    query.kind = std::move(kind);
    query.limit = limit;
    return query;
}

class EventIndexTest : public testing_support::TemporaryFolderTest {
protected:
    std::int64_t Closed(EventIndex& index, int camera, Time start, Time end) {
        const auto id = index.Begin(kMotionEventKind, camera, start);
        index.End(id, end);
        return id;
    }

    static std::vector<std::int64_t> Ids(const std::vector<IndexedEvent>& events) {
        std::vector<std::int64_t> ids;
        for (const auto& event : events) {
            ids.push_back(event.id);
        }
        return ids;
    }
};

TEST_F(EventIndexTest, KeepsAnEventWithItsPeakAndSnapshotAcrossReopening) {
    std::int64_t id = 0;
    {
        // The block closes this index before the next one opens, so what is checked below was read
        // back from the file.
        EventIndex index(m_folder);
        ASSERT_TRUE(index.IsOpen());
        id = index.Begin(kMotionEventKind, 3, kDay + 10s);
        ASSERT_NE(id, 0);
        index.UpdatePeak(id, 0.25, 20, 40, 60, 80, "first", kDay + 11s);
        index.UpdatePeak(id, 0.5, 1, 2, 3, 4, "", kDay + 12s);  // keeps the stored picture
        index.End(id, kDay + 30s);
    }
    EventIndex index(m_folder);
    const auto events = index.Find({});
    ASSERT_EQ(events.size(), 1u);
    const auto& event = events[0];
    EXPECT_EQ(event.kind, kMotionEventKind);
    EXPECT_EQ(event.camera, 3);
    EXPECT_EQ(event.start, kDay + 10s);
    EXPECT_EQ(event.end, kDay + 30s);
    EXPECT_DOUBLE_EQ(event.peak, 0.5);
    EXPECT_EQ((std::vector{event.areaX, event.areaY, event.areaWidth, event.areaHeight}),
              (std::vector{1, 2, 3, 4}));
    EXPECT_TRUE(event.hasSnapshot);
    EXPECT_EQ(index.Snapshot(id), "first");
    EXPECT_EQ(index.Snapshot(id + 1), "");
}

TEST_F(EventIndexTest, FindsTheEventsOverlappingASpanOfTheCamerasAsked) {
    EventIndex index(m_folder);
    // A long event that began well before the span, short ones around it, another camera's,
    // one still open, one of a moment exactly at the span's start, the station's own.
    const auto longBefore = Closed(index, 1, kDay - 5h, kDay + 1h);
    const auto endedBefore = Closed(index, 1, kDay - 2h, kDay - 1h);
    const auto inside = Closed(index, 1, kDay + 2h, kDay + 2h + 10s);
    // Starts exactly where the day's span ends and is not found in it: the end does not belong to
    // the span, whereas its start does, as the event at kDay shows.
    const auto after = Closed(index, 1, kDay + 24h, kDay + 24h + 10s);
    const auto otherCamera = Closed(index, 2, kDay + 3h, kDay + 3h + 10s);
    // Without an end it overlaps the spans after its start too, even the one from kDay + 23h.
    const auto open = index.Begin(kMotionEventKind, 1, kDay - 3h);
    const auto moment = index.Record(kSignalLostEventKind, 2, kDay, "no picture");
    const auto station = index.Record(kRecordingStoppedEventKind, 0, kDay + 4h, "full");

    struct Case {
        const char* what;
        EventQuery query;
        std::vector<std::int64_t> ids;  // newest first
    };
    // Newest first goes by the start, not by the order of storing: open was stored after inside
    // but began at kDay - 3h, so it comes later in the list. A limit of two therefore cuts off
    // longBefore, the oldest.
    const std::vector<Case> cases = {
        {"camera 1's day", Query(0b1, kDay, kDay + 24h), {inside, open, longBefore}},
        {"cameras 1 and 2",
         Query(0b11, kDay, kDay + 24h),
         {otherCamera, inside, moment, open, longBefore}},
        {"every camera and the station",
         Query(0, kDay, kDay + 24h),
         {station, otherCamera, inside, moment, open, longBefore}},
        {"one kind", Query(0, kDay, kDay + 24h, kSignalLostEventKind), {moment}},
        {"at most two", Query(0b1, kDay, kDay + 24h, "", 2), {inside, open}},
        {"no end", Query(0b1, kDay + 23h), {after, open}},
        {"camera 1 before",
         Query(0b1, kDay - 90min, kDay - 80min),
         {endedBefore, open, longBefore}},
    };
    for (const auto& [what, query, ids] : cases) {
        EXPECT_EQ(Ids(index.Find(query)), ids) << what;
    }
}

TEST_F(EventIndexTest, CountsTheEventsStartingInASpan) {
    EventIndex index(m_folder);
    Closed(index, 1, kDay + 1min, kDay + 2min);
    Closed(index, 1, kDay + 59min, kDay + 70min);
    Closed(index, 1, kDay + 60min, kDay + 61min);
    Closed(index, 2, kDay + 5min, kDay + 6min);
    // Only the start decides: the event from minute 59 to 70 counts in the first hour, the one
    // from minute 60 does not. Camera 0 counts both cameras together.
    EXPECT_EQ(index.Count(1, kDay, kDay + 1h), 2u);
    EXPECT_EQ(index.Count(2, kDay, kDay + 1h), 1u);
    EXPECT_EQ(index.Count(0, kDay, kDay + 1h), 3u);
    EXPECT_EQ(index.Count(0, kDay, kDay + 2h), 4u);
}

TEST_F(EventIndexTest, ForgetsTheEventsOfADeletedRecordingAndOfTheirSnapshots) {
    EventIndex index(m_folder);
    const auto inRecording = Closed(index, 1, kDay + 10min, kDay + 11min);
    index.UpdatePeak(inRecording, 0.5, 0, 0, 10, 10, "jpeg", kDay + 10min);
    const auto otherCamera = Closed(index, 2, kDay + 10min, kDay + 11min);
    const auto nextRecording = Closed(index, 1, kDay + 1h, kDay + 1h + 1min);

    // Takes only camera 1's events that fall in the recording. The one starting at kDay + 1h, the
    // recording's end, belongs to the next recording and stays.
    index.ForgetRecording(1, kDay, kDay + 1h);

    EXPECT_EQ(Ids(index.Find({})), (std::vector{nextRecording, otherCamera}));
    EXPECT_EQ(index.Snapshot(inRecording), "");

    // Regardless of the camera: camera 2's event, over by minute 11, goes now.
    index.ForgetBefore(kDay + 30min);
    EXPECT_EQ(Ids(index.Find({})), (std::vector{nextRecording}));
}

TEST_F(EventIndexTest, KeepsNoMoreThanItsCapDroppingTheOldest) {
    EventIndex index(m_folder, 10);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 25; ++i) {
        ids.push_back(Closed(index, 1, kDay + i * 1min, kDay + i * 1min + 10s));
    }
    const auto kept = Ids(index.Find({}));
    // Only a ceiling and not exactly 10, so the index may drop several old events at a time.
    ASSERT_LE(kept.size(), 10u);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front(), ids.back());
    // What is kept is the newest, without gaps.
    EXPECT_EQ(kept, std::vector(ids.rbegin(), ids.rbegin() + static_cast<long>(kept.size())));
}

// A station killed in the middle of an event: reopening closes it at its last known moment and
// the index is whole.
TEST_F(EventIndexTest, ClosesAtItsLastKnownMomentAnEventLeftOpenByAKilledStation) {
    // Through this pipe the child says that its events are stored, so that it is not killed too
    // early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // No index is open in the parent yet; an SQLite connection must not be carried across a fork.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        EventIndex index(m_folder);
        Closed(index, 1, kDay, kDay + 10s);
        const auto id = index.Begin(kMotionEventKind, 2, kDay + 1min);
        index.UpdatePeak(id, 0.4, 0, 0, 20, 20, "peak", kDay + 1min + 2s);
        index.StillGoing(id, kDay + 1min + 5s);
        const char byte = 1;
        [[maybe_unused]] auto written = write(ready[1], &byte, 1);
        // Waits for the kill with the index still open. No destructor runs, so the second event is
        // left without an end.
        pause();
        _exit(0);
    }
    // With the parent's copy closed, a child that dies early makes the read below return 0 instead
    // of blocking forever.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    // The child must be gone before the file is opened again, or it could still hold it.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    EventIndex index(m_folder);
    const auto events = index.Find({});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].start, kDay + 1min);
    // The later of the two signs of life: StillGoing at 5 s, not the peak at 2 s.
    EXPECT_EQ(events[0].end, kDay + 1min + 5s);
    EXPECT_EQ(index.Snapshot(events[0].id), "peak");
    EXPECT_EQ(events[1].end, kDay + 10s);
}

TEST_F(EventIndexTest, MovesAnUnreadableFileAsideAndBeginsAnew) {
    {
        std::ofstream file(m_folder / EventIndex::kFileName);
        // An SQLite file begins with a fixed header, which this text lacks.
        file << std::string(8192, 'x');
    }
    // Made before the index, as the message is written while the index opens.
    CapturedLog log;
    EventIndex index(m_folder);
    ASSERT_TRUE(index.IsOpen());
    EXPECT_NE(Closed(index, 1, kDay, kDay + 1s), 0);
    // The old file is kept under a new name, not erased.
    EXPECT_TRUE(std::filesystem::exists(m_folder / "Events.sqlite.unreadable"));
    EXPECT_EQ(log.Count({"unreadable"}), 1u) << log.Text();
}

TEST_F(EventIndexTest, AnIndexThatCannotBeMadeIsSaidOnceAndDoesNothing) {
    CapturedLog log;
    EventIndex index(m_folder / "missing");
    EXPECT_FALSE(index.IsOpen());
    EXPECT_EQ(index.Begin(kMotionEventKind, 1, kDay), 0);
    // With no database behind it the call has to pass quietly; the count below shows that neither
    // it nor Begin or Find adds a second message.
    index.End(1, kDay);
    EXPECT_TRUE(index.Find({}).empty());
    EXPECT_EQ(log.Count({"event index"}), 1u) << log.Text();
}

}  // namespace
}  // namespace vyra
