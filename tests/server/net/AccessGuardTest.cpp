/*
 * Presents codes from made-up addresses to an access guard and checks its yes or no together with
 * what it leaves in the connection history and the event list. The guard reads its time from the
 * fixture's m_steady, so lock-outs, budget refills and a whole day of guessing pass without
 * waiting. Outcomes are read back out of the history's text, which makes the endings of those
 * lines part of what is tested. State builds up within a test: earlier codes decide how the next
 * one is answered, so the order of the calls matters.
 */
#include "server/net/AccessGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "StationFolderTest.h"

namespace vyra {
namespace {

TEST(SameCode, OnlyTheWholeStoredCodeMatches) {
    // A prefix (317) and an extension (31720) of the stored code both have to fail, so a
    // comparison that stops at the shorter length would be caught here.
    const std::tuple<std::string_view, std::string_view, bool> cases[] = {
        {"3172", "3172", true},  {"317", "3172", false}, {"31720", "3172", false},
        {"3173", "3172", false}, {"", "3172", false},    {"", "", false},
        {"4", "", false},
    };
    for (const auto& [presented, stored, same] : cases) {
        EXPECT_EQ(SameCode(presented, stored), same) << presented << " / " << stored;
    }
}

TEST(AddressBlock, AnIpv6AddressCountsByItsSlash64AndAMappedOneAsIpv4) {
    // The first four groups name the block: 2001:db8:1:2:aaaa:bbbb:cccc:dddd and 2001:db8:1:2::9
    // both become 2001:db8:1:2::/64, while 2001:db8:1:3::1 gets another. Upper case is folded and
    // a zone such as %eth0 dropped, so one block has one spelling. Text that is no address comes
    // back unchanged.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"192.0.2.9", "192.0.2.9"},
        {"::ffff:192.0.2.9", "192.0.2.9"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:DB8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"2001:db8:1:2::9", "2001:db8:1:2::/64"},
        {"fe80::1%eth0", "fe80::/64"},
        {"::1", "::/64"},
        {"203.0.113.7", "203.0.113.7"},
        {"a peer", "a peer"},
        {"not an address", "not an address"},
    };
    for (const auto& [address, block] : cases) {
        EXPECT_EQ(AddressBlock(address), block) << address;
    }
}

using namespace std::chrono_literals;

class AccessGuardTest : public testing_support::StationFolderTest {
protected:
    bool Present(const std::string& address, const std::string& code) {
        return m_guard.Present(address, 4000, "CONTROL", code);
    }
    // What the last code presented was answered, as the history says.
    std::string LastOutcome() {
        // Reads the newest line, so the code asked about must have been given a line of its own.
        // The 12 is the length of "ACCESS CODE ", which leaves for example "REFUSED (FORMER
        // CODE)".
        const std::vector<std::string> lines = HistoryLines();
        const std::string& line = lines.back();
        return line.substr(line.find("ACCESS CODE ") + 12);
    }
    // The wrong codes that were compared with the code: a guesser's real tries.
    std::size_t HeardWrongCodes() {
        const std::vector<std::string> lines = HistoryLines();
        // The end of the line separates the kinds: a refusal with a reason in brackets, such as
        // REFUSED (TOO MANY WRONG CODES), does not end in REFUSED and is left out.
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.ends_with(" ACCESS CODE REFUSED");
        });
    }
    std::size_t HistoryLinesWith(std::string_view text) {
        const std::vector<std::string> lines = HistoryLines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }
    std::size_t Bursts() {
        std::size_t bursts = 0;
        for (const StationEvent& event : m_events.RecentEvents()) {
            // The comparison adds 1 or 0. Counting events tells one long burst from several short
            // ones, which IsShown could not.
            bursts += event.kind == "WRONG CODE BURST";
        }
        return bursts;
    }
    // Wrong codes from strangers, one address each, until the budget is spent.
    void SpendTheBudget() {
        // With one wrong code per address no single address reaches its own lock-out, so it is the
        // shared budget that runs out.
        for (int i = 1; i <= WrongCodeBudget::kCapacity; ++i) {
            EXPECT_FALSE(Present("203.0.113." + std::to_string(i), "9999"));
        }
        ASSERT_TRUE(m_events.IsShown(NoticeId::WrongCodeBurst));
    }
    void WritePassword(const std::string& code, std::string_view video, std::string_view settings) {
        testing_support::WritePasswordGroup(m_store, code, video, settings);
        // The tests expect the new group to hold as soon as this helper returns, so the guard is
        // refreshed right after the write.
        m_guard.Refresh();
    }

    // Declared before the guard, whose clock reads it: members are built in order, so the time
    // exists before the guard can ask for it. Tests move it forward by hand.
    std::chrono::steady_clock::time_point m_steady{};
    AccessGuard m_guard{m_store, m_history, m_events, [this] { return m_steady; }};
};

