/*
 * Checks that StationEvents handles its two kinds of news differently: notices stay until they are
 * cleared, while events go into a list of bounded length. A counting listener and the captured log
 * show what a change sets off, and a clock passed in makes event times predictable.
 */
#include "server/events/StationEvents.h"

#include <gtest/gtest.h>

#include "tests/support/CapturedLog.h"

namespace vyra {
namespace {

TEST(StationEventsTest, NoticesStayUntilClearedInOrderOfSeriousnessAndEachChangeIsSaidOnce) {
    testing_support::CapturedLog log;
    int changes = 0;
    StationEvents events;
    events.SetListener([&] { ++changes; });

    events.Show(NoticeId::FactoryAccessCode, "CHANGE THE ACCESS CODE");
    events.Show(NoticeId::HistoryUnwritable, "HISTORY CANNOT BE WRITTEN");
    events.Show(NoticeId::HistoryUnwritable, "HISTORY CANNOT BE WRITTEN");  // no change
    // The graver notice comes first although it was shown second.
    EXPECT_EQ(events.Notices(),
              (std::vector<std::string>{"HISTORY CANNOT BE WRITTEN", "CHANGE THE ACCESS CODE"}));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(log.Count({"shown on the screen", "HISTORY CANNOT BE WRITTEN"}), 1u);

    events.Clear(NoticeId::HistoryUnwritable);
    events.Clear(NoticeId::HistoryUnwritable);
    EXPECT_FALSE(events.IsShown(NoticeId::HistoryUnwritable));
    EXPECT_EQ(events.Notices(), std::vector<std::string>{"CHANGE THE ACCESS CODE"});
    // Two notices shown and one cleared make three changes; the repeated Show and the repeated
    // Clear add none.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(log.Count({"no longer shown", "HISTORY CANNOT BE WRITTEN"}), 1u);
}

TEST(StationEventsTest, EventsAreLoggedTimedAndKeptUpToTheirBound) {
    testing_support::CapturedLog log;
    const auto moment = std::chrono::system_clock::time_point{std::chrono::hours(500'000)};
    StationEvents events([moment] { return moment; });
    // Three more than the bound, so bursts 0 to 2 drop out and burst 3 becomes the oldest kept.
    for (std::size_t i = 0; i < StationEvents::kKeptEvents + 3; ++i) {
        events.Raise({"WRONG CODE BURST", 0, "burst " + std::to_string(i)});
    }
    const auto kept = events.RecentEvents();
    ASSERT_EQ(kept.size(), StationEvents::kKeptEvents);
    EXPECT_EQ(kept.front().text, "burst 3");
    EXPECT_EQ(kept.back().when, moment);
    // Burst 0 has left the list, but its log line remains.
    EXPECT_EQ(log.Count({"event WRONG CODE BURST", "burst 0"}), 1u);
}

}  // namespace
}  // namespace vyra
