#include "server/net/UnauthenticatedConnections.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HttpTestClient.h"
#include "StationNetworkFixture.h"
#include "protocol/Cameras.h"

namespace vyra {
namespace {

using namespace std::chrono_literals;

// Runs the station's event loop until done() or the limit; whether done.
bool Wait(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    return http_test::ServeUntil(done, limit);
}

// A peer on a loopback address of its choice, read without waiting, from the thread that runs
// the station's event loop.
class Peer {
public:
    Peer(const std::string& from, int port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    }
    ~Peer() { ::close(m_fd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void Send(const std::string& bytes) { ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    int LocalPort() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }
    // Reads what came; true once the station ended the connection.
    bool Closed() {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                m_received.append(buffer, static_cast<std::size_t>(got));
            } else {
                return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            }
        }
    }
    bool Heard(const std::string& text) {
        Closed();
        return m_received.find(text) != std::string::npos;
    }
    const std::string& Received() const { return m_received; }

private:
    int m_fd;
    std::string m_received;
};

class UnauthenticatedConnectionsTest : public testing_support::StationNetworkFixture {
protected:
    UnauthenticatedConnectionsTest() {
        m_station.stateReport = {"SetNewLiveState LivePreviewShowDisplayWindow "};
        m_network->RestartListeners(m_store.ReadInternetSettings());
    }

    void WaitUntilListed(Peer& peer, const std::string& from, const std::string& kind) {
        const std::string listed = from + "_" + std::to_string(peer.LocalPort()) + kind;
        EXPECT_TRUE(Wait([&] {
            const std::vector<std::string> users = m_network->RemoteUsers();
            return std::find(users.begin(), users.end(), listed) != users.end();
        })) << listed;
    }

