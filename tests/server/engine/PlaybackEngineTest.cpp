#include "server/engine/PlaybackEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "EngineFakes.h"
#include "protocol/Cameras.h"

namespace vyra {
namespace {

using std::chrono::milliseconds;
using testing::ElementsAre;
using testing::IsEmpty;
using TimePoint = std::chrono::system_clock::time_point;

constexpr int kCamera = 2;
const TimePoint kTen = TimePoint(std::chrono::hours(24 * 20000 + 10));

TimePoint At(int minute, int second) {
    return kTen + std::chrono::minutes(minute) + std::chrono::seconds(second);
}

// A player that says what it was asked; files named "broken" do not open.
class FakePlayer : public PlaybackPlayer {
public:
    struct Control {
        testing_support::Journal journal;
        RecordingPlayer::PictureCallback picture;
        RecordingPlayer::EndCallback end;
    };

    explicit FakePlayer(Control& control) : m_control(control) {}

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
        // Camera 2: two recordings back to back, the second unplayable, then one after a gap.
        for (const auto& [file, start, end] :
             {std::tuple("a", At(0, 0), At(1, 0)), std::tuple("broken", At(1, 0), At(2, 0)),
              std::tuple("c", At(5, 0), At(6, 0))}) {
            index.Add(kCamera, {file, start, end});
        }
        m_shared = std::make_shared<RecordingIndex>(index);
        m_engine.SetTileRect(QRect(0, 0, 160, 120));
    }
    void Settle() { ASSERT_TRUE(m_engine.WaitUntilSettled(std::chrono::seconds(10))); }
    // A picture of the open file at its position, as the player's streaming thread gives it.
    void Picture(milliseconds position) {
        static const std::vector<std::uint8_t> frame(kFrameBytes, 0x30);
        m_control.picture(position, frame.data(), frame.size(), nullptr);
    }

    RecordingIndex index;
    std::shared_ptr<const RecordingIndex> m_shared;
    FakePlayer::Control m_control;
    CountingTiles m_tiles;
    std::mutex m_cameraLock;
    PlaybackEngine m_engine{
        kCamera, m_cameraLock, m_tiles,
        [this](RecordingPlayer::PictureCallback picture, RecordingPlayer::EndCallback end) {
            m_control.picture = std::move(picture);
            m_control.end = std::move(end);
            return std::make_unique<FakePlayer>(m_control);
        }};
};

TEST_F(PlaybackEngineTest, RequestsInTheOpenFileSeekAndTheEndOfAFileOpensThePlayableNextOne) {
    struct Step {
        const char* what;
        std::function<void(PlaybackEngine&)> act;
        std::vector<std::string> seen;
    };
    const auto play = [this](TimePoint from, double rate) {
        return [=, this](PlaybackEngine& engine) { engine.Play(m_shared, from, rate); };
    };
    const auto show = [this](TimePoint moment) {
        return [=, this](PlaybackEngine& engine) { engine.Show(m_shared, moment); };
    };
    const auto fileEnds = [this](PlaybackEngine&) { m_control.end(false, ""); };
    const Step steps[] = {
        {"play", play(At(0, 30), 1), {"open a @30000 x1"}},
        {"faster in the same file", play(At(0, 10), 2), {"rate x2", "seek @10000", "resume"}},
        {"paused in the same file", show(At(0, 20)), {"seek @20000"}},
        {"an end while paused", fileEnds, {}},
        {"play on", play(At(0, 50), 1), {"rate x1", "seek @50000", "resume"}},
        {"the end", fileEnds, {"open broken @0 x1", "open c @0 x1"}},
        {"the last file ends", fileEnds, {}},
        {"a moment in a gap, playing: the next file's start",
         play(At(3, 0), 1),
         {"seek @0", "resume"}},
        {"a moment in a gap, paused", show(At(3, 0)), {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(m_engine);
        Settle();
        EXPECT_EQ(m_control.journal.Take(), step.seen);
    }
    std::lock_guard guard(m_engine.ImageLock());
    EXPECT_TRUE(m_engine.CurrentImage().isNull()) << "nothing is shown in a gap";
}

TEST_F(PlaybackEngineTest, PlayedPicturesAreDrawnAtTheDisplayRateAndAPausedOneAlways) {
    m_engine.SetDisplayFrameRate(5);  // of 25 a second played twice as fast: every 10th
    std::vector<int> rates;
    m_engine.SetFrameSender([&](const std::uint8_t*, std::uint32_t, int framesPerSecond) {
        rates.push_back(framesPerSecond);
    });
    m_engine.Play(m_shared, At(0, 0), 2);
    Settle();
    for (int i = 0; i < 20; ++i) {
        Picture(milliseconds(40 * i));
    }
    EXPECT_EQ(m_tiles.repaints.load(), 2);
    EXPECT_THAT(rates, testing::Each(50)) << "viewers hear the rate the pictures come at";
    EXPECT_EQ(m_engine.LastPictureTime(), At(0, 0) + milliseconds(760));

    m_engine.Show(m_shared, At(0, 40));
    Settle();
    const int before = m_tiles.repaints.load();
    for (int i = 0; i < 3; ++i) {
        Picture(milliseconds(40000));
    }
    EXPECT_EQ(m_tiles.repaints.load(), before + 3);
    EXPECT_EQ(rates.size(), 23u);
}

}  // namespace
}  // namespace vyra
