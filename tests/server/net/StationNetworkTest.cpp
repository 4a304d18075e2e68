#include "server/net/StationNetwork.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "StationFolderTest.h"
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

class StationNetworkTest : public testing_support::StationFolderTest {
protected:
    StationNetworkTest()
        : m_catalogue(m_folders.settings / "NetworkCameraDevice.ini"),
          m_archive(m_folders.video, m_locks.Of(LockId::VideoArchive)) {
        for (auto& lock : m_cameraLocks) {
            m_cameraLockPointers[&lock - m_cameraLocks.data()] = &lock;
        }
        m_ports = testing_support::UseFreePorts(m_store);
        m_network = std::make_unique<StationNetwork>(
            ControlServices{m_store, m_history, m_locks, m_catalogue, m_archive, m_folders.settings,
                            m_programFolder},
            m_window, m_cameraLockPointers);
    }
    ~StationNetworkTest() override {
        m_network.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    DeviceCatalogue m_catalogue;
    VideoArchive m_archive;
    CountingWindow m_window;
    std::array<std::mutex, kCameraCount> m_cameraLocks;
    std::array<std::mutex*, kCameraCount> m_cameraLockPointers{};
    testing_support::StationPorts m_ports;
    std::unique_ptr<StationNetwork> m_network;
};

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
