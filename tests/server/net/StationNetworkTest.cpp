/*
 * Drives a station's network service through plain loopback sockets, with the peers and the
 * service sharing one thread. A test connects and sends first, then runs the event loop until a
 * condition holds, because the service acts on nothing while the loop stands still. Progress is
 * read from the remote users list, the settings store and the user history. The tests cover
 * connections queued across a listener restart, how many history lines a flood leaves, and control
 * bytes inside uploaded settings.
 */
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
#include "server/net/ConnectionHistory.h"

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
    // The local port was left at zero, so the kernel picks a free one and many connections can
    // share a source address.
    EXPECT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the handshake for a listening port by itself, so this blocking call
    // returns although the service, on the same thread, has not accepted yet.
    EXPECT_EQ(::connect(descriptor, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    // The caller owns the descriptor and has to close it.
    return descriptor;
}

int ConnectTo(int port) {
    return ConnectFrom("127.0.0.1", port);
}

void SendBytes(int descriptor, std::string_view bytes) {
    // MSG_NOSIGNAL turns a send to a closed connection into a failed expectation; without it
    // SIGPIPE would end the whole test program.
    EXPECT_EQ(::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// The open connections of the address, as the remote users list names them.
std::size_t ConnectionsFrom(StationNetwork& network, const std::string& address) {
    std::size_t count = 0;
    for (const std::string& user : network.RemoteUsers()) {
        count += user.starts_with(address + "_");
    }
    return count;
}

std::size_t CountContaining(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](auto& line) {
        return line.find(text) != std::string::npos;
    }));
}

TEST_F(StationNetworkTest, ConnectionsWaitingToBeAcceptedSurviveAnApplyThatKeepsThePort) {
    const SettingsGroup internet = m_store.ReadInternetSettings();
    m_network->RestartListeners(internet);
    // Queued in the kernel: nothing has run the event loop yet.
    std::vector<int> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(ConnectTo(m_ports.control));
    }
    // Applied between handshake and accept. If the listening socket were closed and opened again
    // here, the kernel would drop the three queued connections and the count below would stay
    // short of 3.
    m_network->RestartListeners(internet);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Leaves on success or after five seconds; the expectation after the loop tells which.
    while (ControlConnections(*m_network) < peers.size() &&
           std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(ControlConnections(*m_network), peers.size());
    for (const int descriptor : peers) {
        ::close(descriptor);
    }
}

