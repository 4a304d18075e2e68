/*
 * Drives the playback engine through a fake player and a fake clock, and checks what it asks of
 * the player, what the viewers are sent and what the tile shows. The tests call Play or Show, or
 * report the end of a file as the player would, and wait for the engine to settle before they
 * look. Pictures come only when a test hands them in, through the callbacks the engine gave the
 * player factory. A last test plays real recordings against the real clock and compares the
 * picture's time with the course.
 */
#include "server/engine/PlaybackEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "EngineFakes.h"
#include "RecordingChecks.h"
#include "TestSupport.h"
#include "protocol/BlankFrame.h"
#include "protocol/Cameras.h"

namespace vyra {
namespace {

using std::chrono::milliseconds;
using testing::ElementsAre;
using testing::IsEmpty;
using TimePoint = std::chrono::system_clock::time_point;

constexpr int kCamera = 2;
// Ten o'clock UTC on a whole day counted from the epoch; At adds minutes and seconds to it, so
// At(5, 0) is 10:05.
const TimePoint kTen = TimePoint(std::chrono::hours(24 * 20000 + 10));

TimePoint At(int minute, int second) {
    return kTen + std::chrono::minutes(minute) + std::chrono::seconds(second);
}

// A player that says what it was asked; files named "broken" do not open.
class FakePlayer : public PlaybackPlayer {
public:
    // The engine owns its player and the tests can't reach it, so the journal and the callbacks
    // live here, outside the player, and remain when the engine drops it.
    struct Control {
        testing_support::Journal journal;
        RecordingPlayer::PictureCallback picture;
        RecordingPlayer::EndCallback end;
    };

    explicit FakePlayer(Control& control) : m_control(control) {}

    // The rate is cut to a whole number for the journal, so 1.5 would read as x1; the tests keep
    // to whole rates.
    bool Open(const std::filesystem::path& file, milliseconds position, double rate,
              bool playing) override {
        m_control.journal.Add(
            "open " + file.string() + " @" + std::to_string(position.count()) +
            (playing ? " x" + std::to_string(static_cast<int>(rate)) : " paused"));
        m_open = file.string() != "broken";
        return m_open;
    }
    bool Seek(milliseconds position) override {
        m_control.journal.Add("seek @" + std::to_string(position.count()));
        return true;
    }
    bool SetRate(double rate) override {
        m_control.journal.Add("rate x" + std::to_string(static_cast<int>(rate)));
        return true;
    }
    // Pausing and closing leave no line in the journal, so a step that pauses an open file lists
    // only its seek.
    bool Pause() override { return true; }
    bool Resume() override {
        m_control.journal.Add("resume");
        return true;
    }
    void Close() override { m_open = false; }
    bool IsOpen() const override { return m_open; }
    double FrameRate() const override { return 25; }

private:
    Control& m_control;
    bool m_open = false;
};

class CountingTiles : public TileRepaintTarget {
public:
    void RepaintTile(int) override { ++repaints; }
    std::atomic<int> repaints{0};
};

class PlaybackEngineTest : public testing::Test {
protected:
    PlaybackEngineTest() {
        // Camera 2: two recordings back to back, the second unplayable, then one after a gap;
        // later two whose names meet, the first of which holds less than its name says.
        for (const auto& [file, start, end] :
             {std::tuple("a", At(0, 0), At(1, 0)), std::tuple("broken", At(1, 0), At(2, 0)),
              std::tuple("c", At(5, 0), At(6, 0)), std::tuple("d", At(10, 0), At(10, 30)),
              std::tuple("e", At(10, 30), At(11, 0))}) {
            // This leaves gaps from minute 2 to 5 and from 6 to 10; with "broken" unplayable, the
            // first one in effect starts at minute 1.
            index.Add(kCamera, {file, start, end});
        }
        // A copy, so changes to index after this point don't reach the engine.
        m_shared = std::make_shared<RecordingIndex>(index);
        m_engine.SetTileRect(QRect(0, 0, 160, 120));
        m_engine.SetFrameSender([this](const std::uint8_t* bgr, std::uint32_t, int) {
            // The blank picture is recognised by its address, not by its content.
            if (bgr == BlankFrame()) {
                ++m_blanks;
            }
        });
    }
    // Must come between an action and any look at its results, because the engine may still be
    // working on it when the call returns.
    void Settle() { ASSERT_TRUE(m_engine.WaitUntilSettled(std::chrono::seconds(10))); }
    // A picture of the open file at its position, as the player's streaming thread gives it.
    void Picture(milliseconds position) {
        // Static, so the bytes stay valid even after the call that hands them over.
        static const std::vector<std::uint8_t> frame(kFrameBytes, 0x30);
        m_control.picture(position, frame.data(), frame.size(), nullptr);
    }
    bool ShowsNothing() {
        std::lock_guard guard(m_engine.ImageLock());
        return m_engine.CurrentImage().isNull();
    }
    // Forward from the moment, from now on.
    PlaybackCourse Course(TimePoint from, double rate) {
        // The course is tied to the fake time at the moment of the call, so set the clock before
        // calling this.
        return PlaybackCourse{from, m_clock.Steady()(), rate};
    }

