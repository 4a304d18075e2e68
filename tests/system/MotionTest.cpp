#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "StationFixture.h"
#include "server/events/EventIndex.h"

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

namespace vyra::system_test {
namespace {

// Reads control lines until one equals text; every line read is kept.
bool ReadUntil(LoopbackClient& control, const std::string& text, milliseconds deadline,
               std::vector<std::string>& seen) {
    const auto until = steady_clock::now() + deadline;
    std::string line;
    while (control.ReadLine(
        line, std::chrono::duration_cast<milliseconds>(until - steady_clock::now()))) {
        seen.push_back(line);
        if (line == text) {
            return true;
        }
    }
    return false;
}

bool Mentions(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A moving ball on camera 1 and still colour bars on camera 2: camera 1's event starts and, once
// its pictures stop (the swap hands its source to camera 3), ends; camera 2 has none. A kill -9
// in the middle of camera 3's event leaves an index that the next start reads and closes.
TEST(Motion, AMovingCameraIsAnEventOnTheControlPortAndInTheIndexAfterAKillToo) {
    Station station;
    station.UseFreePorts();
    station.RequireAccessCode(false, false);
    station.SetCamera(1, "test://ball", "5");
    station.SetCamera(2, "test://smpte", "5");
    const Station::Started started = station.StartAndListen();
    if (started == Station::Started::AnotherStationRuns) {
        GTEST_SKIP() << "another station runs on this machine";
    }
    ASSERT_EQ(started, Station::Started::Listening);
    std::vector<std::string> seen;
    {
        LoopbackClient control(station.ControlPort());
        ASSERT_TRUE(ReadUntil(control, "MotionEvent 01 Start ", seconds(30), seen));
        control.Send("VideoSwap 1 3\n");
        // Camera 3 starts at once; camera 1 ends only after its quiet gap.
        ASSERT_TRUE(ReadUntil(control, "MotionEvent 01 End ", seconds(30), seen));
        EXPECT_TRUE(Mentions(seen, "MotionEvent 03 Start "));
    }
    EXPECT_FALSE(Mentions(seen, "MotionEvent 02")) << "the still camera";
    station.Process().kill();
    ASSERT_TRUE(station.Process().waitForFinished(30000));

    ASSERT_EQ(station.StartAndListen(), Station::Started::Listening);
    station.Process().terminate();
    ASSERT_TRUE(station.Process().waitForFinished(30000));

    const EventIndex index(station.Folder() / "Video");
    ASSERT_TRUE(index.IsOpen());
    const std::vector<IndexedEvent> events = index.Find(EventQuery{});
    int first = 0, third = 0;
    for (const IndexedEvent& event : events) {
        if (event.kind != kMotionEventKind) {
            continue;
        }
        EXPECT_NE(event.camera, 2);
        EXPECT_TRUE(event.end.has_value()) << "camera " << event.camera;
        if (event.end) {
            EXPECT_GE(*event.end, event.start);
        }
        if (event.camera == 1) {
            ++first;
            EXPECT_TRUE(event.hasSnapshot);
            EXPECT_GT(event.peak, 0);
            EXPECT_GT(event.areaWidth, 0);
            const std::string jpeg = index.Snapshot(event.id);
            ASSERT_GE(jpeg.size(), 4u);
            EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
        }
        third += event.camera == 3;
    }
    EXPECT_EQ(first, 1);
    EXPECT_GE(third, 1) << "the event the kill cut short";
}

}  // namespace
}  // namespace vyra::system_test