TEST_F(AccessGuardTest, FiveWrongCodesLockAnAddressOutForAMinute) {
    EXPECT_TRUE(m_guard.SettingsNeedCode()) << "the factory settings";
    EXPECT_TRUE(m_guard.VideoNeedsCode());
    // The wrong codes fall at 0, 5, 10, 15 and 20 s, and the clock stands at 25 s afterwards.
    // Adding 40 s further down makes it 65 s, when the code of second 0 is more than a minute old.
    for (int i = 0; i < AccessGuard::kWrongCodesAllowed; ++i) {
        EXPECT_FALSE(m_guard.Present("192.0.2.9", 4000, "CONTROL", "1234"));
        m_steady += std::chrono::seconds(5);
    }
    EXPECT_FALSE(m_guard.Present("192.0.2.9", 4000, "CONTROL", "3172")) << "locked out";
    EXPECT_FALSE(m_guard.Present("192.0.2.9", 4000, "CONTROL", "3172")) << "still";
    EXPECT_TRUE(m_guard.Present("192.0.2.10", 4001, "VIDEO 03", "3172")) << "another address";
    // A minute after the first wrong code, one of the five no longer counts.
    m_steady += std::chrono::seconds(40);
    EXPECT_TRUE(m_guard.Present("192.0.2.9", 4000, "CONTROL", "3172"));

    const std::vector<std::string> lines = HistoryLines();
    // Five refusals, one line for the lock-out and two acceptances make 8. The second try during
    // the lock-out adds no line.
    ASSERT_EQ(lines.size(), 8u) << "one entry for every code heard and a lock-out's first";
    EXPECT_TRUE(
        lines[0].ends_with("_192.0.2.9_INTERNET_09:05:07 PORT 4000 CONTROL ACCESS CODE REFUSED"))
        << lines[0];
    EXPECT_TRUE(lines[5].ends_with("ACCESS CODE REFUSED (TOO MANY WRONG CODES)")) << lines[5];
    EXPECT_TRUE(lines[6].ends_with("PORT 4001 VIDEO 03 ACCESS CODE ACCEPTED")) << lines[6];
    // Neither the right code nor a wrong one may be readable in the history.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("3172"), std::string::npos) << line;
        EXPECT_EQ(line.find("1234"), std::string::npos) << line;
    }
}

TEST_F(AccessGuardTest, TheRightsFollowTheirStatuses) {
    SettingsGroup password = m_store.ReadPasswordSettings();
    // Entry 1 of the statuses is the video right; switching it off must leave the settings behind
    // the code.
    password.statuses[1] = "DISABLED";
    m_store.WritePasswordSettings(password, kTouchscreenUser);
    m_guard.Refresh();
    EXPECT_FALSE(m_guard.VideoNeedsCode());
    EXPECT_TRUE(m_guard.SettingsNeedCode());
}

TEST_F(AccessGuardTest, AGroupThatCannotBeReadKeepsTheCodeKnown) {
    // Taken over while the group can still be read, so that the code the guard holds differs from
    // the factory's 3172. Without this step both would be the same and the test would show
    // nothing.
    WritePassword("2468", kStatusEnabled, kStatusEnabled);
    std::vector<bool> accepted;
    testing_support::WithoutFreeDescriptors([&] {
        for (const char* code : {"3172", "2468"}) {
            // The answers are just collected here; they are compared once WithoutFreeDescriptors
            // has returned.
            accepted.push_back(Present("198.51.100.20", code));
        }
    });
    EXPECT_EQ(accepted, (std::vector<bool>{false, true})) << "never the factory code";
}

