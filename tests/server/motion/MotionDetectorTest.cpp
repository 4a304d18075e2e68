/*
 * Feeds drawn pictures through MotionDetector and MotionEventTracker and checks how many events
 * come out, when they start and that they end. Each scene case supplies a function that changes a
 * fresh copy of a still scene according to the picture's index; noise is then added, the detector
 * turns the picture into a verdict, and the tracker turns the run of verdicts into started and
 * ended events. Time is computed from the index, so minutes of pictures pass without waiting. A
 * separate test feeds the tracker hand-made verdicts to pin down its counting and its quiet gap.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/motion/MotionDetector.h"

namespace vyra {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 5;
// 200 ms from one picture to the next.
constexpr auto kInterval = std::chrono::milliseconds(1000 / kRate);

// A 320 x 240 picture being drawn.
class Picture {
public:
    Picture() : m_bytes(kFrameBytes) {}
    const std::uint8_t* Data() const { return m_bytes.data(); }

    // A still scene with texture, so that brightness changes are not the same everywhere.
    static Picture Scene() {
        // Drawn once and then copied for every caller, so a test may change its copy freely.
        static const Picture scene = [] {
            Picture picture;
            for (int y = 0; y < kFrameHeight; ++y) {
                for (int x = 0; x < kFrameWidth; ++x) {
                    // The waves keep grey between 50 and 190, and red, the brightest channel, at
                    // 209 or below. This leaves room for a modest brightening before bytes are cut
                    // off at 255.
                    const double grey = 120 + 45 * std::sin(x / 13.0) * std::cos(y / 17.0) +
                                        25 * std::sin((x + 2 * y) / 29.0);
                    picture.Set(x, y, grey * 0.9, grey, grey * 1.1);
                }
            }
            return picture;
        }();
        return scene;
    }
    void Brighten(double factor) {
        for (std::uint8_t& byte : m_bytes) {
            byte = Clamped(byte * factor);
        }
    }
    // What an infrared switch does to a scene: dark and bright change places, colour goes.
    void NightView() {
        for (std::size_t pixel = 0; pixel < m_bytes.size(); pixel += 3) {
            // Only the green byte is used: 50 becomes 205 and 190 becomes 65. It is read before
            // the line below overwrites it.
            const auto grey = static_cast<std::uint8_t>(255 - m_bytes[pixel + 1]);
            m_bytes[pixel] = m_bytes[pixel + 1] = m_bytes[pixel + 2] = grey;
        }
    }
    void Square(int left, int top, int size, double grey) {
        // The loops are cut to the picture because Set does not check its coordinates. A square of
        // 20 at left -12 draws columns 0 to 7, and one at left -20 draws nothing.
        for (int y = std::max(top, 0); y < std::min(top + size, kFrameHeight); ++y) {
            for (int x = std::max(left, 0); x < std::min(left + size, kFrameWidth); ++x) {
                Set(x, y, grey, grey, grey);
            }
        }
    }
    // Every byte off by up to `amplitude` grey levels either way.
    void Noise(std::mt19937& random, int amplitude) {
        for (std::uint8_t& byte : m_bytes) {
            // An amplitude of 5 gives a remainder of 0 to 10 and so an offset of -5 to 5. The cast
            // has to come before the subtraction, which would otherwise wrap around in unsigned
            // arithmetic.
            const int offset = static_cast<int>(random() % (2U * amplitude + 1)) - amplitude;
            byte = Clamped(byte + offset);
        }
    }

private:
    static std::uint8_t Clamped(double value) {
        // Rounds first, then limits: 200 brightened by 1.3 is 260 and is stored as 255. The bounds
        // are long because lround returns long and std::clamp wants one type.
        return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    }
    // The bytes of a pixel lie in the order blue, green, red. x and y must be inside the picture.
    void Set(int x, int y, double blue, double green, double red) {
        std::uint8_t* pixel = &m_bytes[static_cast<std::size_t>(y) * kFrameRowBytes + 3U * x];
        pixel[0] = Clamped(blue);
        pixel[1] = Clamped(green);
        pixel[2] = Clamped(red);
    }
    std::vector<std::uint8_t> m_bytes;
};

// The rows of the grid the objects cross: row 5 (y 100 to 119) and row 9 (y 180 to 199).
constexpr int kUpperRow = 100;
constexpr int kLowerRow = 180;
constexpr int kObjectSize = 20;

MotionCells GridRow(int top) {
    MotionCells cells;
    for (int column = 0; column < kMotionGridColumns; ++column) {
        // With cells of 20 pixels, 16 to a row, a top of 100 gives row 5 and thus cells 80 to 95.
        cells.set(static_cast<std::size_t>((top / kMotionCellSize) * kMotionGridColumns + column));
    }
    return cells;
}

// A 20 x 20 object that enters from the left at picture `from`, 8 pixels a picture, and stops
// at `stopAt`.
void Crossing(Picture& picture, int index, int from, int top, int stopAt = kFrameWidth) {
    if (index >= from) {
        // In picture `from` the object is still wholly outside at -20; one picture later it stands
        // at -12 and shows 8 columns, which is why the cases expect motion from the picture after.
        // Without a stop it ends at 320, past the right edge, and is no longer drawn.
        picture.Square(std::min(-kObjectSize + 8 * (index - from), stopAt), top, kObjectSize, 235);
    }
}

struct SceneCase {
    // Also becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    std::string name;
    std::function<void(Picture&, int index, std::mt19937&)> draw;  // after the still scene
    int events;
    int firstMoving = 0;  // the first picture with motion, where there is an event
    MotionCells mask;
    // Has to leave time after the last motion for the event to end, since the test requires that.
    int seconds = 30;
};

class MotionSceneTest : public ::testing::TestWithParam<SceneCase> {};

// The still scene carries noise of a few grey levels in every case.
constexpr int kNoise = 5;
constexpr int kChange = 10;  // at 2 s, after the first second's learning

TEST_P(MotionSceneTest, GivesTheEventsAPersonWouldSee) {
    const SceneCase& scene = GetParam();
    MotionDetector detector;
    detector.SetMask(scene.mask);
    MotionEventTracker tracker;
    // A fixed seed shared by the drawing and the noise, so each run of a case sees the same
    // pictures.
    std::mt19937 random(7);
    int started = 0;
    for (int index = 0; index < scene.seconds * kRate; ++index) {
        // Every picture starts from the untouched scene. A draw function must therefore apply its
        // change again in each picture for which it holds, not just once.
        Picture picture = Picture::Scene();
        scene.draw(picture, index, random);
        // Noise comes last, so that it also lies over objects and brightness changes.
        picture.Noise(random, kNoise);
        const MotionVerdict verdict =
            detector.Feed(picture.Data(), MotionDetector::Clock::time_point(index * kInterval));
        EXPECT_FALSE((verdict.cells & scene.mask).any()) << "motion seen in the mask at " << index;
        const auto change = tracker.Feed(verdict, MotionEventTracker::Time(index * kInterval));
        if (change == MotionEventTracker::Change::Started) {
            ++started;
            EXPECT_GE(index, scene.firstMoving);
            // Sets a limit of five pictures between the first motion and the start of the event.
            EXPECT_LE((index - scene.firstMoving) * kInterval, 1s) << "started at " << index;
        }
    }
    EXPECT_EQ(started, scene.events);
    EXPECT_FALSE(tracker.Active()) << "the event did not end";
}

const auto kNothing = [](Picture&, int, std::mt19937&) {};

INSTANTIATE_TEST_SUITE_P(
    Scenes, MotionSceneTest,
    ::testing::Values(SceneCase{"StillSceneWithNoise", kNothing, 0, 0, {}, 30},
                      SceneCase{"SpecksOfAFewPixels",
                                [](Picture& picture, int, std::mt19937& random) {
                                    // Forty squares of 2 x 2 at new places in each picture: much
                                    // change in total, but only 4 pixels to a speck, against 400
                                    // in a grid cell.
                                    for (int speck = 0; speck < 40; ++speck) {
                                        picture.Square(static_cast<int>(random() % kFrameWidth),
                                                       static_cast<int>(random() % kFrameHeight), 2,
                                                       255);
                                    }
                                },
                                0,
                                0,
                                {},
                                30},
                      SceneCase{"ObjectCrossing",
                                [](Picture& picture, int index, std::mt19937&) {
                                    Crossing(picture, index, kChange, kUpperRow);
                                },
                                1,
                                kChange + 1,
                                {},
                                30},
                      SceneCase{"WholePictureFivePercentBrighter",
                  [](Picture& picture, int index, std::mt19937&) {
                      picture.Brighten(index >= kChange ? 1.05 : 1);
                  },
                  0, 0, {}, 30},
        SceneCase{"WholePictureThirtyPercentBrighter",
                                [](Picture& picture, int index, std::mt19937&) {
                                    // Strong enough to cut off the brightest bytes at 255, so the
                                    // picture does not change by one common factor.
                                    picture.Brighten(index >= kChange ? 1.3 : 1);
                                },
                                0,
                                0,
                                {},
                                30},
                      SceneCase{"LightComingOnOverASecond",
                                [](Picture& picture, int index, std::mt19937&) {
                                    // Picture 11 has factor 1.1 and picture 15 has 1.5, which then
                                    // stays.
                                    picture.Brighten(1 + 0.1 * std::clamp(index - kChange, 0, 5));
                                },
                                0,
                                0,
                                {},
                                30},
                      SceneCase{"NightSwitch",
                  [](Picture& picture, int index, std::mt19937&) {
                      if (index >= kChange) {
                          picture.NightView();
                      }
                  },
                  0, 0, {}, 30},
        SceneCase{"ObjectCrossingMaskedCells",
                                [](Picture& picture, int index, std::mt19937&) {
                                    Crossing(picture, index, kChange, kUpperRow);
                                },
                                0, 0, GridRow(kUpperRow), 30},
                      SceneCase{"TwoObjectsOneMasked",
                                [](Picture& picture, int index, std::mt19937&) {
                                    Crossing(picture, index, kChange, kUpperRow);
                                    // Starts 20 pictures later in the unmasked row and shows first
                                    // in picture 31. The one event must be this object's; a start
                                    // before that would mean the masked one was noticed.
                                    Crossing(picture, index, kChange + 20, kLowerRow);
                                },
                                1, kChange + 21, GridRow(kUpperRow), 30},
                      SceneCase{"ObjectThatStopsBecomesScene",
                                [](Picture& picture, int index, std::mt19937&) {
                                    // Reaches 150 after 22 steps, in picture 32, and stays in
                                    // view. The event can end only once the detector has taken the
                                    // object into its scene, hence the longer run of 240 seconds.
                                    Crossing(picture, index, kChange, kUpperRow, 150);
                                },
                                1,
                                kChange + 1,
                                {},
                                240}),
    [](const ::testing::TestParamInfo<SceneCase>& info) { return info.param.name; });

TEST(MotionEventTrackerTest, StartsAfterConsecutiveMotionAndEndsAfterTheQuietGap) {
    // Three moving pictures in a row start an event, and ten seconds without motion end it.
    MotionEventTracker tracker(10s, 3);
    MotionVerdict moving;
    moving.motion = true;
    moving.strength = 0.2;
    const MotionVerdict quiet;
    using Change = MotionEventTracker::Change;
    const MotionEventTracker::Time start{};
    // No three in a row here. The last picture, at 1200 ms, is the first of the run that goes on
    // below.
    const std::vector<bool> interrupted = {true, true, false, true, true, false, true};
    for (std::size_t index = 0; index < interrupted.size(); ++index) {
        EXPECT_EQ(tracker.Feed(interrupted[index] ? moving : quiet, start + index * 200ms),
                  Change::None);
    }
    EXPECT_EQ(tracker.Feed(moving, start + 2s), Change::None);
    // The third in a row, counted in pictures: the longer pauses between these do not break the
    // run.
    EXPECT_EQ(tracker.Feed(moving, start + 3s), Change::Started);
    EXPECT_EQ(tracker.Started(), start + 1200ms);  // the run's first picture
    EXPECT_TRUE(tracker.PeakIsNew());
    moving.strength = 0.1;
    EXPECT_EQ(tracker.Feed(moving, start + 4s), Change::None);
    EXPECT_FALSE(tracker.PeakIsNew());
    EXPECT_DOUBLE_EQ(tracker.PeakStrength(), 0.2);
    // Motion was last seen at 4 s, so this is 9 s of quiet and too early; the next picture makes
    // it exactly 10 s, which is enough.
    EXPECT_EQ(tracker.Feed(quiet, start + 13s), Change::None);
    EXPECT_EQ(tracker.Feed(quiet, start + 14s), Change::Ended);
    EXPECT_EQ(tracker.Feed(moving, start + 15s), Change::None);
    // One moving picture after the end has started nothing, so there is no event to finish.
    EXPECT_EQ(tracker.Finish(start + 16s), Change::None);
}

}  // namespace
}  // namespace vyra
