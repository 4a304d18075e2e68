#include "server/engine/MotionWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecordingChecks.h"
#include "TestSupport.h"

namespace vyra {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

constexpr int kRate = 5;
constexpr milliseconds kInterval{1000 / kRate};

// The starts and ends the watch told, waited for with a deadline.
class ToldChanges : public MotionListener {
public:
    void MotionStarted(int camera) override { Note("Start " + std::to_string(camera)); }
    void MotionEnded(int camera) override { Note("End " + std::to_string(camera)); }
    bool WaitFor(const std::string& change) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, seconds(10), [&] {
            return std::find(m_told.begin(), m_told.end(), change) != m_told.end();
        });
    }
    std::vector<std::string> Told() {
        std::lock_guard guard(m_lock);
        return m_told;
    }

private:
    void Note(std::string change) {
        std::lock_guard guard(m_lock);
        m_told.push_back(std::move(change));
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_told;
};

class MotionWatchTest : public testing_support::TemporaryFolderTest {
protected:
    MotionWatchTest()
        : m_index(m_folder),
          m_watch(
              m_index, m_told, [this] { return system_clock::time_point(milliseconds(m_now)); },
              [this] { return SteadyTime(milliseconds(m_now)); }) {}

    // Pictures of a GStreamer test pattern at the camera's rate, 3 bytes a pixel.
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> Pattern(const std::string& name,
                                                                          int pictures) {
        const std::filesystem::path file = m_folder / (name + ".bgr");
        EXPECT_EQ(testing_support::RunToEnd(
                      "videotestsrc pattern=" + name + " num-buffers=" + std::to_string(pictures) +
                      " ! video/x-raw,width=320,height=240,framerate=" + std::to_string(kRate) +
                      "/1 ! videoconvert ! video/x-raw,format=BGR ! filesink location=" +
                      file.string()),
                  "");
        std::ifstream in(file, std::ios::binary);
        std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> frames;
        std::vector<std::uint8_t> frame(kFrameBytes);
        while (in.read(reinterpret_cast<char*>(frame.data()), kFrameBytes)) {
            frames.push_back(std::make_shared<const std::vector<std::uint8_t>>(frame));
        }
        EXPECT_EQ(frames.size(), static_cast<std::size_t>(pictures));
        return frames;
    }
    // One picture a camera interval later, handed over as a camera's streaming thread does, and
    // looked at before the next (the watch lets go of the picture when it is done with it).
    void Offer(const std::shared_ptr<const std::vector<std::uint8_t>>& frame) {
        m_now += kInterval.count();
        m_watch.Offer(1, frame->data(), frame);
        const auto until = std::chrono::steady_clock::now() + seconds(10);
        while (frame.use_count() > 1 && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
    }
    std::vector<IndexedEvent> MotionEvents() {
        EventQuery query;
        query.kind = kMotionEventKind;
        return m_index.Find(query);
    }

    std::atomic<std::int64_t> m_now{1'800'000'000'000};
    EventIndex m_index;
    ToldChanges m_told;
    MotionWatch m_watch;
};

// The station's own test camera: a ball on black. It starts an event within a second of the
// detector's first second of learning, with the snapshot of its strongest picture, and ends it
// once its pictures stop for the quiet gap. Still colour bars start nothing.
TEST_F(MotionWatchTest, ABallIsOneEventWithItsSnapshotAndStillBarsAreNone) {
    for (const auto& frame : Pattern("smpte", 30)) {
        Offer(frame);
    }
    const auto ball = Pattern("ball", 30);
    int offered = 0;
    for (const auto& frame : ball) {
        Offer(frame);
        ++offered;
        if (!m_told.Told().empty()) {
            break;
        }
    }
    ASSERT_EQ(m_told.Told(), std::vector<std::string>{"Start 1"});
    // A second of learning the new scene, then at most a second to the start.
    EXPECT_LE(offered * kInterval, seconds(2)) << offered << " pictures";
    for (int more = 0; more < 8; ++more) {
        Offer(ball[static_cast<std::size_t>(offered + more) % ball.size()]);
    }
    m_now += milliseconds(MotionEventTracker::kQuietGap).count() + 1000;
    ASSERT_TRUE(m_told.WaitFor("End 1"));

    const std::vector<IndexedEvent> events = MotionEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].camera, 1);
    ASSERT_TRUE(events[0].end.has_value());
    EXPECT_GT(*events[0].end, events[0].start);
    EXPECT_GT(events[0].peak, 0);
    EXPECT_FALSE(m_watch.Now(1).eventOpen);
    const std::string jpeg = m_index.Snapshot(events[0].id);
    ASSERT_TRUE(events[0].hasSnapshot);
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
}

// Switching a camera's detection off ends its open event at once; while it is off its pictures
// are not looked at.
TEST_F(MotionWatchTest, SwitchingACameraOffEndsItsEventAndItsPicturesGoUnseen) {
    const auto ball = Pattern("ball", 30);
    for (const auto& frame : ball) {
        Offer(frame);
    }
    ASSERT_TRUE(m_told.WaitFor("Start 1"));
    MotionSettings settings;
    settings[0].on = false;
    m_watch.Apply(settings);
    ASSERT_TRUE(m_told.WaitFor("End 1"));
    EXPECT_FALSE(m_watch.Now(1).on);
    m_watch.Offer(1, ball[0]->data(), ball[0]);
    EXPECT_EQ(ball[0].use_count(), 1) << "the picture was kept";
    ASSERT_EQ(MotionEvents().size(), 1u);
    EXPECT_TRUE(MotionEvents()[0].end.has_value());
}

}  // namespace
}  // namespace vyra