TEST_F(AccessGuardTest, GuessingFromTwoHundredAddressesIsHeardAFewTimesAMinute) {
    // Two hundred addresses in turn, one code every 10 ms.
    int guess = 0;
    const auto guessFor = [&](std::chrono::seconds period, std::chrono::milliseconds every) {
        for (auto elapsed = 0ms; elapsed < period; elapsed += every) {
            const std::string address = "127.0.0." + std::to_string(1 + guess % 200);
            EXPECT_FALSE(Present(address, std::to_string(100000 + guess++)));
            m_steady += every;
        }
    };
    guessFor(60s, 10ms);
    const std::size_t inAMinute = HeardWrongCodes();
    // Dividing two durations gives a plain count. A full budget plus one code per fastest refill
    // is the most that may be heard of the 6,000 guesses made in this minute.
    EXPECT_LE(inAMinute, WrongCodeBudget::kCapacity + 60s / WrongCodeBudget::kFastestRefill)
        << "of " << guess;
    EXPECT_TRUE(m_events.IsShown(NoticeId::WrongCodeBurst));

    // Kept up, the guessing is heard ever more slowly, down to once per kSlowestRefill.
    guessFor(24h, 10s);
    const std::size_t inADay = HeardWrongCodes() - inAMinute;
    std::printf(
        "[ figure   ] codes heard from 200 addresses: %zu in a minute, %zu in the day after\n",
        inAMinute, inADay);
    RecordProperty("HeardInTheFirstMinute", std::to_string(inAMinute));
    RecordProperty("HeardInTheDayAfter", std::to_string(inADay));
    // The 10 leaves room for the codes heard while the refill is still slowing down to its slowest
    // pace.
    EXPECT_LE(inADay, 24h / WrongCodeBudget::kSlowestRefill + 10);
    EXPECT_EQ(Bursts(), 1u) << "one burst, however long";
    EXPECT_LE(HistoryLines().size(), HeardWrongCodes() + AccessGuard::kBurstRefusalsInHistory + 1)
        << "the codes refused unheard are counted, not written one by one";
    EXPECT_EQ(HistoryLinesWith("WRONG CODE BURST:"), 1u);

    // Once the guessing stops the budget fills again and the burst is over.
    m_steady += WrongCodeBudget::kCapacity * WrongCodeBudget::kSlowestRefill;
    m_guard.Tick();
    EXPECT_FALSE(m_events.IsShown(NoticeId::WrongCodeBurst));
    // Counted from the code that spent the budget.
    EXPECT_EQ(
        HistoryLinesWith("WRONG CODE BURST OVER: " +
                         std::to_string(guess - WrongCodeBudget::kCapacity + 1) + " CODES REFUSED"),
        1u);
    // This address was among the guessing ones, so neither the burst nor a lock-out of its own may
    // linger.
    EXPECT_TRUE(Present("127.0.0.7", "3172"));
}

TEST_F(AccessGuardTest, TheOwnersAddressIsHeardWhileStrangersSpendTheBudget) {
    ASSERT_TRUE(Present("198.51.100.20", "3172")) << "the owner's viewer, earlier";
    SpendTheBudget();
    struct Case {
        const char* address;
        const char* code;
        bool accepted;
        const char* outcome;
    };
    const Case cases[] = {
        // A new address waits for the budget, whatever it presents: were its right code heard,
        // so would a guesser's from its next address.
        {"203.0.113.99", "3172", false, "REFUSED (WRONG CODE BURST)"},
        {"198.51.100.20", "3172", true, "ACCEPTED"},
        {"::ffff:198.51.100.20", "3172", true, "ACCEPTED"},
        // A wrong code from the owner's address may be a guesser behind the same router: it
        // ends the address's trust, and the address waits like a new one.
        {"198.51.100.20", "1111", false, "REFUSED"},
        {"198.51.100.20", "3172", false, "REFUSED (WRONG CODE BURST)"},
    };
    // The rows run in order against one guard: the fourth ends the trust that the second and third
    // rely on, and the fifth shows it gone.
    for (const Case& presented : cases) {
        EXPECT_EQ(Present(presented.address, presented.code), presented.accepted)
            << presented.address << " " << presented.code;
        EXPECT_EQ(LastOutcome(), presented.outcome) << presented.address << " " << presented.code;
    }
    m_steady += WrongCodeBudget::kFastestRefill * 2;
    EXPECT_TRUE(Present("198.51.100.20", "3172")) << "once the budget allows one more";
}

