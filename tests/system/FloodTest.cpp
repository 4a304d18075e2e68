// A flood of connections that never present the access code, against a station that may open
// no more than 1,024 descriptors: its owner, who has the code, is served while they are held.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "StationFixture.h"

namespace vyra::system_test {
namespace {

using namespace std::chrono_literals;

// The station's limit and the flood: twenty addresses, each below the cap per address, so that
// only the room the station makes lets the owner in.
constexpr rlim_t kStationDescriptors = 1024;
constexpr int kFloodAddresses = 20;
constexpr int kControlPerAddress = 20;
constexpr int kVideoPerAddress = 20;
constexpr int kEventsPerAddress = 10;

class Flood {
public:
    ~Flood() {
        for (const int descriptor : m_descriptors) {
            ::close(descriptor);
        }
    }
    // Connected from the address; what is sent waits in the station's queue if need be.
    void Open(const std::string& from, int port, const std::string& request) {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        ASSERT_EQ(::connect(descriptor, reinterpret_cast<sockaddr*>(&server), sizeof server), 0)
            << std::strerror(errno);
        if (!request.empty()) {
            ::send(descriptor, request.data(), request.size(), MSG_NOSIGNAL);
        }
        m_descriptors.push_back(descriptor);
    }
    std::size_t Size() const { return m_descriptors.size(); }
    // Those the station has not closed: taken and held, or still waiting to be taken.
    std::size_t StillOpen() const {
        std::size_t open = 0;
        for (const int descriptor : m_descriptors) {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            }
            open += got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return open;
    }

private:
    std::vector<int> m_descriptors;
};

class FloodTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_station.UseFreePorts();
        m_station.SetCamera(1, "test://ball", "10");
        m_station.LimitStream(1, "30", "50");
        m_station.RequireAccessCode(true, true);
        m_station.Process().setChildProcessModifier([] {
            const rlimit limit{kStationDescriptors, kStationDescriptors};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
        const Station::Started started = m_station.StartAndListen();
        if (started == Station::Started::AnotherStationRuns) {
            GTEST_SKIP() << "another station runs on this machine";
        }
        ASSERT_EQ(started, Station::Started::Listening);
    }

    Station m_station;
};

TEST_F(FloodTest, TheOwnerIsServedWhileAThousandConnectionsWithoutTheCodeAreHeld) {
    Flood flood;
    for (int address = 0; address < kFloodAddresses; ++address) {
        const std::string from = "127.0.0." + std::to_string(2 + address);
        for (int i = 0; i < kControlPerAddress; ++i) {
            flood.Open(from, m_station.ControlPort(), "");
        }
        for (int i = 0; i < kVideoPerAddress; ++i) {
            flood.Open(from, m_station.VideoPort(1), "");
        }
        for (int i = 0; i < kEventsPerAddress; ++i) {
            flood.Open(from, m_station.HttpPort(), "GET /events HTTP/1.0\r\n\r\n");
        }
    }
    ASSERT_EQ(flood.Size(), 1000u);

    // Well within the limit for connections without the code: the flood is still there.
    LoopbackClient owner(m_station.ControlPort());
    owner.Send("GetServerState \n");
    std::string line;
    bool asked = false;
    while (!asked && owner.ReadLine(line, 15s)) {
        asked = line == "AccessCode Required ";
    }
    ASSERT_TRUE(asked) << "the state report, with its question for the code";
    owner.Send("AccessCode 3172 \n");
    ASSERT_TRUE(owner.ReadLine(line, 10s));
    EXPECT_EQ(line, "AccessCode Accepted ");

    LoopbackClient camera(m_station.VideoPort(1));
    camera.Send("AccessCode 3172 \nSetInternetFrameRate 05 \n");
    std::string header;
    ASSERT_TRUE(camera.ReadBytes(16, header, 10s)) << "a picture";
    EXPECT_EQ(header.substr(0, 5), "size=");

    EXPECT_GT(flood.StillOpen(), 0u) << "served during the flood, not after it";
}

}  // namespace
}  // namespace vyra::system_test
