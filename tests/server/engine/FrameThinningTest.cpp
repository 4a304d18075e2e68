#include "server/engine/FrameThinning.h"

#include <gtest/gtest.h>

#include <vector>

namespace vyra {
namespace {

// The counters of the frames kept out of the first frames.
std::vector<std::uint32_t> Kept(int frameRate, int wantedRate, std::uint32_t frames) {
    std::vector<std::uint32_t> kept;
    for (std::uint32_t counter = 0; counter < frames; ++counter) {
        if (IsFrameDue(counter, frameRate, wantedRate)) {
            kept.push_back(counter);
        }
    }
    return kept;
}

TEST(FrameThinning, KeepsEveryNthFrameEvenlyWithoutDrift) {
    struct Case {
        int frameRate, wantedRate;
        std::uint32_t step;  // 0: none kept
    };
    const Case cases[] = {
        {30, 30, 1}, {30, 10, 3}, {30, 7, 4},  // 30 / 7 keeps every 4th, never a 5th in between
        {25, 2, 12}, {5, 10, 1},               // asked for more than comes: every frame
        {1, 1, 1},   {30, 0, 0},  {30, -1, 0}, {0, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameRate << " -> " << c.wantedRate);
        const std::vector<std::uint32_t> kept = Kept(c.frameRate, c.wantedRate, 3000);
        if (c.step == 0) {
            EXPECT_TRUE(kept.empty());
            continue;
        }
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept.front(), 0u) << "the first frame is kept";
        for (std::size_t i = 1; i < kept.size(); ++i) {
            ASSERT_EQ(kept[i] - kept[i - 1], c.step) << "at frame " << kept[i];
        }
        EXPECT_EQ(kept.size(), (3000 + c.step - 1) / c.step);
    }
}

}  // namespace
}  // namespace vyra