TEST_F(AccessGuardTest, AViewerThatHadTheFormerCodeIsNoGuesser) {
    // Having 3172 accepted before the change is what makes it a former code for this address; the
    // stranger at the end of the test lacks that.
    ASSERT_TRUE(Present("198.51.100.20", "3172"));
    WritePassword("5555", kStatusEnabled, kStatusEnabled);
    // A viewer presents what it was given on each connection it makes again: the control
    // connection and sixteen video ports.
    for (int connection = 0; connection < 17; ++connection) {
        EXPECT_FALSE(Present("198.51.100.20", "3172"));
        EXPECT_EQ(LastOutcome(), "REFUSED (FORMER CODE)");
    }
    // Seventeen refusals are far more than the five wrong codes that lock an address out, so
    // former codes cannot have been counted as wrong ones.
    EXPECT_TRUE(Present("198.51.100.20", "5555")) << "not locked out";
    // Goes on from 17, so that exactly kFormerCodeUses former codes have been presented when the
    // loop ends and the next is one too many.
    for (int connection = 17; connection < AccessGuard::kFormerCodeUses; ++connection) {
        EXPECT_FALSE(Present("198.51.100.20", "3172"));
    }
    EXPECT_FALSE(Present("198.51.100.20", "3172"));
    EXPECT_EQ(LastOutcome(), "REFUSED") << "beyond what viewers present, a guess";
    EXPECT_EQ(Bursts(), 0u);
    EXPECT_FALSE(Present("203.0.113.1", "3172"));
    EXPECT_EQ(LastOutcome(), "REFUSED") << "from an address that never had it, a guess";
}

TEST_F(AccessGuardTest, ACodeChangeOrARightSwitchedOnRevokes) {
    struct Case {
        const char* what;
        const char* code;
        std::string_view video;
        std::string_view settings;
        int codeChanges;
        int revocations;
    };
    const Case cases[] = {
        {"the same group again", "3172", kStatusEnabled, kStatusEnabled, 0, 0},
        {"the video right off", "3172", kStatusDisabled, kStatusEnabled, 0, 0},
        {"the video right on", "3172", kStatusEnabled, kStatusEnabled, 0, 1},
        {"both rights off", "3172", kStatusDisabled, kStatusDisabled, 0, 0},
        {"a new code", "4444", kStatusDisabled, kStatusDisabled, 1, 1},
        {"the settings right on", "4444", kStatusDisabled, kStatusEnabled, 0, 1},
    };
    for (const Case& change : cases) {
        // The counters carry on from row to row, so differences are compared. Each row starts from
        // the group the one before left: the third revokes because the second had switched the
        // video right off.
        const std::uint64_t codeEpoch = m_guard.CodeEpoch();
        const std::uint64_t revocations = m_guard.Revocations();
        WritePassword(change.code, change.video, change.settings);
        EXPECT_EQ(m_guard.CodeEpoch() - codeEpoch, change.codeChanges) << change.what;
        EXPECT_EQ(m_guard.Revocations() - revocations, change.revocations) << change.what;
    }
}

TEST_F(AccessGuardTest, OneSlash64SharesALockAndTheAddressesKeptAreBounded) {
    for (int i = 1; i <= AccessGuard::kWrongCodesAllowed; ++i) {
        EXPECT_FALSE(Present("2001:db8:1:2::" + std::to_string(i), "9999"));
    }
    EXPECT_FALSE(Present("2001:db8:1:2:ffff::99", "3172"));
    EXPECT_EQ(LastOutcome(), "REFUSED (TOO MANY WRONG CODES)");
    EXPECT_TRUE(Present("2001:db8:1:3::1", "3172")) << "the next /64";

    // Every code heard (the budget has room again each time) from an address of its own.
    for (std::size_t i = 0; i < AccessGuard::kMaxTrackedBlocks + 100; ++i) {
        m_steady += WrongCodeBudget::kSlowestRefill;
        Present("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), "9999");
    }
    EXPECT_EQ(LastOutcome(), "REFUSED");
    // More blocks than the limit have presented a code by now, so some must have been dropped.
    EXPECT_LE(m_guard.TrackedBlocks(), AccessGuard::kMaxTrackedBlocks);
}

}  // namespace
}  // namespace vyra
