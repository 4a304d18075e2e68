// The alarm panel over the network, as a viewer and a door contact meet it: armed by an upload
// of ALARMSTATE, fired by a POST to the HTTP port, disarmed only with the code.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "StationFixture.h"
#include "TestSupport.h"
#include "server/alarm/AlarmTypes.h"

namespace vyra::system_test {
namespace {

using namespace std::chrono_literals;

class AlarmTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_station.UseFreePorts();
        m_station.RequireAccessCode(false, false);
        SettingsGroup delays = m_station.Store().ReadAlarmDelaySettings();
        delays.values = {"1", "1", "1", "1", "1"};
        m_station.Store().WriteAlarmDelaySettings(delays, kTouchscreenUser);
        std::ofstream(m_station.Folder() / "Settings" / kAlarmSensorSourceFileName)
            << "http\r\nNone\r\ncameras 1-8\r\ncameras 9-16\r\nNone\r\n";
        m_code = m_station.Store().ReadPasswordSettings().values[0];
        const Station::Started started = m_station.StartAndListen();
        if (started == Station::Started::AnotherStationRuns) {
            GTEST_SKIP() << "another station runs on this machine";
        }
        ASSERT_EQ(started, Station::Started::Listening);
    }

    // ALARMSTATE's value as a viewer reads it. The reply is the group's block alone: the
    // panel sends no line of its own that a reply could take in.
    static std::string ReadAlarmState(LoopbackClient& peer) {
        peer.Send("ReadAlarmStateFile\n");
        std::vector<std::string> lines;
        if (!peer.ReadReply(lines) || lines.size() != 3) {
            return "a reply of " + std::to_string(lines.size()) + " lines";
        }
        return lines[1];
    }
    // Reads until ALARMSTATE says state (the delays are a second each), or what it said last.
    static std::string AlarmStateBecomes(LoopbackClient& peer, const std::string& state) {
        std::string seen;
        for (int attempt = 0; attempt < 100 && (seen = ReadAlarmState(peer)) != state; ++attempt) {
            std::this_thread::sleep_for(100ms);
        }
        return seen;
    }
    std::string PostSensor(const std::string& body) {
        LoopbackClient browser(m_station.HttpPort());
        browser.Send("POST /sensor HTTP/1.1\r\nHost: station\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body);
        std::string status;
        browser.ReadLine(status);
        return status;
    }

    Station m_station;
    std::string m_code;
};

TEST_F(AlarmTest, AViewerArmsAContactFiresItAndOnlyTheCodeDisarms) {
    LoopbackClient viewer(m_station.ControlPort());
    UploadAlarmState(viewer, "ARMED");
    EXPECT_EQ(AlarmStateBecomes(viewer, "ARMED"), "ARMED");

    // A sensor that is not "http", or no code, fires nothing.
    EXPECT_EQ(PostSensor("2 on " + m_code), "HTTP/1.0 404 Not Found");
    EXPECT_EQ(PostSensor("1 on"), "HTTP/1.0 403 Forbidden");
    EXPECT_EQ(PostSensor("1 ajar " + m_code), "HTTP/1.0 400 Bad Request");
    EXPECT_EQ(PostSensor("1 open " + m_code), "HTTP/1.0 204 No Content");
    EXPECT_EQ(ReadAlarmState(viewer), "INTRUDER");

    // Without the code presented, even with the settings open to all, no disarming.
    UploadAlarmState(viewer, "DISARMED");
    EXPECT_EQ(ReadAlarmState(viewer), "INTRUDER");
    viewer.Send("AccessCode " + m_code + " \n");
    std::vector<std::string> accepted;
    ASSERT_TRUE(viewer.ReadReply(accepted));
    EXPECT_EQ(accepted, std::vector<std::string>{"AccessCode Accepted "});
    UploadAlarmState(viewer, "DISARMED");
    EXPECT_EQ(AlarmStateBecomes(viewer, "DISARMED"), "DISARMED");

    const std::string history = m_station.History();
    for (const char* expected :
         {"_ALARMSTATE_", "VALUE CHANGED TO \"ARMING\"", "INTRUDER: WINDOW SENSOR",
          "WRONG CODE: ALARM NOT DISARMED", "VALUE CHANGED TO \"DISARMED\""}) {
        EXPECT_NE(history.find(expected), std::string::npos) << expected << " in\n" << history;
    }
}

}  // namespace
}  // namespace vyra::system_test