    RecordingIndex index;
    std::shared_ptr<const RecordingIndex> m_shared;
    FakePlayer::Control m_control;
    CountingTiles m_tiles;
    std::mutex m_cameraLock;
    testing_support::FakeClock m_clock;
    std::atomic<int> m_blanks{0};
    // Declared last, so that the lock, tiles, clock and control it uses exist before it and are
    // destroyed after it.
    PlaybackEngine m_engine{
        kCamera, m_cameraLock, m_tiles,
        [this](RecordingPlayer::PictureCallback picture, RecordingPlayer::EndCallback end) {
            m_control.picture = std::move(picture);
            m_control.end = std::move(end);
            return std::make_unique<FakePlayer>(m_control);
        },
        m_clock.Steady()};
};

TEST_F(PlaybackEngineTest, EachCameraFollowsTheCourseAndWaitsBlankForItsNextRecording) {
    struct Step {
        // The clock's absolute reading for this step, not the time since the previous one.
        std::int64_t ms;
        const char* what;
        std::function<void(PlaybackEngine&)> act;
        // What the player was asked since the previous step, in order.
        std::vector<std::string> seen;
        int blanks;    // blank pictures the viewers get meanwhile
        bool picture;  // a picture on the screen afterwards, else the blank one
    };
    const auto play = [this](TimePoint from, double rate) {
        return [=, this](PlaybackEngine& engine) { engine.Play(m_shared, Course(from, rate)); };
    };
    const auto show = [this](TimePoint moment) {
        return [=, this](PlaybackEngine& engine) { engine.Show(m_shared, moment); };
    };
    const auto fileEnds = [this](PlaybackEngine&) { m_control.end(false, ""); };
    const auto nothing = [](PlaybackEngine&) {};
    // The steps build on one another. Playing from 0:50 at clock 0 reaches 1:00 at 10000 ms, where
    // "broken" fails to open; "c" starts at 5:00, 250 s after 0:50, hence 250000. From 3:00 at
    // 320000 it is 120 s to "c", hence 440000. From 10:29 at 440000, "d" ends at 440600 and "e" is
    // due at 441000; a wait of 0.4 s keeps the last picture instead of the blank one. The jump
    // from 11000 to 249999 brings one blank picture, not one for each interval passed.
    const Step steps[] = {
        {0, "play", play(At(0, 30), 1), {"open a @30000 paused", "resume"}, 0, true},
        {0,
         "faster in the same file",
         play(At(0, 10), 2),
         {"rate x2", "seek @10000", "resume"},
         0,
         true},
        {0, "paused in the same file", show(At(0, 20)), {"seek @20000"}, 0, true},
        {0, "an end while paused", fileEnds, {}, 0, true},
        {0, "play on", play(At(0, 50), 1), {"rate x1", "seek @50000", "resume"}, 0, true},
        {10000,
         "the end: the next file does not play, the one after begins later",
         fileEnds,
         {"open broken @0 paused"},
         1,
         false},
        {11000, "in the gap, again for viewers that missed it", nothing, {}, 1, false},
        {249999, "just before the next recording", nothing, {}, 1, false},
        {250000, "the course reaches it", nothing, {"open c @0 paused", "resume"}, 0, true},
        {310000, "the last file of the stretch ends", fileEnds, {}, 1, false},
        {320000, "a moment in a gap, playing", play(At(3, 0), 1), {}, 1, false},
        {440000,
         "the course reaches its next recording",
         nothing,
         {"open c @0 paused", "resume"},
         0,
         true},
        {440000, "a moment in a gap, paused", show(At(3, 0)), {}, 1, false},
        {440000,
         "a file that holds less than its name says",
         play(At(10, 29), 1),
         {"open d @29000 paused", "resume"},
         0,
         true},
        {440600, "keeps its last picture until the next one begins", fileEnds, {}, 0, true},
        {441000, "", nothing, {"open e @0 paused", "resume"}, 0, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.ms << " ms: " << step.what);
        m_clock.Set(step.ms);
        // Taken before the step acts, so that only its own blank pictures count.
        const int blanks = m_blanks;
        step.act(m_engine);
        Settle();
        const std::vector<std::string> seen = m_control.journal.Take();
        EXPECT_EQ(seen, step.seen);
        EXPECT_EQ(m_blanks - blanks, step.blanks);
        if (!seen.empty() && seen.back() == "resume") {
            // The fake player gives no pictures by itself. Without this one the tile would still
            // be empty after a resume; a step that only seeks keeps showing the earlier picture.
            Picture(milliseconds(0));  // the first picture of what plays
        }
        EXPECT_EQ(!ShowsNothing(), step.picture);
    }
}

TEST_F(PlaybackEngineTest, PlayedPicturesAreDrawnAtTheDisplayRateAndAPausedOneAlways) {
    m_engine.SetDisplayFrameRate(5);  // of 25 a second played twice as fast: every 10th
    std::vector<int> rates;
    // Replaces the fixture's sender, so blank pictures are not counted in this test.
    m_engine.SetFrameSender([&](const std::uint8_t*, std::uint32_t, int framesPerSecond) {
        rates.push_back(framesPerSecond);
    });
    m_engine.Play(m_shared, Course(At(0, 0), 2));
    Settle();
    for (int i = 0; i < 20; ++i) {
        Picture(milliseconds(40 * i));
    }
    // Pictures 0 and 10 of the 20 are drawn, while all 20 go to the sender.
    EXPECT_EQ(m_tiles.repaints.load(), 2);
    EXPECT_THAT(rates, testing::Each(50)) << "viewers hear the rate the pictures come at";
    // The last picture lies at 19 * 40 = 760 ms. The last one drawn was at 400 ms, so the time
    // follows every picture that arrives, drawn or not.
    EXPECT_EQ(m_engine.LastPictureTime(), At(0, 0) + milliseconds(760));

    m_engine.Show(m_shared, At(0, 40));
    Settle();
    const int before = m_tiles.repaints.load();
    for (int i = 0; i < 3; ++i) {
        Picture(milliseconds(40000));
    }
    EXPECT_EQ(m_tiles.repaints.load(), before + 3);
    // The 20 played pictures and the 3 paused ones.
    EXPECT_EQ(rates.size(), 23u);
    EXPECT_EQ(rates.back(), 1) << "a paused picture is due for every viewer";
}

// Real recordings of a camera with a gap between them, played at twice real time.
class PlaybackEngineFiles : public testing_support::TemporaryFolderTest {};

TEST_F(PlaybackEngineFiles, ACameraShowsThePictureOfThePlaybackTimeOrTheBlankOneAcrossAGap) {
    RecordingIndex index;
    for (const auto& [name, start] : {std::pair("before.avi", 0), std::pair("after.avi", 4)}) {
        const auto file = m_folder / name;
        // 20 frames at 10 a second make 2 s, so the footage covers seconds 0 to 2 and 4 to 6, with
        // the gap between.
        ASSERT_EQ(testing_support::WriteTestRecording(file, "smpte", 20, 10), "");
        index.Add(
            5, {file, kTen + std::chrono::seconds(start), kTen + std::chrono::seconds(start + 2)});
    }
    CountingTiles tiles;
    std::mutex cameraLock;
    std::atomic<int> blanks{0};
    // With no factory or clock given, the engine uses its own defaults, so this test runs in real
    // time.
    PlaybackEngine engine(5, cameraLock, tiles);
    engine.SetFrameSender([&](const std::uint8_t* bgr, std::uint32_t, int) {
        blanks += bgr == BlankFrame() ? 1 : 0;
    });
    // At twice the speed the 6 s of playback take about 3 s.
    const PlaybackCourse course{kTen, std::chrono::steady_clock::now(), 2};
    engine.Play(std::make_shared<const RecordingIndex>(index), course);
    // What the camera shows against the playback time, every few milliseconds.
    const auto second = [](double seconds) {
        return kTen + std::chrono::duration_cast<TimePoint::duration>(
                          std::chrono::duration<double>(seconds));
    };
    int footageSamples = 0;
    int gapSamples = 0;
    for (TimePoint moment = kTen; moment < second(6);
         moment = course.At(std::chrono::steady_clock::now())) {
        // The windows stay clear of the points where footage starts or stops, as the engine needs
        // a moment to open a file or go blank. Samples outside them are not judged.
        const bool inFootage = (moment > second(0.5) && moment < second(1.8)) ||
                               (moment > second(4.5) && moment < second(5.8));
        const bool inGap = moment > second(2.5) && moment < second(3.5);
        const auto shown = engine.LastPictureTime();
        if (inFootage) {
            ++footageSamples;
            ASSERT_TRUE(shown.has_value());
            // A frame is 100 ms of footage; the rest is for a busy machine.
            EXPECT_GE(*shown, moment - std::chrono::seconds(1));
            // The moment is taken before the picture's time is read, so the picture may be
            // slightly ahead; 150 ms of playback are 75 ms of real time.
            EXPECT_LE(*shown, moment + std::chrono::milliseconds(150)) << "ahead of the time";
        } else if (inGap) {
            ++gapSamples;
            std::lock_guard guard(engine.ImageLock());
            EXPECT_TRUE(engine.CurrentImage().isNull()) << "the blank picture in the gap";
            EXPECT_FALSE(shown.has_value());
        }
        // 20 ms of sleep are 40 ms of playback, so the 2.6 s of footage windows give at most about
        // 65 samples and the 1 s gap window about 25.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Without these counts a machine too slow to sample the windows would pass the test with
    // nothing checked.
    EXPECT_GT(footageSamples, 20);
    EXPECT_GT(gapSamples, 5);
    EXPECT_GE(blanks.load(), 1) << "the viewers get the blank picture too";
}

}  // namespace
}  // namespace vyra
