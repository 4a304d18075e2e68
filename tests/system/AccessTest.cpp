// Remote access with the PASSWORD group's rights on, as a peer on the network meets it: the
// state report stays open and says the code is needed, everything else waits for the code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "StationFixture.h"
#include "TestSupport.h"
#include "protocol/FrameHeader.h"

namespace vyra::system_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets a station of its own with camera 1 and both access rights on. The tests mostly
// talk to it through loopback connections, and use m_station to look at its store, history, folder
// and process from the inside.
class AccessTest : public ::testing::Test {
protected:
    // Everything is set before StartAndListen, so the station has these settings from its first
    // connection on. Both GTEST_SKIP and a failed ASSERT here keep the test body from running, so
    // no test meets a station that isn't listening.
    void SetUp() override {
        m_station.UseFreePorts();
        m_station.SetCamera(1, "test://ball", "10");
        m_station.LimitStream(1, "30", "50");
        m_station.RequireAccessCode(true, true);  // as the factory settings have it
        const Station::Started started = m_station.StartAndListen();
        if (started == Station::Started::AnotherStationRuns) {
            GTEST_SKIP() << "another station runs on this machine";
        }
        ASSERT_EQ(started, Station::Started::Listening);
    }

    // Adds the line end itself, so requests are passed without one. An empty result stands for a
    // reply of the end mark alone; a reply that never completes also fails the EXPECT, which names
    // the request.
    std::vector<std::string> Reply(LoopbackClient& peer, const std::string& request) {
        peer.Send(request + "\n");
        std::vector<std::string> lines;
        EXPECT_TRUE(peer.ReadReply(lines)) << request;
        return lines;
    }
    // The lines of the state report (it has no end mark): read until the quiet after it.
    static std::vector<std::string> StateReport(LoopbackClient& peer) {
        // The report counts as finished once a second passes without a line, so a call on an open
        // connection takes at least that long. Reading to the quiet also leaves no report lines
        // behind for the next Reply to take in.
        peer.Send("GetServerState \n");
        std::vector<std::string> lines;
        std::string line;
        while (peer.ReadLine(line, 1s)) {
            lines.push_back(line);
        }
        return lines;
    }
    static bool Contains(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    Station m_station;
};

TEST_F(AccessTest, SettingsAndListsWaitForTheCodeAndTheStateReportSaysSo) {
    LoopbackClient peer(m_station.ControlPort());
    EXPECT_TRUE(Contains(StateReport(peer), "AccessCode Required "));
    EXPECT_EQ(Reply(peer, "ReadPasswordFile"), std::vector<std::string>{}) << "the end mark alone";
    EXPECT_EQ(Reply(peer, "ReadVideoArchiveFile"), std::vector<std::string>{});
    // Neither this upload nor the button press may be answered. The next Reply checks that: a line
    // from either would stand before "AccessCode Refused " and the comparison would fail.
    peer.Send("WriteShutdownFile \nSYSTEM\n\nDISABLED\n\x04");
    peer.Send("PressButton Record \n");
    EXPECT_EQ(Reply(peer, "AccessCode 1111 "), std::vector<std::string>{"AccessCode Refused "});
    EXPECT_EQ(m_station.Store().ReadShutdownSettings().statuses[0], "ENABLED")
        << "the upload was read and dropped";

    // One wrong code doesn't spoil the connection: the same peer may still present the right one.
    EXPECT_EQ(Reply(peer, "AccessCode 3172 "), std::vector<std::string>{"AccessCode Accepted "});
    EXPECT_EQ(Reply(peer, "ReadShutdownFile").size(), 3u);
    // Even a peer that gave the code gets this line of the block masked.
    EXPECT_EQ(Reply(peer, "ReadPasswordFile")[3], "********");
    EXPECT_FALSE(Contains(StateReport(peer), "AccessCode Required "));
    EXPECT_TRUE(Contains(StateReport(peer), "SetNewLiveState LivePreviewShowDisplayWindow "))
        << "the refused Record press changed nothing";

    // The first peer is still connected and accepted, from the same loopback address, so an empty
    // reply here shows that acceptance belongs to one connection and not to the address.
    LoopbackClient other(m_station.ControlPort());
    EXPECT_EQ(Reply(other, "ReadShutdownFile"), std::vector<std::string>{})
        << "the code goes with its connection";

    const std::string history = m_station.History();
    EXPECT_NE(history.find("_127.0.0.1_INTERNET_"), std::string::npos);
    EXPECT_NE(history.find("CONTROL ACCESS CODE REFUSED"), std::string::npos);
    EXPECT_NE(history.find("CONTROL ACCESS CODE ACCEPTED"), std::string::npos);
    EXPECT_FALSE(testing_support::ShowsCode(history, "3172"));
    EXPECT_FALSE(testing_support::ShowsCode(history, "1111"));

    // Nothing the station wrote holds the code but its own value file: no other settings file,
    // page, history or output. The program (whose factory settings hold it) and the recordings
    // (pictures) are not searched.
    const std::regex code("(^|[^0-9])3172([^0-9]|$)");
    // The code only counts as a number of its own: "code=3172;" matches, while 3172 inside a
    // longer run of digits, such as 131720, does not. Otherwise a port or a time could fail the
    // test by chance.
    const fs::path folder = m_station.Folder();
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const fs::path relative = fs::relative(entry.path(), folder);
        // The first part of the relative path decides for Video, so recordings are passed over at
        // any depth, while the value file is left out by its whole path and other files in
        // Settings are still searched.
        if (!entry.is_regular_file() || *relative.begin() == "Video" || relative == "VyraServer" ||
            relative == fs::path("Settings") / "PASSWORDValue.ini") {
            continue;
        }
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        EXPECT_FALSE(std::regex_search(text, code)) << relative;
    }
    // Reading takes the output out of QProcess's buffers, so it is kept in a variable for both the
    // search and the failure message.
    const QByteArray output =
        m_station.Process().readAllStandardOutput() + m_station.Process().readAllStandardError();
    EXPECT_FALSE(std::regex_search(output.toStdString(), code)) << output.toStdString();
}