TEST_F(StationNetworkTest, AConnectionFloodLeavesAFewLinesAndTheOwnersConnectionsWhole) {
    SettingsGroup password = m_store.ReadPasswordSettings();
    password.values[0] = "2468";
    ASSERT_TRUE(m_store.WritePasswordSettings(password, kTouchscreenUser));
    m_network->RestartListeners(m_store.ReadInternetSettings());
    const std::string stranger = "127.0.0.2";
    // Owners, each presenting the code another way, then opening more connections than a
    // stranger gets lines for.
    struct Owner {
        std::string address;
        int port;
        std::string presentation;
        // The first entry is the connection that presented the code; the others present nothing.
        std::vector<int> connections = {};
    };
    std::vector<Owner> owners = {
        {"127.0.0.11", m_ports.control, "AccessCode 2468 \n"},
        {"127.0.0.12", m_ports.video[0], "AccessCode 2468 \n"},
        {"127.0.0.13", m_ports.http, "POST /login HTTP/1.0\r\nContent-Length: 4\r\n\r\n2468"},
    };
    // Ten above the allowance, so a line limit wrongly applied to an owner would show up as
    // missing lines at the end.
    constexpr int kOwnerVideo = ConnectionHistory::kLinesPerMinute + 10;
    for (Owner& owner : owners) {
        owner.connections.push_back(ConnectFrom(owner.address.c_str(), owner.port));
        SendBytes(owner.connections[0], owner.presentation);
        const std::string accepted = "_" + owner.address + "_INTERNET_";
        // The acceptance has to be in the history before the further connections open, since from
        // then on the address counts as an owner's.
        ASSERT_TRUE(http_test::ServeUntil(
            [&] {
                const auto lines = HistoryLines();
                return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                    return line.find(accepted) != std::string::npos &&
                           line.ends_with("ACCESS CODE ACCEPTED");
                });
            },
            std::chrono::seconds(10)))
            << owner.address;
        for (int i = 0; i < kOwnerVideo; ++i) {
            owner.connections.push_back(ConnectFrom(owner.address.c_str(), m_ports.video[0]));
        }
    }
    // The stranger floods every kind of port, in waves that keep the test's descriptors few.
    for (int wave = 0; wave < 4; ++wave) {
        std::vector<int> strangers;
        for (int i = 0; i < 25; ++i) {
            for (const int port : {m_ports.control, m_ports.http, m_ports.video[1]}) {
                strangers.push_back(ConnectFrom(stranger.c_str(), port));
            }
        }
        // Every connection of the wave must be registered before it is closed, or the total of 300
        // checked below could fall short.
        ASSERT_TRUE(http_test::ServeUntil(
            [&] { return ConnectionsFrom(*m_network, stranger) == strangers.size(); },
            std::chrono::seconds(20)));
        for (const int descriptor : strangers) {
            ::close(descriptor);
        }
        ASSERT_TRUE(http_test::ServeUntil(
            [&] { return ConnectionsFrom(*m_network, stranger) == 0; }, std::chrono::seconds(20)));
    }
    // Each owner still holds all its connections, kOwnerVideo + 1, after the flood. Waiting here
    // also makes sure they were all taken before they are closed.
    ASSERT_TRUE(http_test::ServeUntil(
        [&] {
            return std::all_of(owners.begin(), owners.end(), [&](const Owner& owner) {
                return ConnectionsFrom(*m_network, owner.address) == owner.connections.size();
            });
        },
        std::chrono::seconds(20)));
    for (const Owner& owner : owners) {
        for (const int descriptor : owner.connections) {
            ::close(descriptor);
        }
    }
    ASSERT_TRUE(http_test::ServeUntil([&] { return m_network->RemoteUsers().empty(); },
                                      std::chrono::seconds(20)));
    m_network->CloseAll();

    const std::vector<std::string> lines = HistoryLines();
    EXPECT_LE(CountContaining(lines, "_" + stranger + "_INTERNET_"),
              2u * ConnectionHistory::kLinesPerMinute + 1);
    // 4 waves of 25 rounds over 3 ports make the 300, summed up in exactly one line.
    EXPECT_EQ(CountContaining(lines, " 300 CONNECTIONS FROM 127.0.0.2 IN THE LAST MINUTE"), 1u);
    for (const Owner& owner : owners) {
        // The leading space matters: "DISCONNECTED" ends with "CONNECTED" too, and would otherwise
        // be counted for both events.
        for (const std::string event : {" CONNECTED", " DISCONNECTED"}) {
            SCOPED_TRACE(owner.address + event);
            std::size_t video = 0;
            for (const std::string& line : lines) {
                video += line.find("_" + owner.address + "_INTERNET_") != std::string::npos &&
                         line.ends_with("VIDEO 01" + event);
            }
            // The owner that gave its code on camera 1's video port has one such connection more
            // than the other two.
            EXPECT_EQ(video, kOwnerVideo + (owner.port == m_ports.video[0] ? 1u : 0u));
        }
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
    // The explicit length keeps the embedded NUL, where a plain conversion would stop after "a",
    // and drops only the terminator. The literal is in pieces because a hex escape takes in every
    // hex digit after it: "\x07d" would be one escape.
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
    // NUL, ESC, BEL and DEL each become a space, while CR vanishes: "e\rf" is stored as "ef".
    EXPECT_EQ(m_store.ReadAlarmEmailSettings().values[0], "a b [2Jc d ef\tg");

    // Read as raw bytes, so that stray control bytes and the line ends themselves can be checked.
    std::ifstream day(m_history.ListUserHistoryFiles().at(0), std::ios::binary);
    const std::string history{std::istreambuf_iterator<char>(day), {}};
    EXPECT_NE(history.find("\"ANNA \" VALUE CHANGED TO \"a b [2Jc d ef\tg\""), std::string::npos)
        << history;
    // Printable bytes and tabs, and CR LF only as line ends.
    std::size_t lineEnds = 0;
    for (std::size_t i = 0; i < history.size(); ++i) {
        // Unsigned, because a byte from 0x80 up could be negative as a char and fail the range
        // check.
        const auto byte = static_cast<unsigned char>(history[i]);
        // A CR or LF outside such a pair falls through to the check below and fails it. At the
        // last byte compare sees a single character, which is simply unequal.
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
