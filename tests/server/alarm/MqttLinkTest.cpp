#include "server/alarm/MqttLink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "CapturedLog.h"
#include "MqttBroker.h"
#include "StationFolderTest.h"
#include "TestSupport.h"
#include "server/alarm/AlarmPanel.h"
#include "server/alarm/AlarmSensorSources.h"
#include "server/events/StationEvents.h"

namespace vyra {
namespace {

using testing_support::CapturedLog;
using testing_support::MqttBroker;
using testing_support::MqttSubscriber;
using testing_support::WaitUntil;

struct SettingsCase {
    const char* name;
    std::vector<std::string> lines;
    // "host:port prefix user password", or "" where no broker is usable.
    std::string taken;
    std::size_t problems;
};

class MqttSettingsParse : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(MqttSettingsParse, TakesWhatItCanAndNamesTheRestWithoutValues) {
    const SettingsCase& row = GetParam();
    std::vector<std::string> problems;
    const std::optional<MqttSettings> settings = ParseMqttSettings(row.lines, problems);
    EXPECT_EQ(settings ? settings->host + ":" + std::to_string(settings->port) + " " +
                             settings->prefix + " " + settings->user + " " + settings->password
                       : "",
              row.taken);
    EXPECT_EQ(problems.size(), row.problems) << testing::PrintToString(problems);
    for (const std::string& problem : problems) {
        EXPECT_EQ(problem.find("s3cret"), std::string::npos) << problem;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MqttSettingsParse,
    ::testing::Values(
        SettingsCase{
            "Full",
            {"broker=mqtt://hub.local:1884", "user = cam", "password=s3cret", "prefix=home/cctv/"},
            "hub.local:1884 home/cctv cam s3cret",
            0},
        SettingsCase{"DefaultPortAndPrefix",
                     {"# comment", "", "BROKER=MQTT://10.0.0.2\r"},
                     "10.0.0.2:1883 vyra  ",
                     0},
        SettingsCase{"BracketedV6", {"broker=mqtt://[::1]:2000"}, "::1:2000 vyra  ", 0},
        SettingsCase{"NoBroker", {"user=cam", "password=s3cret"}, "", 1},
        SettingsCase{"LoginInAddress", {"broker=mqtt://cam:s3cret@hub:1883"}, "", 2},
        SettingsCase{"BadPortAndScheme",
                     {"broker=mqtt://hub:70000", "broker=http://hub", "broker=mqtt://hub:12"},
                     "hub:12 vyra  ",
                     2},
        SettingsCase{"WildcardPrefixUnknownKeyNoEquals",
                     {"broker=mqtt://hub", "prefix=a/+/b", "colour=red", "s3cret"},
                     "hub:1883 vyra  ",
                     3},
        SettingsCase{
            "PasswordWithoutUser", {"broker=mqtt://hub", "password=s3cret"}, "hub:1883 vyra  ", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MqttPayloads, SensorWordsAndTopicLevels) {
    const std::pair<const char*, std::optional<bool>> payloads[] = {
        {"ON", true},       {" on\n", true},     {"1", true},           {"Open", true},
        {"OFF", false},     {"0", false},        {"closed", false},     {"false", false},
        {"", std::nullopt}, {"2", std::nullopt}, {"onn", std::nullopt}, {"maybe", std::nullopt},
    };
    for (const auto& [payload, expected] : payloads) {
        EXPECT_EQ(ParseSensorPayload(payload), expected) << '"' << payload << '"';
    }
    EXPECT_EQ(TopicLevel("front/door #1+"), "front_door__1_");
    EXPECT_EQ(TopicLevel("gate\n"), "gate");
}

class MqttSettingsFile : public testing_support::TemporaryFolderTest {};

TEST_F(MqttSettingsFile, IsMadeTheOwnersAloneAndMissingMeansNoLink) {
    EXPECT_FALSE(ReadMqttSettings(m_folder));
    const std::filesystem::path file = m_folder / "mqtt.INI";
    std::ofstream(file) << "broker=mqtt://127.0.0.1:1\npassword=s3cret\nuser=cam\n";
    ::chmod(file.c_str(), 0644);
    CapturedLog log;
    const std::optional<MqttSettings> settings = ReadMqttSettings(m_folder);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->password, "s3cret");
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(log.Count({"made 0600"}), 1u) << log.Text();
}

// A link to a broker of the test's own, and a subscriber to everything under its station.
class MqttLinkTest : public testing_support::StationFolderTest {
protected:
    MqttLinkTest() : m_port(testing_support::FreePort()) {}

    MqttSettings Settings(const std::string& user = "", const std::string& password = "") const {
        MqttSettings settings;
        settings.host = "127.0.0.1";
        settings.port = m_port;
        settings.station = "gatehouse";
        settings.user = user;
        settings.password = password;
        return settings;
    }

    std::unique_ptr<MqttLink> MakeLink(const MqttSettings& settings,
                                       const AlarmSensorSources& sensors = {}) {
        return std::make_unique<MqttLink>(
            settings, sensors,
            [this](int sensor, bool on) {
                std::lock_guard guard(m_lock);
                m_signals.emplace_back(sensor, on);
            },
            m_events);
    }

    std::vector<std::pair<int, bool>> Signals() const {
        std::lock_guard guard(m_lock);
        return m_signals;
    }

    int m_port;
    mutable std::mutex m_lock;
    std::vector<std::pair<int, bool>> m_signals;
};

TEST_F(MqttLinkTest, PublishesEachHappeningUnderTheStationsTopic) {
    MqttBroker broker(m_folder / "broker", m_port);
    ASSERT_TRUE(broker.Start());
    MqttSubscriber subscriber(m_port, "vyra/gatehouse/#");
    ASSERT_TRUE(subscriber.WaitSubscribed());
    std::unique_ptr<MqttLink> link = MakeLink(Settings());
    // Said before the link is up: they go out once it is.
    link->AlarmStateChanged(AlarmState::Armed);
    link->Intruded({1, "MOTION SENSOR \"2\"", {9, 10}, std::chrono::system_clock::now()});
    ASSERT_TRUE(link->Start());
    ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
    {
        // A retained state reaches one who subscribes afterwards.
        MqttSubscriber later(m_port, "vyra/gatehouse/#");
        const std::optional<testing_support::MqttMessage> state =
            later.WaitFor("vyra/gatehouse/alarm/state", "ARMED");
        ASSERT_TRUE(state);
        EXPECT_TRUE(state->retained);
        EXPECT_TRUE(later.WaitFor("vyra/gatehouse/status", "online"));
    }

    link->SirenChanged(true);
    link->MotionChanged(3, true);
    link->MotionChanged(3, false);
    link->SignalChanged(12, false);
    link->RecordingChanged(true);
    link->LowDiskChanged(true);
    link->MotionChanged(17, true);  // no such camera: nothing
    const std::pair<const char*, const char*> expected[] = {
        {"alarm/siren", "ON"},        {"camera/03/motion", "ON"}, {"camera/03/motion", "OFF"},
        {"camera/12/signal", "LOST"}, {"recording", "ON"},        {"disk/low", "ON"},
    };
    for (const auto& [leaf, payload] : expected) {
        EXPECT_TRUE(subscriber.WaitFor(link->Topic(leaf), payload)) << leaf << " " << payload;
    }
    const std::optional<testing_support::MqttMessage> intrusion =
        subscriber.WaitFor("vyra/gatehouse/alarm/intrusion");
    ASSERT_TRUE(intrusion);
    EXPECT_FALSE(intrusion->retained);
    EXPECT_NE(intrusion->payload.find("\"sensor\":2,\"label\":\"MOTION SENSOR \\\"2\\\"\","
                                      "\"cameras\":[9,10]"),
              std::string::npos)
        << intrusion->payload;
    for (const auto& message : subscriber.Messages()) {
        EXPECT_EQ(message.topic.find("camera/17"), std::string::npos);
    }

    // Leaving in good order says so.
    link->Stop();
    EXPECT_TRUE(subscriber.WaitFor("vyra/gatehouse/status", "offline"));
}

TEST_F(MqttLinkTest, SensorPayloadsReachTheirSensorOnly) {
    MqttBroker broker(m_folder / "broker", m_port);
    ASSERT_TRUE(broker.Start());
    AlarmSensorSources sensors;
    sensors[1] = {AlarmSensorSource::Kind::Mqtt, {}, "house/door"};
    sensors[3] = {AlarmSensorSource::Kind::Mqtt, {}, "garden/+/pir"};
    sensors[4] = {AlarmSensorSource::Kind::Cameras, {1}, "house/window"};
    MqttSubscriber publisher(m_port, "unused");
    ASSERT_TRUE(publisher.WaitSubscribed());
    // A sensor's retained state counts from the start.
    ASSERT_TRUE(publisher.Publish("house/door", "open", true));
    std::unique_ptr<MqttLink> link = MakeLink(Settings(), sensors);
    ASSERT_TRUE(link->Start());
    ASSERT_TRUE(WaitUntil([&] { return Signals().size() == 1; }));

    CapturedLog log;
    publisher.Publish("house/window", "ON");        // not an mqtt sensor
    publisher.Publish("garden/east/pir", "maybe");  // neither on nor off
    publisher.Publish("garden/east/pir", std::string(5000, 'x'));
    publisher.Publish("garden/east/pir", "1");
    publisher.Publish("house/door", "CLOSED");
    ASSERT_TRUE(WaitUntil([&] { return Signals().size() == 3; }));
    const std::vector<std::pair<int, bool>> expected = {{1, true}, {3, true}, {1, false}};
    EXPECT_EQ(Signals(), expected);
    // Nonsense is said once, however often it comes.
    EXPECT_EQ(log.Count({"sensor 4", "neither on nor off"}), 1u) << log.Text();
    for (const std::string& line : log.Lines()) {
        EXPECT_LT(line.size(), 300u);
    }
}

TEST_F(MqttLinkTest, AnMqttSensorIntrudesTheArmedPanelAndTheBrokerHearsOfIt) {
    MqttBroker broker(m_folder / "broker", m_port);
    ASSERT_TRUE(broker.Start());
    testing_support::ArmAtOnceWithSensor(m_store, 2);
    const AlarmSensorSources sources =
        ParseAlarmSensorSources("cameras 1-8\ncameras 9-16\nmqtt house/door\nNone\nNone\n");
    AlarmPanel panel(
        m_store, m_history, m_historyFlag, [this] { return m_now; }, sources);
    std::unique_ptr<MqttLink> link = MakeLink(Settings(), sources);
    panel.AddListener(link.get());
    panel.Load();
    panel.Arm(kTouchscreenUser);
    m_now += std::chrono::seconds(1);
    panel.Tick();
    ASSERT_EQ(panel.State(), AlarmState::Armed);
    MqttSubscriber subscriber(m_port, "#");
    ASSERT_TRUE(subscriber.WaitSubscribed());
    ASSERT_TRUE(link->Start());
    ASSERT_TRUE(subscriber.WaitFor(link->Topic("alarm/state"), "ARMED"));

    subscriber.Publish("house/door", "OPEN");
    // The panel hears its sensors on its own thread, as the station hands them over.
    ASSERT_TRUE(WaitUntil([&] { return !Signals().empty(); }));
    for (const auto& [sensor, on] : Signals()) {
        panel.SensorSignal(sensor, on);
    }
    EXPECT_EQ(panel.State(), AlarmState::Intruder);
    EXPECT_TRUE(subscriber.WaitFor(link->Topic("alarm/state"), "INTRUDER"));
    const std::optional<testing_support::MqttMessage> intrusion =
        subscriber.WaitFor(link->Topic("alarm/intrusion"));
    ASSERT_TRUE(intrusion);
    const std::string label = m_store.ReadAlarmSensorSettings().labels[2];
    EXPECT_NE(intrusion->payload.find("\"sensor\":3,\"label\":\"" + label + "\""),
              std::string::npos)
        << intrusion->payload;
}

TEST_F(MqttLinkTest, WaitsForTheBrokerAndPublishesItsStatesAgainWhenItComesBack) {
    std::unique_ptr<MqttLink> link = MakeLink(Settings());
    ASSERT_TRUE(link->Start());
    ASSERT_TRUE(WaitUntil([&] { return m_events.IsShown(NoticeId::MqttBrokerUnreachable); }));
    link->RecordingChanged(true);

    auto broker = std::make_unique<MqttBroker>(m_folder / "broker", m_port);
    ASSERT_TRUE(broker->Start());
    ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
    EXPECT_FALSE(m_events.IsShown(NoticeId::MqttBrokerUnreachable));
    {
        MqttSubscriber subscriber(m_port, "vyra/gatehouse/#");
        EXPECT_TRUE(subscriber.WaitFor(link->Topic("recording"), "ON"));
    }

    // A broker that restarts without persistence lost the retained topics; they come again.
    broker.reset();
    ASSERT_TRUE(WaitUntil([&] { return !link->IsConnected(); }));
    broker = std::make_unique<MqttBroker>(m_folder / "broker", m_port);
    ASSERT_TRUE(broker->Start());
    ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
    MqttSubscriber later(m_port, "vyra/gatehouse/#");
    EXPECT_TRUE(later.WaitFor(link->Topic("recording"), "ON"));
    const std::vector<StationEvent> events = m_events.RecentEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, "MQTT BROKER UNREACHABLE");
}

TEST_F(MqttLinkTest, LogsInAndNeverSaysThePassword) {
    MqttBroker broker(m_folder / "broker", m_port, {"cam", "Pa55word"});
    ASSERT_TRUE(broker.Start());
    CapturedLog log;
    {
        std::unique_ptr<MqttLink> wrong = MakeLink(Settings("cam", "Wr0ngword"));
        ASSERT_TRUE(wrong->Start());
        ASSERT_TRUE(WaitUntil([&] { return m_events.IsShown(NoticeId::MqttBrokerUnreachable); }));
        EXPECT_FALSE(wrong->IsConnected());
    }
    std::unique_ptr<MqttLink> right = MakeLink(Settings("cam", "Pa55word"));
    ASSERT_TRUE(right->Start());
    EXPECT_TRUE(WaitUntil([&] { return right->IsConnected(); }));
    right->Stop();
    EXPECT_GE(log.Count({"refused"}), 1u) << log.Text();
    EXPECT_EQ(log.Count({"word"}), 0u) << log.Text();
    for (const std::string& notice : m_events.Notices()) {
        EXPECT_EQ(notice.find("word"), std::string::npos);
    }
    for (const StationEvent& event : m_events.RecentEvents()) {
        EXPECT_EQ(event.text.find("word"), std::string::npos);
    }
}

}  // namespace
}  // namespace vyra