    // A control connection, once the station has read what it sent.
    std::unique_ptr<Peer> Control(const std::string& from, bool presentCode) {
        auto peer = std::make_unique<Peer>(from, m_ports.control);
        peer->Send(presentCode ? "AccessCode 3172 \n" : "GetServerState \n");
        EXPECT_TRUE(Wait(
            [&] { return peer->Heard(presentCode ? "AccessCode Accepted" : "SetNewLiveState"); }));
        return peer;
    }
    // A connection to camera 1's video port, once the station has taken it; with the code, once
    // the pictures come that only the code brings.
    std::unique_ptr<Peer> Video(const std::string& from, bool presentCode) {
        auto peer = std::make_unique<Peer>(from, m_ports.video[0]);
        WaitUntilListed(*peer, from, " VIDEO 01");
        if (presentCode) {
            peer->Send("AccessCode 3172 \n");
            const std::vector<std::uint8_t> picture(kFrameWidth * kFrameHeight * 3, 128);
            std::uint32_t counter = 0;
            EXPECT_TRUE(Wait([&] {
                {
                    std::lock_guard guard(m_cameraLocks[0]);
                    m_network->Fanout(1).SendFrame(picture.data(), ++counter, 1);
                }
                return peer->Heard("size=");
            }));
        }
        return peer;
    }
    // The live page's event stream, with a session when one is given.
    std::unique_ptr<Peer> Events(const std::string& from, const std::string& session = "") {
        auto peer = std::make_unique<Peer>(from, m_ports.http);
        peer->Send("GET /events HTTP/1.0\r\n" +
                   (session.empty() ? "" : "Cookie: " + session + "\r\n") + "\r\n");
        EXPECT_TRUE(Wait([&] { return peer->Heard("data: SetNewLiveState"); }));
        return peer;
    }
    // An HTTP connection whose request has not come, once the station has taken it.
    std::unique_ptr<Peer> Request(const std::string& from) {
        auto peer = std::make_unique<Peer>(from, m_ports.http);
        WaitUntilListed(*peer, from, " HTTP");
        return peer;
    }
    std::string Session() {
        Peer login("127.0.0.1", m_ports.http);
        login.Send("POST /login HTTP/1.0\r\nContent-Length: 4\r\n\r\n3172");
        EXPECT_TRUE(Wait([&] { return login.Closed(); }));
        const std::string& response = login.Received();
        const std::size_t start = response.find("VyraSession=");
        EXPECT_NE(start, std::string::npos) << response;
        return response.substr(start, response.find(';', start) - start);
    }
};

struct RightsCase {
    std::string name;
    bool video;
    bool settings;
    // Whether a connection of each kind that never presented the code is closed at the limit.
    bool controlClosed;
    bool videoClosed;
    bool eventsClosed;
};

class UnauthenticatedLimitTest : public UnauthenticatedConnectionsTest,
                                 public ::testing::WithParamInterface<RightsCase> {};

// Past the limit, the connections without the code that their rights ask for are closed; the
// ones that presented it, and those whose rights ask for none, stay however quiet they are.
TEST_P(UnauthenticatedLimitTest, ConnectionsWithoutTheCodeTheyNeedEndAtTheLimit) {
    const RightsCase& row = GetParam();
    RequireCode(row.video, row.settings);
    struct Watched {
        std::string what;
        std::unique_ptr<Peer> peer;
        bool closed;
    };
    std::vector<Watched> watched;
    watched.push_back({"control", Control("127.0.0.2", false), row.controlClosed});
    watched.push_back({"video", Video("127.0.0.2", false), row.videoClosed});
    watched.push_back({"events", Events("127.0.0.2"), row.eventsClosed});
    if (row.video || row.settings) {
        watched.push_back({"control with the code", Control("127.0.0.2", true), false});
        watched.push_back({"video with the code", Video("127.0.0.2", true), false});
        watched.push_back({"events in a session", Events("127.0.0.2", Session()), false});
    }

    // A sweep and a half: at least one looks at them.
    const auto aSweep = kUnauthenticatedSweep * 3 / 2;
    m_steadyNow += kUnauthenticatedLimit - 1s;
    Wait([] { return false; }, aSweep);
    for (Watched& connection : watched) {
        EXPECT_FALSE(connection.peer->Closed()) << connection.what << ", before the limit";
    }
    m_steadyNow += 1s;
    const bool someClose =
        std::any_of(watched.begin(), watched.end(), [](const Watched& c) { return c.closed; });
    if (someClose) {
        // One sweep closes every one of them that is due.
        EXPECT_TRUE(Wait([&] {
            return std::all_of(watched.begin(), watched.end(),
                               [](Watched& c) { return !c.closed || c.peer->Closed(); });
        }));
    } else {
        Wait([] { return false; }, aSweep);
    }
    for (Watched& connection : watched) {
        EXPECT_EQ(connection.peer->Closed(), connection.closed) << connection.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Rights, UnauthenticatedLimitTest,
                         ::testing::Values(RightsCase{"Both", true, true, true, true, true},
                                           RightsCase{"VideoOnly", true, false, false, true, false},
                                           RightsCase{"SettingsOnly", false, true, false, false,
                                                      false},
                                           RightsCase{"None", false, false, false, false, false}),
                         [](const auto& info) { return info.param.name; });

// One address keeps at most the cap of connections without the code on a port, or of HTTP
// requests that have not arrived: a newer one closes its oldest. Its settled connections and
// other addresses' do not count.
TEST_F(UnauthenticatedConnectionsTest, AnAddressKeepsAtMostTheCapWithoutTheCode) {
    RequireCode(true, true);
    struct Kind {
        std::string name;
        std::function<std::unique_ptr<Peer>(const std::string& from)> settled;
        std::function<std::unique_ptr<Peer>(const std::string& from)> unsettled;
    };
    const std::vector<Kind> kinds = {
        {"control", [this](const std::string& from) { return Control(from, true); },
         [this](const std::string& from) { return Control(from, false); }},
        {"video", [this](const std::string& from) { return Video(from, true); },
         [this](const std::string& from) { return Video(from, false); }},
        {"http", [this](const std::string& from) { return Events(from, Session()); },
         [this](const std::string& from) { return Request(from); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<Peer> settled = kind.settled("127.0.0.2");
        const std::unique_ptr<Peer> elsewhere = kind.unsettled("127.0.0.3");
        std::vector<std::unique_ptr<Peer>> crowd;
        constexpr std::size_t kOver = 3;
        for (std::size_t i = 0; i < kMaxUnauthenticatedPerAddress + kOver; ++i) {
            crowd.push_back(kind.unsettled("127.0.0.2"));
        }
        EXPECT_TRUE(Wait([&] {
            return std::all_of(crowd.begin(), crowd.begin() + kOver,
                               [](const auto& peer) { return peer->Closed(); });
        }));
        for (std::size_t i = kOver; i < crowd.size(); ++i) {
            EXPECT_FALSE(crowd[i]->Closed()) << "connection " << i;
        }
        EXPECT_FALSE(settled->Closed());
        EXPECT_FALSE(elsewhere->Closed());
    }
}

}  // namespace
}  // namespace vyra
