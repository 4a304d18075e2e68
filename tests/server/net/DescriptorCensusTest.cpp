#include "server/net/DescriptorCensus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vyra {
namespace {

using namespace std::chrono_literals;

// A limit of 1,000 keeps a reserve of 125: the reserve is free while fewer than 875 are open.
constexpr int kLimit = 1000;

struct CensusCase {
    std::string name;
    int firstCount;                   // what the first count finds
    int accepted;                     // connections accepted after it
    int newest;                       // the number the last of them got
    std::size_t closed;               // closed by the station after them
    std::chrono::milliseconds later;  // before the question
    int secondCount;                  // what a count finds then
    bool free;                        // the answer
    std::uint64_t counts;
};

class DescriptorCensusTest : public ::testing::TestWithParam<CensusCase> {};

TEST_P(DescriptorCensusTest, CountsOnlyWhenTheSumCannotBeTrusted) {
    const CensusCase& row = GetParam();
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    int open = row.firstCount;
    DescriptorCensus census([&] { return now; }, [&] { return open; }, [] { return kLimit; });
    census.ReserveFree();
    for (int i = 0; i < row.accepted; ++i) {
        census.NoteOpened(row.newest - row.accepted + 1 + i);
    }
    census.NoteClosed(row.closed);
    now += row.later;
    open = row.secondCount;
    EXPECT_EQ(census.ReserveFree(), row.free);
    EXPECT_EQ(census.Counts(), row.counts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptorCensusTest,
    ::testing::Values(
        CensusCase{"FewAcceptsAfterAFreshCountAreAdded", 100, 10, 110, 0, 0ms, 100, true, 1},
        CensusCase{"AcceptsThatReachTheReserveAreShortWithoutACount", 860, 15, 875, 0, 0ms, 100,
                   false, 1},
        CensusCase{"AShareOfTheCountAcceptedSinceIsCountedAfresh", 800, 100, 900, 0, 0ms, 300, true,
                   2},
        CensusCase{"AnOldCountIsTakenAgain", 100, 1, 101, 0, DescriptorCensus::kCountLifetime, 900,
                   false, 2},
        CensusCase{"TheNewestNumberShowsEveryLowerOneOpen", 100, 1, 899, 0, 0ms, 100, false, 1},
        CensusCase{"ConnectionsTheStationClosedAreFreeAtOnce", 860, 15, 875, 32, 0ms, 900, true, 1},
        CensusCase{"ACountThatFailsLeavesNoReserve", -1, 0, 0, 0, 0ms, -1, false, 2}),
    [](const auto& info) { return info.param.name; });

TEST(DescriptorCensus, AWaitingListenerCountsAfresh) {
    int open = 100;
    DescriptorCensus census([] { return std::chrono::steady_clock::time_point{}; },
                            [&] { return open; }, [] { return kLimit; });
    EXPECT_TRUE(census.ReserveFree());
    open = 900;
    EXPECT_FALSE(census.ReserveFreeNow());
    EXPECT_EQ(census.Counts(), 2u);
}

}  // namespace
}  // namespace vyra
