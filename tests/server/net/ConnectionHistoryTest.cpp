#include "server/net/ConnectionHistory.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "StationFolderTest.h"

namespace vyra {
namespace {

using namespace std::chrono_literals;

class ConnectionHistoryTest : public testing_support::StationFolderTest {
protected:
    // The lines written since the last call, without their date, user's field and time.
    std::vector<std::string> NewLines() {
        std::vector<std::string> lines = HistoryLines();
        std::vector<std::string> texts;
        for (std::size_t i = m_seen; i < lines.size(); ++i) {
            // "2026_12_14_USER_INTERNET_09:05:07 TEXT" -> "USER TEXT"
            const std::string& line = lines[i];
            const std::size_t user = 11;
            const std::size_t userEnd = line.find('_', user);
            texts.push_back(line.substr(user, userEnd - user) + " " +
                            line.substr(line.find(' ') + 1));
        }
        m_seen = lines.size();
        return texts;
    }

    // Connections that come and go at once, on ports from firstPort on.
    void ComeAndGo(const std::string& address, int count, int firstPort = 50000) {
        for (int port = firstPort; port < firstPort + count; ++port) {
            m_connections.Connected(address, port, "HTTP");
            m_connections.Disconnected(address, port, "HTTP");
        }
    }

    std::chrono::steady_clock::time_point m_time{};
    ConnectionHistory m_connections{m_history, [this] { return m_time; }};
    std::size_t m_seen = 0;
};

constexpr int kFew = ConnectionHistory::kLinesPerMinute;

TEST_F(ConnectionHistoryTest, AStrangersMinuteIsItsFirstConnectionsAndOneCount) {
    m_connections.Connected("192.0.2.9", 40000, "CONTROL");
    ComeAndGo("192.0.2.9", kFew + 5);
    std::vector<std::string> lines = NewLines();
    ASSERT_EQ(lines.size(), 2u * kFew - 1);
    EXPECT_EQ(lines[0], "192.0.2.9 PORT 40000 CONTROL CONNECTED");
    EXPECT_EQ(lines[1], "192.0.2.9 PORT 50000 HTTP CONNECTED");
    EXPECT_EQ(lines[2], "192.0.2.9 PORT 50000 HTTP DISCONNECTED");
    EXPECT_TRUE(m_connections.CountsPending());

    // The count waits for the minute to end; a connection written keeps its going.
    m_time += 59s;
    m_connections.Flush();
    m_connections.Disconnected("192.0.2.9", 40000, "CONTROL");
    EXPECT_EQ(NewLines(), std::vector<std::string>{"192.0.2.9 PORT 40000 CONTROL DISCONNECTED"});
    m_time += 1s;
    m_connections.Flush();
    EXPECT_EQ(NewLines(), std::vector<std::string>{
                              "192.0.2.9 26 CONNECTIONS FROM 192.0.2.9 IN THE LAST MINUTE"});
    EXPECT_FALSE(m_connections.CountsPending());

    // The next minute starts afresh; its count is written by the next connection after it, or
    // by the final flush.
    ComeAndGo("192.0.2.9", kFew + 1);
    EXPECT_EQ(NewLines().size(), 2u * kFew);
    m_time += 60s;
    ComeAndGo("192.0.2.9", 1);
    EXPECT_EQ(NewLines(), (std::vector<std::string>{
                              "192.0.2.9 21 CONNECTIONS FROM 192.0.2.9 IN THE LAST MINUTE",
                              "192.0.2.9 PORT 50000 HTTP CONNECTED",
                              "192.0.2.9 PORT 50000 HTTP DISCONNECTED"}));
    ComeAndGo("192.0.2.9", kFew + 2, 51000);
    NewLines();
    m_connections.Flush(true);
    EXPECT_EQ(NewLines(), std::vector<std::string>{
                              "192.0.2.9 23 CONNECTIONS FROM 192.0.2.9 IN THE LAST MINUTE"});
}

TEST_F(ConnectionHistoryTest, AddressesBeyondTheTableAreCountedTogether) {
    for (std::size_t i = 0; i < ConnectionHistory::kMaxCountedAddresses; ++i) {
        ComeAndGo("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), 1);
    }
    NewLines();
    for (int i = 0; i < 40; ++i) {
        ComeAndGo("10.9.0." + std::to_string(i), 3);
    }
    m_time += 60s;
    m_connections.Flush();
    EXPECT_EQ(NewLines(), std::vector<std::string>{
                              "OTHERS 120 CONNECTIONS FROM OTHER ADDRESSES IN THE LAST MINUTE"});
    // Once the minutes are over there is room again.
    ComeAndGo("10.9.0.1", 1);
    EXPECT_EQ(NewLines().size(), 2u);
}

TEST_F(ConnectionHistoryTest, AnAddressThatPresentedTheCodeHasEveryConnectionWritten) {
    m_connections.CodeAccepted("192.0.2.4");
    ComeAndGo("192.0.2.4", 3 * kFew);
    EXPECT_EQ(NewLines().size(), 6u * kFew);
    EXPECT_FALSE(m_connections.CountsPending());

    // Until the code changes, or long after it was presented.
    m_connections.ForgetCodes();
    ComeAndGo("192.0.2.4", 3 * kFew);
    EXPECT_EQ(NewLines().size(), 2u * kFew);
    m_connections.CodeAccepted("192.0.2.5");
    m_time += ConnectionHistory::kKnownFor;
    ComeAndGo("192.0.2.5", 3 * kFew);
    EXPECT_EQ(NewLines().size(), 2u * kFew);
}

}  // namespace
}  // namespace vyra
