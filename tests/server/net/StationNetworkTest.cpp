#include "server/net/StationNetwork.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "HttpTestClient.h"
#include "StationNetworkFixture.h"
#include "protocol/GroupEntries.h"

namespace vyra {
namespace {

using StationNetworkTest = testing_support::StationNetworkFixture;

// The control connections the network has registered.
std::size_t ControlConnections(StationNetwork& network) {
    std::size_t count = 0;
    for (const std::string& user : network.RemoteUsers()) {
        count += user.ends_with(" CONTROL");
    }
    return count;
}

// A connection to the station's port from one of the loopback addresses, so that a test can be
// several peers.
int ConnectFrom(const char* source, int port) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    EXPECT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(descriptor, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    return descriptor;
}

int ConnectTo(int port) {
    return ConnectFrom("127.0.0.1", port);
}

void SendBytes(int descriptor, std::string_view bytes) {
    EXPECT_EQ(::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

TEST_F(StationNetworkTest, ConnectionsWaitingToBeAcceptedSurviveAnApplyThatKeepsThePort) {
    const SettingsGroup internet = m_store.ReadInternetSettings();
    m_network->RestartListeners(internet);
    // Queued in the kernel: nothing has run the event loop yet.
    std::vector<int> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(ConnectTo(m_ports.control));
    }
    m_network->RestartListeners(internet);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ControlConnections(*m_network) < peers.size() &&
           std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(ControlConnections(*m_network), peers.size());
    for (const int descriptor : peers) {
        ::close(descriptor);
    }
}

TEST_F(StationNetworkTest, ControlBytesOfAnUploadReachNeitherTheSettingsNorTheHistory) {
    m_network->RestartListeners(m_store.ReadInternetSettings());
    const int viewer = ConnectTo(m_ports.control);
    // NUL, ESC, BEL, DEL and CR inside the value; the tab stays.
    const char raw[] =
        "a\0b\x1b[2Jc\x07"
        "d\x7f"
        "e\rf\tg";
    const std::string value(raw, sizeof raw - 1);
    std::string upload = "WriteAlarmEmailFile \n";
    for (int i = 0; i < 30; ++i) {
        upload += (i == 0 ? "ANNA\x1b" : i == 10 ? value : i < 20 ? "" : "ENABLED") + "\n";
    }
    SendBytes(viewer, upload + "\x04");
    ASSERT_TRUE(
        http_test::ServeUntil([&] { return m_store.ReadAlarmEmailSettings().labels[0] == "ANNA "; },
                              std::chrono::seconds(10)));
    ::close(viewer);
    EXPECT_EQ(m_store.ReadAlarmEmailSettings().values[0], "a b [2Jc d ef\tg");

    std::ifstream day(m_history.ListUserHistoryFiles().at(0), std::ios::binary);
    const std::string history{std::istreambuf_iterator<char>(day), {}};
    EXPECT_NE(history.find("\"ANNA \" VALUE CHANGED TO \"a b [2Jc d ef\tg\""), std::string::npos)
        << history;
    // Printable bytes and tabs, and CR LF only as line ends.
    std::size_t lineEnds = 0;
    for (std::size_t i = 0; i < history.size(); ++i) {
        const auto byte = static_cast<unsigned char>(history[i]);
        if (history.compare(i, 2, "\r\n") == 0) {
            ++lineEnds;
            ++i;
            continue;
        }
        EXPECT_TRUE((byte >= 0x20 && byte != 0x7f) || byte == '\t')
            << "byte " << int(byte) << " at " << i;
    }
    EXPECT_EQ(lineEnds, HistoryLines().size());
}

}  // namespace
}  // namespace vyra
