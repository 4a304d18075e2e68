/*
 * Drives a RequestWorker from the test's thread and checks what the worker's own thread carried
 * out: which waiting requests survive, how Hold and Release put them off, in what order events
 * arrive and when timed work runs. A Gate stops a request halfway, so that what is asked or told
 * meanwhile is known to reach a busy worker. The vectors the callbacks fill have no lock, so they
 * are read only after WaitUntilSettled has succeeded.
 */
#include "server/engine/RequestWorker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "EngineFakes.h"

namespace vyra {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::FakeClock;
using testing_support::Gate;

// A limit, not a delay: a wait that runs out fails the test through ASSERT_TRUE.
constexpr auto kSettle = std::chrono::seconds(10);

// What the worker's thread did, read by the test once the worker has settled.
struct Done {
    std::vector<int> requests;
    std::vector<std::uint32_t> events;
};

TEST(RequestWorker, RequestsAskedWhileItIsBusyComeDownToTheNewest) {
    Done done;
    RequestWorker worker({});
    Gate gate;
    worker.Ask([&] {
        done.requests.push_back(1);
        gate.Pass();
    });
    // Without this wait request 1 might not have begun yet, and the newer ones could take its
    // place.
    gate.WaitUntilEntered();
    for (int request = 2; request <= 4; ++request) {
        // The number is captured by value, since the loop has moved on by the time the worker runs
        // this. Request 3 replaces 2 and 4 replaces 3, which leaves 1 and 4.
        worker.Ask([&done, request] { done.requests.push_back(request); });
    }
    gate.Open();
    ASSERT_TRUE(worker.WaitUntilSettled(kSettle));
    EXPECT_THAT(done.requests, ElementsAre(1, 4));
}

TEST(RequestWorker, HeldRequestsWaitAndOnlyTheLastIsCarriedOnRelease) {
    Done done;
    RequestWorker worker({});
    worker.Hold();
    worker.Ask([&] { done.requests.push_back(1); });
    worker.Ask([&] { done.requests.push_back(2); });
    ASSERT_TRUE(worker.WaitUntilSettled(kSettle)) << "held requests are not waited for";
    EXPECT_THAT(done.requests, IsEmpty());
    worker.Release();
    ASSERT_TRUE(worker.WaitUntilSettled(kSettle));
    worker.Release();  // nothing held: nothing happens
    ASSERT_TRUE(worker.WaitUntilSettled(kSettle));
    EXPECT_THAT(done.requests, ElementsAre(2));
}

TEST(RequestWorker, EventsComeLowestFirstOnceEachAndARequestDropsThoseBeforeIt) {
    Done done;
    RequestWorker worker({[&](std::uint32_t event) { done.events.push_back(event); }, {}, {}});
    Gate first;
    worker.Ask([&] { first.Pass(); });
    first.WaitUntilEntered();
    // Told while a request is carried out: they are about its outcome and are kept.
    worker.Tell(4);
    worker.Tell(1);
    worker.Tell(4);
    first.Open();
    ASSERT_TRUE(worker.WaitUntilSettled(kSettle));
    EXPECT_THAT(done.events, ElementsAre(1u, 4u));

    Gate second;
    worker.Ask([&] { second.Pass(); });
    second.WaitUntilEntered();
    worker.Tell(2);
    // Asked while the second request is still at its gate, so event 2 is still waiting and is
    // dropped.
    worker.Ask([&] { done.requests.push_back(3); });
    second.Open();
    ASSERT_TRUE(worker.WaitUntilSettled(kSettle));
    EXPECT_THAT(done.requests, ElementsAre(3));
    EXPECT_THAT(done.events, ElementsAre(1u, 4u)) << "event 2 came before the newer request";
}

TEST(RequestWorker, WhatIsDueIsDoneWhenTheClockReachesIt) {
    FakeClock clock;
    std::vector<std::int64_t> dues;
    SteadyTime next = SteadyTime(std::chrono::milliseconds(1000));
    RequestWorker worker({{},
                          [&] { return next; },
                          [&] {
                              dues.push_back(testing_support::MsOf(clock.Steady()()));
                              // Done at 1000, the next is due at 3000, so 2999 does nothing. The
                              // clock then leaps to 5000 and the late work is done once, at 5000.
                              // With two entries the due time becomes max, which is never reached.
                              next = dues.size() < 2 ? next + std::chrono::milliseconds(2000)
                                                     : SteadyTime::max();
                          }},
                         clock.Steady());
    struct Step {
        std::int64_t ms;
        std::vector<std::int64_t> dues;
    };
    const Step steps[] = {{999, {}},
                          {1000, {1000}},
                          {2999, {1000}},
                          {5000, {1000, 5000}},
                          {100000, {1000, 5000}}};  // nothing due any more
    for (const Step& step : steps) {
        clock.Set(step.ms);
        ASSERT_TRUE(worker.WaitUntilSettled(kSettle)) << step.ms;
        EXPECT_EQ(dues, step.dues) << "at " << step.ms;
    }
}

}  // namespace
}  // namespace vyra
