#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StationFolderTest.h"
#include "server/alarm/AlarmPanel.h"
#include "server/alarm/AlarmSensorSources.h"

namespace vyra {
namespace {

using namespace std::chrono_literals;
using testing_support::StationFolderTest;

// Says every call in order, as "siren on", "emails MOTION SENSOR 1 1 3".
class RecordingAlerts : public AlarmAlerts {
public:
    void SoundSiren(const Intrusion&) override { calls.push_back("siren on"); }
    void SilenceSiren() override { calls.push_back("siren off"); }
    void SendEmails(const Intrusion& intrusion) override { Add("emails", intrusion); }
    void SendTexts(const Intrusion& intrusion) override { Add("texts", intrusion); }
    void PlaceCalls(const Intrusion& intrusion) override { Add("calls", intrusion); }
    void CancelPending() override { calls.push_back("cancel"); }

    std::vector<std::string> calls;

private:
    void Add(const std::string& what, const Intrusion& intrusion) {
        std::string text = what + " " + intrusion.sensorLabel;
        for (int camera : intrusion.cameras) {
            text += " " + std::to_string(camera);
        }
        calls.push_back(text);
    }
};

class RecordingListener : public AlarmListener {
public:
    void AlarmStateChanged(AlarmState state) override {
        states.emplace_back(AlarmStateText(state));
    }
    void Intruded(const Intrusion& intrusion) override { intrusions.push_back(intrusion.sensor); }
    std::vector<std::string> states;
    std::vector<int> intrusions;
};

class AlarmPanelTest : public StationFolderTest {
public:
    AlarmPanelTest() {
        // Set delay 10 s; siren 2, calls 4, e-mail 3, texts 5 s after an intrusion.
        SettingsGroup delays = m_store.ReadAlarmDelaySettings();
        delays.values = {"10", "2", "4", "3", "5"};
        m_store.WriteAlarmDelaySettings(delays, kTouchscreenUser);
        m_panel.SetAlerts(&m_alerts);
        m_panel.AddListener(&m_listener);
        m_panel.Load();
    }

    void Pass(std::chrono::seconds time) {
        for (auto s = 0s; s < time; ++s) {
            m_now += 1s;
            m_panel.Tick();
        }
    }
    std::string StoredState() { return m_store.ReadAlarmStateSettings().values[0]; }
    void SetSensorStatus(int sensor, std::string_view status) {
        SettingsGroup sensors = m_store.ReadAlarmSensorSettings();
        sensors.statuses[sensor] = std::string(status);
        m_store.WriteAlarmSensorSettings(sensors, kTouchscreenUser);
    }
    void Armed() {
        m_panel.Arm(kTouchscreenUser);
        Pass(10s);
        ASSERT_EQ(m_panel.State(), AlarmState::Armed);
    }