TEST_F(AccessTest, AVideoConnectionGetsNoFrameBeforeTheCodeAndAWrongOneClosesIt) {
    LoopbackClient video(m_station.VideoPort(1));
    // The stream settings go ahead of the code on purpose: they must not start the frames, and
    // afterwards the code alone must be enough to start them.
    video.Send("SetInternetFrameRate 30 \nSetInternetJPEGQuality 050 \n");
    std::string bytes;
    EXPECT_FALSE(video.ReadBytes(1, bytes, 2s)) << "nothing before the code";
    video.Send("AccessCode 3172 \n");
    std::string header;
    // An ASSERT, because parsing a header that did not arrive in full would say nothing about the
    // frame.
    ASSERT_TRUE(video.ReadBytes(16, header, 10s));
    EXPECT_TRUE(ParseFrameHeader(header).has_value());

    // Stricter than the control port, where a peer may try again after a refusal: here the first
    // wrong code ends the connection.
    LoopbackClient wrong(m_station.VideoPort(1));
    wrong.Send("SetInternetFrameRate 30 \nAccessCode 0000 \n");
    wrong.ReadToClose(5s);
    EXPECT_FALSE(wrong.IsConnected() && wrong.ReadBytes(1, bytes, 1s));
}

TEST_F(AccessTest, FiveWrongCodesLockTheAddressOut) {
    // A connection is closed after three; the address counts them all.
    for (int wrong = 0; wrong < 5;) {
        LoopbackClient guesser(m_station.ControlPort());
        for (int i = 0; i < 3 && wrong < 5; ++i, ++wrong) {
            EXPECT_EQ(Reply(guesser, "AccessCode 99" + std::to_string(wrong) + " "),
                      std::vector<std::string>{"AccessCode Refused "});
        }
    }
    // A fresh connection, so only the count kept for the address can refuse it. The reply is the
    // same as for a wrong code; the history is where the lockout is told apart.
    LoopbackClient peer(m_station.ControlPort());
    EXPECT_EQ(Reply(peer, "AccessCode 3172 "), std::vector<std::string>{"AccessCode Refused "})
        << "even the right code, for a minute";
    EXPECT_EQ(Reply(peer, "ReadShutdownFile"), std::vector<std::string>{});
    EXPECT_NE(m_station.History().find("REFUSED (TOO MANY WRONG CODES)"), std::string::npos);
}

TEST_F(AccessTest, WithBothRightsOffTheExchangeIsTheOldOne) {
    LoopbackClient peer(m_station.ControlPort());
    ASSERT_EQ(Reply(peer, "AccessCode 3172 "), std::vector<std::string>{"AccessCode Accepted "});
    std::vector<std::string> block = Reply(peer, "ReadPasswordFile");
    // Guards the indexes below: the last two of the nine lines are overwritten, and the rest goes
    // back as it was read.
    ASSERT_EQ(block.size(), 9u);
    block[7] = "DISABLED";
    block[8] = "DISABLED";
    std::string upload = "WritePasswordFile \n";
    for (const std::string& line : block) {
        upload += line + "\n";
    }
    peer.Send(upload + "\x04");
    // The upload is not answered here, so the store is polled until the block's last line has
    // arrived in it. The connections below must not open before that, or they could still meet the
    // old rights.
    ASSERT_TRUE(WaitFor(
        [&] { return m_station.Store().ReadPasswordSettings().statuses[2] == "DISABLED"; }));

    // New connections are needed here: the first peer has presented the code, so its being served
    // would prove nothing about the rights.
    LoopbackClient plain(m_station.ControlPort());
    EXPECT_FALSE(Contains(StateReport(plain), "AccessCode Required "));
    EXPECT_EQ(Reply(plain, "ReadShutdownFile").size(), 3u);
    LoopbackClient video(m_station.VideoPort(1));
    video.Send("SetInternetFrameRate 30 \n");
    std::string header;
    EXPECT_TRUE(video.ReadBytes(16, header, 10s)) << "frames without a code";
}

}  // namespace
}  // namespace vyra::system_test
