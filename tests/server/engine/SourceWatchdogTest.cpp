/*
 * Plays scripted moments of a camera to a SourceWatchdog on a fake clock and checks, after each,
 * the reaction and the time of the next check. WatchdogDriver turns an Act into calls: a Retry
 * verdict is answered with Started, an outage with Stopped and then Failed. The scripts pin down
 * the default SourceWatch: 10 s for a first picture, 3 s of silence after a picture, and a
 * back-off that doubles from 1 s up to 30 s.
 */
#include "server/engine/SourceWatchdog.h"

#include <gtest/gtest.h>

#include <string>

#include "EngineFakes.h"

namespace vyra {
namespace {

using testing_support::FakeClock;
using testing_support::MsOf;

// Stands in nextCheckMs where no check is planned, as during a hold.
constexpr std::int64_t kNever = -1;

enum class Act { NewRequest, Picture, Tick, Fail, Hold, Release };

// One moment of a camera's life: what happens, what the camera does about it ("lost ..." is a
// loss the station is told of, "outage ..." one it is not, being still in the last one) and
// when the watchdog next wants to be asked.
struct Step {
    std::int64_t ms;
    Act act;
    std::string reaction;
    std::int64_t nextCheckMs;
};

// Plays the engine's side: a retry starts the sources again, an outage stops them.
class WatchdogDriver {
public:
    // Only Tick gets as far as Check below; the other acts return from the first switch.
    std::string Do(Act act) {
        switch (act) {
            case Act::NewRequest:
                m_dog.Reset();
                m_dog.Started();
                return "";
            case Act::Picture:
                // PicturesBack is asked only when Picture returned true, and "restored" needs
                // both.
                return m_dog.Picture() && m_dog.PicturesBack() ? "restored" : "";
            case Act::Fail:
                return Outage("failed");
            case Act::Hold:
                m_dog.Hold();
                return "";
            case Act::Release:
                m_dog.Release();
                return "";
            case Act::Tick:
                break;
        }
        switch (m_dog.Check()) {
            case SourceWatchdog::Verdict::Retry:
                m_dog.Started();
                return "retry";
            case SourceWatchdog::Verdict::NoFirstPicture:
                return Outage("no first picture");
            case SourceWatchdog::Verdict::Silence:
                return Outage("silence");
            case SourceWatchdog::Verdict::None:
                break;
        }
        return "";
    }
    void Play(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << "at " << step.ms << " ms");
            m_clock.Set(step.ms);
            EXPECT_EQ(Do(step.act), step.reaction);
            EXPECT_EQ(MsOf(m_dog.NextCheck()), step.nextCheckMs);
        }
    }
    SourceWatchdog& Dog() { return m_dog; }
    FakeClock& Clock() { return m_clock; }

private:
    // Failed returns true for the first loss after a new request or after pictures came back, and
    // false for the failures that follow it.
    std::string Outage(const std::string& why) {
        m_dog.Stopped();
        return (m_dog.Failed() ? "lost " : "outage ") + why;
    }

    // Must stay before m_dog: members are initialised in the order declared, and m_dog's
    // initialiser uses the clock.
    FakeClock m_clock;
    SourceWatchdog m_dog{SourceWatch{}, m_clock.Steady()};
};

TEST(SourceWatchdog, AStartWaitsTenSecondsSilenceThreeAndALossIsToldOnceUntilPicturesReturn) {
    // The back-off counts failures in a row, and a retry alone does not reset it: the failures at
    // 16000, 27000 and 30000 wait 1, 2 and 4 s.
    WatchdogDriver().Play({
        {0, Act::NewRequest, "", 10000},
        {9999, Act::Tick, "", 10000},
        {10000, Act::Tick, "lost no first picture", 11000},
        {10999, Act::Tick, "", 11000},
        {11000, Act::Tick, "retry", 21000},
        {11500, Act::Picture, "restored", 14500},
        {13000, Act::Picture, "", 16000},
        {15999, Act::Tick, "", 16000},
        {16000, Act::Tick, "lost silence", 17000},  // pictures brought the back-off down
        {17000, Act::Tick, "retry", 27000},
        {27000, Act::Tick, "outage no first picture", 29000},
        {29000, Act::Tick, "retry", 39000},
        {30000, Act::Fail, "outage failed", 34000},
        {34000, Act::Tick, "retry", 44000},
        // A new request forgets the failures: its loss is told, its back-off starts again.
        {35000, Act::NewRequest, "", 45000},
        {45000, Act::Tick, "lost no first picture", 46000},
    });
}

TEST(SourceWatchdog, TheBackOffDoublesUpToItsLongestAndStaysThere) {
    WatchdogDriver driver;
    driver.Dog().Reset();
    driver.Dog().Started();
    std::int64_t now = 0;
    // Doubling 16000 would give 32000, so the limit of 30000 takes over.
    for (const std::int64_t gap : {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}) {
        SCOPED_TRACE(testing::Message() << "at " << now << " ms");
        EXPECT_NE(driver.Do(Act::Fail), "");
        EXPECT_EQ(MsOf(driver.Dog().NextCheck()), now + gap);
        now += gap;
        // One millisecond early must do nothing, and the due millisecond must retry. The next
        // failure comes at that same moment, so each gap is measured from the failure before it.
        driver.Clock().Set(now - 1);
        EXPECT_EQ(driver.Do(Act::Tick), "") << "tried too early";
        driver.Clock().Set(now);
        EXPECT_EQ(driver.Do(Act::Tick), "retry");
    }
}

TEST(SourceWatchdog, HeldSourcesRestAndAreAwaitedAfreshOnRelease) {
    // The hold cancels the silence check due at 3500. Release at 60000 allows the full 10 s of a
    // start, not the 3 s of silence, although a picture had come before the hold.
    WatchdogDriver().Play({
        {0, Act::NewRequest, "", 10000},
        {500, Act::Picture, "", 3500},
        {1000, Act::Hold, "", kNever},
        {4000, Act::Tick, "", kNever},
        {60000, Act::Tick, "", kNever},
        {60000, Act::Release, "", 70000},
        {69999, Act::Tick, "", 70000},
        {70000, Act::Tick, "lost no first picture", 71000},
    });
}

}  // namespace
}  // namespace vyra