    RecordingAlerts m_alerts;
    RecordingListener m_listener;
    AlarmPanel m_panel{m_store, m_history, m_historyFlag, [this] { return m_now; },
                       DefaultAlarmSensorSources()};
};

TEST_F(AlarmPanelTest, ArmingWaitsForTheSetDelayAndIgnoresSensorsMeanwhile) {
    EXPECT_TRUE(m_panel.Arm("192.0.2.4"));
    EXPECT_FALSE(m_panel.Arm(kTouchscreenUser));
    EXPECT_EQ(StoredState(), "ARMING");
    m_panel.CameraMotion(1);
    Pass(9s);
    EXPECT_EQ(m_panel.State(), AlarmState::Arming);
    Pass(1s);
    EXPECT_EQ(m_panel.State(), AlarmState::Armed);
    EXPECT_EQ(StoredState(), "ARMED");
    EXPECT_EQ(m_listener.states, (std::vector<std::string>{"DISARMED", "ARMING", "ARMED"}));
    EXPECT_TRUE(m_alerts.calls.empty());
}

TEST_F(AlarmPanelTest, WhichSignalsIntrude) {
    struct Case {
        const char* name;
        std::function<void(AlarmPanelTest&)> signal;
        bool intrudes;
    };
    const Case cases[] = {
        {"motion of a camera of MOTION SENSOR 1", [](auto& t) { t.m_panel.CameraMotion(3); },
         true},
        {"motion of a camera of MOTION SENSOR 2", [](auto& t) { t.m_panel.CameraMotion(16); },
         true},
        {"a camera of no sensor", [](auto& t) { t.m_panel.CameraMotion(17); }, false},
        {"a sensor's signal", [](auto& t) { t.m_panel.SensorSignal(0, true); }, true},
        {"a sensor's end of signal", [](auto& t) { t.m_panel.SensorSignal(0, false); }, false},
        {"a sensor that is no sensor", [](auto& t) { t.m_panel.SensorSignal(5, true); }, false},
        {"a disabled sensor",
         [](auto& t) {
             t.SetSensorStatus(2, kStatusDisabled);
             t.m_panel.CameraMotion(3);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_panel.Disarm(kTouchscreenUser);
        SetSensorStatus(2, kStatusEnabled);
        Armed();
        c.signal(*this);
        EXPECT_EQ(m_panel.State(), c.intrudes ? AlarmState::Intruder : AlarmState::Armed);
    }
}

TEST_F(AlarmPanelTest, AnIntrusionAlertsAfterEachDelayInTheirOrder) {
    Armed();
    m_panel.CameraMotion(5);
    m_panel.CameraMotion(2);
    EXPECT_EQ(StoredState(), "INTRUDER");
    EXPECT_EQ(m_listener.intrusions, std::vector<int>{2});
    Pass(1s);
    EXPECT_TRUE(m_alerts.calls.empty());
    Pass(4s);
    EXPECT_EQ(m_alerts.calls,
              (std::vector<std::string>{"siren on", "emails MOTION SENSOR 1 5",
                                        "calls MOTION SENSOR 1 5", "texts MOTION SENSOR 1 5"}));
    // Someone else walking past changes nothing: the alerts went once.
    m_panel.CameraMotion(9);
    Pass(5s);
    EXPECT_EQ(m_alerts.calls.size(), 4u);
}

TEST_F(AlarmPanelTest, DisarmingCancelsTheAlertsStillWaitingAndSilencesTheSiren) {
    Armed();
    m_panel.SensorSignal(1, true);
    Pass(2s);
    EXPECT_TRUE(m_panel.Disarm("192.0.2.4"));
    Pass(10s);
    EXPECT_EQ(m_alerts.calls, (std::vector<std::string>{"siren on", "siren off", "cancel"}));
    EXPECT_EQ(m_panel.State(), AlarmState::Disarmed);
    EXPECT_TRUE(m_panel.PendingAlerts().empty());
    EXPECT_FALSE(m_panel.Disarm(kTouchscreenUser));
}

TEST_F(AlarmPanelTest, TheSirenStopsAfterItsLimitAndStaysOffWhenDisabled) {
    Armed();
    m_panel.SensorSignal(0, true);
    Pass(AlarmPanel::kSirenLimit + 2s);
    EXPECT_EQ(std::count(m_alerts.calls.begin(), m_alerts.calls.end(), "siren off"), 1);
    EXPECT_EQ(m_panel.State(), AlarmState::Intruder);

    m_panel.Disarm(kTouchscreenUser);
    SettingsGroup siren = m_store.ReadAlarmSirenSettings();
    siren.statuses[0] = std::string(kStatusDisabled);
    m_store.WriteAlarmSirenSettings(siren, kTouchscreenUser);
    m_alerts.calls.clear();
    Armed();
    m_panel.SensorSignal(0, true);
    Pass(10s);
    EXPECT_EQ(std::count(m_alerts.calls.begin(), m_alerts.calls.end(), "siren on"), 0);
    EXPECT_EQ(m_alerts.calls.size(), 3u);
}

TEST_F(AlarmPanelTest, ASensorStaysTriggeredForItsUpdateDelay) {
    SettingsGroup sensors = m_store.ReadAlarmSensorSettings();
    sensors.values[4] = "3";
    m_store.WriteAlarmSensorSettings(sensors, kTouchscreenUser);
    m_panel.SensorSignal(4, true);
    Pass(2s);
    EXPECT_TRUE(m_panel.SensorTriggered(4));
    Pass(1s);
    EXPECT_FALSE(m_panel.SensorTriggered(4));
}

TEST_F(AlarmPanelTest, TheStateSurvivesARestart) {
    m_panel.Arm(kTouchscreenUser);
    Pass(4s);
    {
        // Restarted during the set delay: it starts again, then arms.
        AlarmPanel restarted(m_store, m_history, m_historyFlag, [this] { return m_now; },
                             DefaultAlarmSensorSources());
        restarted.Load();
        EXPECT_EQ(restarted.State(), AlarmState::Arming);
        m_now += 10s;
        restarted.Tick();
        EXPECT_EQ(restarted.State(), AlarmState::Armed);
    }
    AlarmPanel restarted(m_store, m_history, m_historyFlag, [this] { return m_now; },
                         DefaultAlarmSensorSources());
    restarted.Load();
    EXPECT_EQ(restarted.State(), AlarmState::Armed);
}

TEST_F(AlarmPanelTest, RemoteWritesArmAndDisarmAndNothingElse) {
    EXPECT_FALSE(m_panel.RequestState("INTRUDER", "192.0.2.4"));
    EXPECT_FALSE(m_panel.RequestState("", "192.0.2.4"));
    EXPECT_EQ(m_panel.State(), AlarmState::Disarmed);
    EXPECT_TRUE(m_panel.RequestState("ARMED", "192.0.2.4"));
    EXPECT_EQ(m_panel.State(), AlarmState::Arming);
    // A write that left its own text in the files is undone.
    SettingsGroup state = m_store.ReadAlarmStateSettings();
    state.values[0] = "junk";
    m_store.WriteAlarmStateSettings(state, "192.0.2.4");
    EXPECT_FALSE(m_panel.RequestState("junk", "192.0.2.4"));
    EXPECT_EQ(StoredState(), "ARMING");
    EXPECT_TRUE(m_panel.RequestState("DISARMED", "192.0.2.4"));
    EXPECT_EQ(StoredState(), "DISARMED");
}

TEST_F(AlarmPanelTest, AFactoryRestoreDisarms) {
    Armed();
    m_panel.SensorSignal(0, true);
    m_store.RestoreFactorySettings();
    m_panel.StateWritten();
    EXPECT_EQ(m_panel.State(), AlarmState::Disarmed);
    EXPECT_EQ(m_alerts.calls, std::vector<std::string>{"cancel"});
}

TEST_F(AlarmPanelTest, TheHistorySaysWhoArmedAndDisarmedTheIntrusionAndAWrongCode) {
    m_panel.Arm("192.0.2.4");
    Pass(10s);
    m_panel.CameraMotion(12);
    Pass(3s);
    m_panel.WrongCode(kTouchscreenUser);
    m_panel.Disarm(kTouchscreenUser);
    std::string all;
    for (const std::string& line : HistoryLines()) {
        all += line.substr(11) + "\n";
    }
    for (const char* expected :
         {"192.0.2.4_ALARMSTATE_", "VALUE CHANGED TO \"ARMING\"",
          "TOUCHSCREEN_ALARMSTATE_", "INTRUDER: MOTION SENSOR 2, CAMERAS 12", "ALERT: SIREN",
          "ALERT: EMAILS", "WRONG CODE: ALARM NOT DISARMED", "VALUE CHANGED TO \"DISARMED\""}) {
        EXPECT_NE(all.find(expected), std::string::npos) << expected << " in\n" << all;
    }
}

TEST(AlarmSensorSources, LinesInEntryOrderWithBadOnesLeavingTheirSensorWithout) {
    using Kind = AlarmSensorSource::Kind;
    struct Case {
        const char* text;
        std::array<Kind, kAlarmSensorCount> kinds;
    };
    const Case cases[] = {
        {"http\r\nmqtt home/door\r\ncameras 1 2\r\nNone\r\ncameras 3-5\r\n",
         {Kind::Http, Kind::Mqtt, Kind::Cameras, Kind::None, Kind::Cameras}},
        {"# comment\n\nhttp\n", {Kind::Http, Kind::None, Kind::None, Kind::None, Kind::None}},
        {"bogus\nhttp\n", {Kind::None, Kind::Http, Kind::None, Kind::None, Kind::None}},
        {"cameras 0\ncameras 17\ncameras 5-2\ncameras\nhttp\n",
         {Kind::None, Kind::None, Kind::None, Kind::None, Kind::Http}},
        {"mqtt a/+/b\nmqtt\nmqtt a b\nhttp x\nhttp\n",
         {Kind::None, Kind::None, Kind::None, Kind::None, Kind::Http}},
        {"", {Kind::None, Kind::None, Kind::None, Kind::None, Kind::None}},
    };
    for (const Case& c : cases) {
        const AlarmSensorSources sources = ParseAlarmSensorSources(c.text);
        for (int sensor = 0; sensor < kAlarmSensorCount; ++sensor) {
            EXPECT_EQ(sources[sensor].kind, c.kinds[sensor]) << c.text << " sensor " << sensor;
        }
    }
    const AlarmSensorSources parsed = ParseAlarmSensorSources("mqtt home/door\ncameras 3-5 1\n");
    EXPECT_EQ(parsed[0].topic, "home/door");
    EXPECT_EQ(parsed[1].cameras, (std::vector<int>{3, 4, 5, 1}));
}

TEST_F(AlarmPanelTest, TheSourceFileIsWrittenWithTheDefaultsAndReadsBack) {
    const AlarmSensorSources first = LoadAlarmSensorSources(m_folders.settings);
    EXPECT_EQ(first, DefaultAlarmSensorSources());
    EXPECT_TRUE(std::filesystem::exists(m_folders.settings / kAlarmSensorSourceFileName));
    EXPECT_EQ(LoadAlarmSensorSources(m_folders.settings), first);
    EXPECT_EQ(first[2].cameras.size(), 8u);
    EXPECT_EQ(first[3].cameras.front(), 9);
}

}  // namespace
}  // namespace vyra
