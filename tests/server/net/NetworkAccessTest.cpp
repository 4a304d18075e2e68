// The access code as peers meet it over loopback: guessing from many addresses, and what a new
// code or a right switched on does to the connections already open.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "HttpTestClient.h"
#include "StationNetworkFixture.h"
#include "protocol/ControlProtocol.h"

namespace vyra {
namespace {

using namespace http_test;

class NetworkAccessTest : public testing_support::StationNetworkFixture {
protected:
    NetworkAccessTest() {
        // Wrong codes are counted on a clock that stands still unless the test moves it.
        m_accessNow = std::chrono::steady_clock::now();
        m_accessClock = [this] { return m_accessNow; };
        WritePassword("3172", kStatusEnabled, kStatusEnabled);
        m_network->RestartListeners(m_store.ReadInternetSettings());
    }

    void WritePassword(const std::string& code, std::string_view video, std::string_view settings) {
        testing_support::WritePasswordGroup(m_store, code, video, settings);
        m_network->RefreshAccess();
    }

    std::size_t HistoryLinesEndingWith(const std::string& text) {
        const std::vector<std::string> lines = HistoryLines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.ends_with(text); });
    }
    // Serves until the history says the code the client presented was answered so.
    bool Answered(const Client& client, const std::string& connection, const char* outcome) {
        const std::string entry = "PORT " + std::to_string(client.LocalPort()) + " " + connection +
                                  " ACCESS CODE " + outcome;
        return ServeUntil([&] { return HistoryLinesEndingWith(entry) == 1; }, 10s);
    }
    // Whether the network still holds a connection of this client ("CONTROL", "VIDEO 01").
    bool Holds(const Client& client, const std::string& connection) {
        const std::string user = "_" + std::to_string(client.LocalPort()) + " " + connection;
        const std::vector<std::string> users = m_network->RemoteUsers();
        return std::any_of(users.begin(), users.end(),
                           [&](const std::string& line) { return line.ends_with(user); });
    }
    std::unique_ptr<Client> Control(const char* source = "127.0.0.1") {
        return std::make_unique<Client>(static_cast<quint16>(m_ports.control), 0, source);
    }
    std::unique_ptr<Client> Video() {
        return std::make_unique<Client>(static_cast<quint16>(m_ports.video[0]));
    }
    // A browser's picture stream of camera 1, once it reached the camera's fan-out.
    std::unique_ptr<Client> Stream(const std::string& cookie) {
        auto client = std::make_unique<Client>(static_cast<quint16>(m_ports.http));
        client->Send("GET /stream?cameras=1 HTTP/1.0\r\n" +
                     (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n");
        EXPECT_TRUE(ServeUntil([&] { return Holds(*client, "VIDEO 01"); }, 10s));
        return client;
    }
    std::string Login(const std::string& code) {
        const Response login = WhileServing([&] {
            Client client(static_cast<quint16>(m_ports.http));
            client.Send("POST /login HTTP/1.0\r\nContent-Length: " + std::to_string(code.size()) +
                        "\r\n\r\n" + code);
            return ParseResponse(client.ReadToEnd(10s));
        });
        const std::string cookie = login.Header("Set-Cookie");
        return cookie.substr(0, cookie.find(';'));
    }

    std::chrono::steady_clock::time_point m_accessNow;
};

// Sends each code and reads its reply, until the station closes the connection: how many
// replies came.
int TryCodes(Client& client, const std::vector<std::string>& codes) {
    int replies = 0;
    for (const std::string& code : codes) {
        client.Send(AccessCodeLine(code) + "\n");
        std::string reply;
        while (reply.find('\x04') == std::string::npos && client.Receive(reply, 10s)) {
        }
        if (reply.find('\x04') == std::string::npos) {
            break;
        }
        EXPECT_EQ(reply.substr(0, reply.find('\n')), std::string(kAccessRefused)) << code;
        ++replies;
    }
    return replies;
}

TEST_F(NetworkAccessTest, GuessingFromTwoHundredAddressesIsCutPerConnectionAndBoundOverAll) {
    const auto owner = Control();
    owner->Send(AccessCodeLine("3172") + "\n");
    ASSERT_TRUE(Answered(*owner, "CONTROL", "ACCEPTED")) << "the owner's viewer, earlier";
    // A video connection is closed by its first wrong code, however many came with it.
    Client video(static_cast<quint16>(m_ports.video[0]), 0, "127.0.0.251");
    std::string codes;
    for (int i = 0; i < 5; ++i) {
        codes += AccessCodeLine(std::to_string(200000 + i)) + "\n";
    }
    video.Send(codes);
    EXPECT_TRUE(WhileServing([&] { return video.ReadToEnd(10s).has_value(); }));
    EXPECT_EQ(HistoryLinesEndingWith(" VIDEO 01 ACCESS CODE REFUSED"), 1u);

    // Each address opens a control connection and goes on guessing on it.
    const int cutAfter = AccessGuard::kRefusalsPerConnection;
    const int cutConnections = WhileServing([&] {
        int cut = 0;
        int guess = 0;
        for (int address = 2; address <= 201; ++address) {
            Client client(static_cast<quint16>(m_ports.control), 0,
                          ("127.0.0." + std::to_string(address)).c_str());
            std::vector<std::string> codes;
            for (int i = 0; i <= cutAfter; ++i) {
                codes.push_back(std::to_string(100000 + guess++));
            }
            cut += TryCodes(client, codes) == cutAfter;
        }
        return cut;
    });
    EXPECT_EQ(cutConnections, 200) << "each closed after its " << cutAfter << " refusals";
    const std::size_t heard = HistoryLinesEndingWith(" ACCESS CODE REFUSED");
    EXPECT_EQ(heard, static_cast<std::size_t>(WrongCodeBudget::kCapacity))
        << "of " << 1 + 200 * cutAfter << ", the rest refused unheard";
    EXPECT_TRUE(m_events.IsShown(NoticeId::WrongCodeBurst));

    // The owner's address is heard, a new one is not until the budget allows one more.
    const auto again = Control();
    const auto stranger = Control("127.0.0.250");
    again->Send(AccessCodeLine("3172") + "\n");
    EXPECT_TRUE(Answered(*again, "CONTROL", "ACCEPTED"));
    EXPECT_EQ(WhileServing([&] { return TryCodes(*stranger, {"3172"}); }), 1) << "refused";
    m_accessNow += WrongCodeBudget::kSlowestRefill;
    stranger->Send(AccessCodeLine("3172") + "\n");
    EXPECT_TRUE(Answered(*stranger, "CONTROL", "ACCEPTED"));
}

TEST_F(NetworkAccessTest, ANewCodeOrARightSwitchedOnEndsWhatNoLongerHoldsIt) {
    struct Peer {
        std::unique_ptr<Client> client;
        std::string connection;
    };
    const auto held = [&](const std::vector<Peer>& peers) {
        std::vector<bool> held;
        for (const Peer& peer : peers) {
            held.push_back(Holds(*peer.client, peer.connection));
        }
        return held;
    };
    const auto withCode = [&](std::unique_ptr<Client> client, const std::string& connection,
                              const std::string& code) {
        client->Send(AccessCodeLine(code) + "\n");
        EXPECT_TRUE(Answered(*client, connection, "ACCEPTED")) << connection;
        return Peer{std::move(client), connection};
    };
    const auto without = [&](std::unique_ptr<Client> client, const std::string& connection) {
        EXPECT_TRUE(ServeUntil([&] { return Holds(*client, connection); }, 10s)) << connection;
        return Peer{std::move(client), connection};
    };

    // With the code: a control connection, a video connection and a browser's stream; and one
    // of each port without it.
    std::vector<Peer> before;
    before.push_back(withCode(Control(), "CONTROL", "3172"));
    before.push_back(withCode(Video(), "VIDEO 01", "3172"));
    before.push_back({Stream(Login("3172")), "VIDEO 01"});
    before.push_back(without(Control(), "CONTROL"));
    before.push_back(without(Video(), "VIDEO 01"));
    EXPECT_EQ(held(before), std::vector<bool>(5, true));
    WritePassword("5555", kStatusEnabled, kStatusEnabled);
    EXPECT_EQ(held(before), std::vector<bool>(5, false)) << "after a new code";
    EXPECT_TRUE(before[0].client->ReadToEnd(10s).has_value()) << "the viewer sees it closed";

    // With both rights off nothing needs the code. Switching the video right on ends what came
    // without it; the code of now stays good.
    WritePassword("5555", kStatusDisabled, kStatusDisabled);
    std::vector<Peer> after;
    after.push_back(withCode(Control(), "CONTROL", "5555"));
    after.push_back(without(Control(), "CONTROL"));
    after.push_back(without(Video(), "VIDEO 01"));
    after.push_back({Stream(""), "VIDEO 01"});
    WritePassword("5555", kStatusDisabled, kStatusDisabled);
    EXPECT_EQ(held(after), std::vector<bool>(4, true)) << "the same rights again";
    WritePassword("5555", kStatusEnabled, kStatusDisabled);
    EXPECT_EQ(held(after), (std::vector<bool>{true, false, false, false}))
        << "after the video right went on";
}

// A camera's motion lines go to the control connections that may see video: with the code
// while video needs it, every one once it does not. A line every viewer gets marks how far
// each connection's bytes have come.
TEST_F(NetworkAccessTest, MotionLinesReachOnlyTheControlConnectionsThatMaySeeVideo) {
    const auto received = [&](Client& client, std::string& bytes) {
        return ServeUntil(
            [&] {
                client.Receive(bytes, 0ms);
                return bytes.find("ClearTics \n") != std::string::npos;
            },
            10s);
    };
    std::unique_ptr<Client> withCode = Control();
    withCode->Send(AccessCodeLine("3172") + "\n");
    ASSERT_TRUE(Answered(*withCode, "CONTROL", "ACCEPTED"));
    std::unique_ptr<Client> without = Control();
    ASSERT_TRUE(ServeUntil([&] { return Holds(*without, "CONTROL"); }, 10s));
    struct Row {
        std::string_view videoRight;
        bool withoutCodeSees;
    };
    for (const Row row : {Row{kStatusEnabled, false}, Row{kStatusDisabled, true}}) {
        SCOPED_TRACE(std::string(row.videoRight));
        WritePassword("3172", row.videoRight, kStatusEnabled);
        const std::string line = MotionEventLine({4, true});
        m_network->TellVideoViewers(line);
        m_network->BroadcastToViewers("ClearTics ");
        std::string seenWithCode, seenWithout;
        ASSERT_TRUE(received(*withCode, seenWithCode));
        ASSERT_TRUE(received(*without, seenWithout));
        EXPECT_NE(seenWithCode.find(line + "\n"), std::string::npos);
        EXPECT_EQ(seenWithout.find(line + "\n") != std::string::npos, row.withoutCodeSees);
    }
}

}  // namespace
}  // namespace vyra
