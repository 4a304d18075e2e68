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

using StationNetworkTest = testing_support::StationNetworkFixture;

// The control connections the network has registered.
std::size_t ControlConnections(StationNetwork& network) {
    std::size_t count = 0;
    for (const std::string& user : network.RemoteUsers()) {
        count += user.ends_with(" CONTROL");
    }
    return count;
}

int ConnectTo(int port) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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

}  // namespace
}  // namespace vyra
