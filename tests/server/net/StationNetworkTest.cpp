/*
 * Checks that restarting the listeners with unchanged settings keeps clients whose connections the
 * kernel holds but nobody has accepted. Plain sockets connect, the listeners restart, and only
 * then does the event loop run, with the window counting the connections reported to it.
 */
#include "server/net/StationNetwork.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "StationNetworkFixture.h"
#include "protocol/GroupEntries.h"

namespace vyra {
namespace {

// Counts the control connections it is told of.
class CountingWindow : public MainWindowLink {
public:
    LRESULT SendMessage(int message, WPARAM, LPARAM) override {
        controlConnections += message == WM_CONTROL_CONNECTED;
        return 0;
    }
    std::size_t controlConnections = 0;
};

using StationNetworkTest = testing_support::StationNetworkFixture<CountingWindow>;

int ConnectTo(int port) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A blocking connect returns once the kernel has completed the handshake, so it succeeds
    // without any accept.
    EXPECT_EQ(::connect(descriptor, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    return descriptor;
}

TEST_F(StationNetworkTest, ConnectionsWaitingToBeAcceptedSurviveAnApplyThatKeepsThePort) {
    const SettingsGroup internet = m_store.ReadInternetSettings();
    m_network->RestartListeners(internet);
    // Queued in the kernel: nothing has run the event loop yet.
    std::vector<int> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(ConnectTo(m_ports.control));
    }
    // Closing and reopening the listening socket here would reset the three queued peers.
    m_network->RestartListeners(internet);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The five seconds only bound a failure; the loop ends once all three are counted.
    while (m_window.controlConnections < peers.size() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(m_window.controlConnections, peers.size());
    for (const int descriptor : peers) {
        ::close(descriptor);
    }
}

}  // namespace
}  // namespace vyra
