/*
 * Checks how presented codes are compared, counted for each address and logged. The guard takes
 * its settings from the store, writes to the history and asks a clock owned by the test, so a
 * lockout passes by adding to m_steady instead of waiting.
 */
#include "server/net/AccessGuard.h"

#include <gtest/gtest.h>

#include "StationFolderTest.h"

namespace vyra {
namespace {

// An empty stored code matches nothing, not even an empty one presented.
TEST(SameCode, OnlyTheWholeStoredCodeMatches) {
    const std::tuple<std::string_view, std::string_view, bool> cases[] = {
        {"3172", "3172", true},  {"317", "3172", false}, {"31720", "3172", false},
        {"3173", "3172", false}, {"", "3172", false},    {"", "", false},
        {"4", "", false},
    };
    for (const auto& [presented, stored, same] : cases) {
        EXPECT_EQ(SameCode(presented, stored), same) << presented << " / " << stored;
    }
}

class AccessGuardTest : public testing_support::StationFolderTest {
protected:
    std::chrono::steady_clock::time_point m_steady{};
    AccessGuard m_guard{m_store, m_history, [this] { return m_steady; }};
};

TEST_F(AccessGuardTest, FiveWrongCodesLockAnAddressOutForAMinute) {
    EXPECT_TRUE(m_guard.SettingsNeedCode()) << "the factory settings";
    EXPECT_TRUE(m_guard.VideoNeedsCode());
    // The wrong codes fall at 0, 5, 10, 15 and 20 seconds, and the clock then stands at 25. The
    // right code refused there must not count as wrong: at 65 seconds it would make five again
    // with those from 5 to 20.
    for (int i = 0; i < AccessGuard::kWrongCodesAllowed; ++i) {
        EXPECT_FALSE(m_guard.Present("192.0.2.9", 4000, "CONTROL", "1234"));
        m_steady += std::chrono::seconds(5);
    }
    EXPECT_FALSE(m_guard.Present("192.0.2.9", 4000, "CONTROL", "3172")) << "locked out";
    EXPECT_TRUE(m_guard.Present("192.0.2.10", 4001, "VIDEO 03", "3172")) << "another address";
    // A minute after the first wrong code, one of the five no longer counts.
    m_steady += std::chrono::seconds(40);
    EXPECT_TRUE(m_guard.Present("192.0.2.9", 4000, "CONTROL", "3172"));

    const std::vector<std::string> lines = HistoryLines();
    // Five wrong codes, one refused by the lockout and two accepted.
    ASSERT_EQ(lines.size(), 8u) << "one entry for every code presented";
    EXPECT_TRUE(
        lines[0].ends_with("_192.0.2.9_INTERNET_09:05:07 PORT 4000 CONTROL ACCESS CODE REFUSED"))
        << lines[0];
    EXPECT_TRUE(lines[5].ends_with("ACCESS CODE REFUSED (TOO MANY WRONG CODES)")) << lines[5];
    EXPECT_TRUE(lines[6].ends_with("PORT 4001 VIDEO 03 ACCESS CODE ACCEPTED")) << lines[6];
    // No entry may contain a code, whether right or wrong.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("3172"), std::string::npos) << line;
        EXPECT_EQ(line.find("1234"), std::string::npos) << line;
    }
}

TEST_F(AccessGuardTest, TheRightsFollowTheirStatuses) {
    SettingsGroup password = m_store.ReadPasswordSettings();
    password.statuses[1] = "DISABLED";
    m_store.WritePasswordSettings(password, kTouchscreenUser);
    // The guard was built before the write, so it has to be refreshed.
    m_guard.Refresh();
    EXPECT_FALSE(m_guard.VideoNeedsCode());
    EXPECT_TRUE(m_guard.SettingsNeedCode());
}

}  // namespace
}  // namespace vyra
