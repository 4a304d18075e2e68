/*
 * Runs whole Stations without a window and checks what they leave behind: settings files, history
 * lines, notices, recordings, mail and MQTT messages. ManualTimers stands in for the station's
 * timers and moves the wall clock along with them, so an hour passes in one call. Pipelines and
 * network links still work in real time, so their results are awaited with WaitFor, which also
 * keeps the Qt event loop running. Both fixtures take their services from StationCoreTest and
 * report free disk space through m_diskShort. Settings that a station needs from the outset are
 * written before Start; later changes are written to the store and then handed over with
 * ApplyGroup.
 */
#include "server/core/Station.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "MqttBroker.h"
#include "RecordingChecks.h"
#include "SmtpSink.h"
#include "StationCoreTest.h"
#include "platform/system/RecordingSystemCommand.h"
#include "protocol/GroupEntries.h"
#include "server/alarm/AlarmMail.h"
#include "server/motion/MotionSettings.h"

namespace vyra {
namespace {

using namespace std::chrono_literals;

// The station's timers on the test's clock: moving time on fires every timer that falls due,
// in order, each at its moment.
class ManualTimers {
public:
    // The clock belongs to the caller and is changed in place, so whoever reads it sees the time
    // that Advance has reached.
    explicit ManualTimers(std::chrono::system_clock::time_point& now) : m_now(now) {}

    // The station owns the timers it gets; this object keeps only plain pointers to them and never
    // drops one. So Advance may run only while every timer made here still lives, and this object
    // must outlive the factory and its timers.
    StationTimerFactory Factory() {
        return [this](std::function<void()> expired) -> std::unique_ptr<StationTimer> {
            auto timer = std::make_unique<Timer>(*this, std::move(expired));
            m_timers.push_back(timer.get());
            return timer;
        };
    }

    // Runs whatever the station asked for in between (the cameras' news reaches it through
    // the event loop).
    void Advance(std::chrono::milliseconds by) {
        // The end is fixed before any timer fires, so a callback that starts or restarts a timer
        // cannot lengthen the advance. With a tick of 1000 ms and a watch of 8000 ms, both started
        // at zero, advancing by 8 s fires the tick eight times and the watch once.
        const std::chrono::milliseconds end = m_elapsed + by;
        while (true) {
            Timer* next = nullptr;
            for (Timer* timer : m_timers) {
                // The strict comparison settles ties: of two timers due at the same moment, the
                // one made first fires first.
                if (timer->active && timer->due <= end && (!next || timer->due < next->due)) {
                    next = timer;
                }
            }
            if (!next) {
                break;
            }
            // The wall clock moves before the callback runs, so a file name or history line made
            // in it carries the moment the timer fell due, not the end of the advance.
            m_now += next->due - m_elapsed;
            m_elapsed = next->due;
            // The next due time is set before the callback, so a Start or Stop made inside it has
            // the last word. The period must be above zero, or the same timer would stay due and
            // the loop would never end.
            next->due += next->period;
            next->expired();
            // Events queued by this callback are handled before the next timer moves the clock on,
            // so they too see the right time.
            QCoreApplication::processEvents();
        }
        // What is left after the last timer still counts. Advancing by 2.5 s with a 1 s tick fires
        // twice, and the next tick is then half a second away.
        m_now += end - m_elapsed;
        m_elapsed = end;
    }

private:
    struct Timer : StationTimer {
        Timer(ManualTimers& owner, std::function<void()> expired)
            : owner(owner), expired(std::move(expired)) {}
        // Starting a running timer again counts a full period from now and forgets the old due
        // time.
        void Start(std::chrono::milliseconds every) override {
            period = every;
            due = owner.m_elapsed + every;
            active = true;
        }
        // Period and due time stay as they were, so Period still answers for a stopped timer.
        void Stop() override { active = false; }
        bool IsActive() const override { return active; }
        std::chrono::milliseconds Period() const override { return period; }

        ManualTimers& owner;
        std::function<void()> expired;
        std::chrono::milliseconds period{0};
        std::chrono::milliseconds due{0};
        bool active = false;
    };

    std::chrono::system_clock::time_point& m_now;
    // Time advanced since this object was made. Due times are on this same scale, not on the wall
    // clock.
    std::chrono::milliseconds m_elapsed{0};
    std::vector<Timer*> m_timers;
};

// Waits in real time for work done by other threads; the manual timers stand still meanwhile. The
// condition is tested before the clock, so one that holds already returns at once, and it is
// tested at least once whatever the limit.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        // News from other threads reaches the station as queued events. Without this call a
        // condition that depends on them would stay false until the limit.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class StationTest : public testing_support::StationCoreTest {
protected:
    // Members are built in the order of their declaration and destroyed in reverse: the command,
    // the disk flag and the timers come before the station that uses them, and are still there
    // while it is taken down.
    StationTest()
        : m_timers(m_now),
          m_services(WithFreeSpace(ServicesWith(m_command))),
          m_station(m_services, m_timers.Factory()) {}

    // The function is asked afresh for each reading and looks at the folder each time. With
    // m_diskShort set it reports 900 MB free while kOld exists, and 50 GiB of 100 GiB as soon as
    // that file is gone, so the shortage ends through the station's own deleting.
    StationServices WithFreeSpace(StationServices services) {
        // While the disk is short, only deleting the old recording makes room.
        services.freeSpace = [this] {
            const bool short_ = m_diskShort && std::filesystem::exists(m_folders.video / kOld);
            return std::optional<DiskSpace>({short_ ? 900'000'000ull : 50ull << 30, 100ull << 30});
        };
        return services;
    }
    // Folder order is unspecified, so the names are sorted: by camera number first, then by start
    // time. Files of other kinds in the folder are left out.
    std::vector<std::string> Recordings() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folders.video)) {
            if (entry.path().extension() == ".avi") {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    bool HoldsAPicture(const std::string& name) {
        return WaitFor([&] { return testing_support::HoldsAPicture(m_folders.video / name); });
    }

    // A recording of camera 5 from the day before, with an end time in its name. It sorts after
    // those of camera 1 in the lists the tests expect.
    static constexpr const char* kOld = "05_2026_12_13_07_00_00-2026_12_13_08_00_00.avi";
    RecordingSystemCommand m_command;
    bool m_diskShort = false;
    ManualTimers m_timers;
    StationServices m_services;
    Station m_station;
};

TEST_F(StationTest, TheCamerasAreFreeWhileTheInternetGroupIsRead) {
    m_station.Start();
    // Without INTERNET files the group's defaults ask for the station's public address, which
    // may take seconds; meanwhile the cameras must go on streaming.
    std::vector<bool> cameraFree;
    // Called in the middle of ApplyGroup, so the lock is tried exactly while the group is being
    // read.
    m_externalAddress = [&] {
        std::mutex& cameraLock = m_station.Live().CameraLock(7);
        // The attempt is made on another thread because trying a std::mutex on the thread that may
        // hold it already is undefined. Waiting for its answer here keeps the attempt within the
        // lookup.
        cameraFree.push_back(std::async(std::launch::async, [&cameraLock] {
                                 if (!cameraLock.try_lock()) {
                                     return false;
                                 }
                                 cameraLock.unlock();
                                 return true;
                             }).get());
        return std::string("198.51.100.7");
    };
    m_station.ApplyGroup(GroupKey::Internet, ChangeOrigin::StationScreen);
    // Each holds for an empty list too, so without this line the test would pass if the address
    // were never asked for.
    ASSERT_FALSE(cameraFree.empty()) << "the defaults were read";
    EXPECT_THAT(cameraFree, testing::Each(true));
    EXPECT_EQ(m_station.GroupCopy(GroupKey::Internet).values[0], "198.51.100.7");
}

TEST_F(StationTest, CarriesOutWhatItsPartsAsk) {
    m_station.Start();
    EXPECT_EQ(m_station.StateReport().size(), 6u);

    SettingsGroup call = m_store.ReadAlarmCallSettings();
    call.values[0] = "555 0100";
    m_store.WriteAlarmCallSettings(call, kTouchscreenUser);
    // Writing to the store changes only the file; ApplyGroup is what brings the new value into the
    // group the station works with.
    m_station.ApplyGroup(GroupKey::AlarmCall, ChangeOrigin::Viewer);
    EXPECT_EQ(m_station.GroupCopy(GroupKey::AlarmCall).values[0], "555 0100");

    // A swap writes the groups and applies them: the cameras trade their sources, rates and
    // qualities, the ports stay.
    SettingsGroup video = m_store.ReadVideoSettings();
    video.values[VideoEntries::Source(1)] = "test://ball";
    m_store.WriteVideoSettings(video, kTouchscreenUser);
    SettingsGroup internet = m_store.ReadInternetSettings();
    internet.values[InternetEntries::Quality(2)] = "40";
    m_store.WriteInternetSettings(internet, kTouchscreenUser);
    // Both groups are in force before the swap. Camera 1 then has the ball as its source and
    // camera 2 the quality 40; afterwards camera 2 has the ball and camera 1 the 40.
    m_station.ApplyGroup(GroupKey::Video, ChangeOrigin::StationScreen);
    m_station.ApplyGroup(GroupKey::Internet, ChangeOrigin::StationScreen);
    m_station.SwapCameras(1, 2);
    EXPECT_EQ(m_station.Live().VideoCopy().values[VideoEntries::Source(2)], "test://ball");
    // The swap has to reach the file as well as the running cameras, or the next start would undo
    // it.
    EXPECT_EQ(m_store.ReadVideoSettings().values[VideoEntries::Source(2)], "test://ball");
    EXPECT_EQ(m_station.GroupCopy(GroupKey::Internet).values[InternetEntries::Quality(1)], "40");
    m_station.SwapCameras(0, 17);
    EXPECT_EQ(m_store.ReadVideoSettings().values[VideoEntries::Source(2)], "test://ball")
        << "cameras out of range are ignored";
    EXPECT_TRUE(m_command.Commands().empty());
}

// A camera's motion settings from the browser: into the file, the history (once per change, under
// the address that changed them) and the camera's detector; refused for no camera and when the
// file cannot be written, the settings in force then staying as they were.
TEST_F(StationTest, ChangesAMotionSettingInTheFileTheHistoryAndTheDetector) {
    m_station.Start();
    // The detector comes on in its own time. Waiting for it makes the later wait for "off" prove a
    // change.
    ASSERT_TRUE(WaitFor([&] { return m_station.MotionNow(3).on; }));
    CameraMotionSettings asked;
    asked.on = false;
    // Beyond the upper limit on purpose: 12 is accepted but kept as kMostSensitive, which the
    // history line gives as 10. The two mask cells set below become its "2 CELLS IGNORED".
    asked.sensitivity = 12;
    asked.mask.set(0).set(5);
    CameraMotionSettings kept = asked;
    kept.sensitivity = kMostSensitive;
    const std::filesystem::path file = m_folders.settings / kMotionSettingsFileName;
    const std::string said = "CAMERA 03 MOTION DETECTION OFF, SENSITIVITY 10, 2 CELLS IGNORED";
    // A line counts only if it holds both the address and the text, so a change noted under
    // another origin would not be found.
    const auto saidTimes = [&] {
        const std::vector<std::string> lines = HistoryLines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("192.0.2.7") != std::string::npos &&
                   line.find(said) != std::string::npos;
        });
    };
    // The second round repeats the same request. It succeeds again, but as nothing changes the
    // count of history lines stays at one.
    for (int time = 0; time < 2; ++time) {
        EXPECT_TRUE(m_station.ChangeMotionSettings(3, asked, "192.0.2.7"));
        // Cameras count from 1 and the settings from 0, so camera 3 is at index 2.
        EXPECT_EQ(ReadMotionSettings(file)[2], kept);
        EXPECT_EQ(m_station.MotionSettingsNow()[2], kept);
        EXPECT_EQ(saidTimes(), 1) << "a change is said once";
    }
    EXPECT_TRUE(WaitFor([&] { return !m_station.MotionNow(3).on; }));
    for (int camera : {0, 17}) {
        EXPECT_FALSE(m_station.ChangeMotionSettings(camera, asked, "192.0.2.7")) << camera;
    }

    std::filesystem::remove(file);
    // A folder that is not empty takes the file's place, so the settings can neither be written
    // into it nor moved over it.
    std::filesystem::create_directories(file / "in the way");
    EXPECT_FALSE(m_station.ChangeMotionSettings(4, asked, "192.0.2.7"));
    // The refused request left no trace: camera 4 keeps its default settings, and its detector
    // stays on.
    EXPECT_EQ(m_station.MotionSettingsNow()[3], CameraMotionSettings{});
    EXPECT_TRUE(m_station.MotionNow(4).on);
}

TEST_F(StationTest, SaysOnItsScreenWhenTheEventIndexCannotBeOpened) {
    m_station.Start();
    EXPECT_FALSE(m_events.IsShown(NoticeId::EventIndexUnusable));
    StationServices services = m_services;
    services.folders.video = m_folder / "OtherVideo";
    // A folder where the index's file should be.
    std::filesystem::create_directories(services.folders.video / EventIndex::kFileName);
    // Shares everything with the first station but the video folder. The first one showed no such
    // notice, so the one expected below comes from this station.
    Station other(services, m_timers.Factory());
    other.Start();
    EXPECT_TRUE(m_events.IsShown(NoticeId::EventIndexUnusable));
    EXPECT_THAT(HistoryLines(),
                testing::Contains(testing::HasSubstr("EVENT INDEX CANNOT BE OPENED")));
    other.TearDown();
}

TEST_F(StationTest, AsksOnItsScreenToChangeTheFactoryCodeWhileARightUsesIt) {
    m_station.Start();
    EXPECT_TRUE(m_events.IsShown(NoticeId::FactoryAccessCode)) << "the factory settings";
    struct Case {
        const char* code;
        std::string_view video;
        std::string_view settings;
        bool shown;
    };
    const Case cases[] = {
        {"80417", kStatusEnabled, kStatusEnabled, false},
        {"3172", kStatusDisabled, kStatusEnabled, true},
        {"3172", kStatusDisabled, kStatusDisabled, false},
        {"3172", kStatusEnabled, kStatusDisabled, true},
    };
    // Each case starts from what the one before left, and each turns the notice over: off, on,
    // off, on. It is shown while the code is 3172 and at least one of the two rights is enabled.
    for (const Case& change : cases) {
        testing_support::WritePasswordGroup(m_store, change.code, change.video, change.settings);
        m_station.ApplyGroup(GroupKey::Password, ChangeOrigin::StationScreen);
        EXPECT_EQ(m_events.IsShown(NoticeId::FactoryAccessCode), change.shown)
            << change.code << " " << change.video << " " << change.settings;
    }
}

TEST_F(StationTest, WithoutAWindowItRecordsRollsOverHourlyAndKeepsRoomOnTheDisk) {
    EXPECT_FALSE(m_station.Timer(Station::TimerId::HourlyRollover).IsActive());
    const std::string old = kOld;
    std::ofstream(m_folders.video / old) << "frames";
    // Large enough that deleting it makes room (sparse: it costs nothing).
    std::filesystem::resize_file(m_folders.video / old, 300'000'000);
    // The camera's settings are written before Start, so the station comes up with a source to
    // record.
    RecordCamera(1, "test://smpte");
    m_station.Start();
    EXPECT_EQ(m_station.Timer(Station::TimerId::ClockTick).Period(), 1000ms);
    EXPECT_EQ(m_station.Timer(Station::TimerId::FreeSpaceWatch).Period(), 8000ms);
    EXPECT_EQ(m_station.Timer(Station::TimerId::HourlyRollover).Period(), 3'600'000ms);
    m_station.PressRecord();
    // The picture comes from a real pipeline, so it is awaited before the clock is moved;
    // otherwise an hour could pass before there is a file to roll over.
    ASSERT_TRUE(HoldsAPicture("01_2026_12_14_09_05_07.avi"));

    // Within the hour the watch finds room and nothing changes.
    m_timers.Advance(59min + 59s);
    EXPECT_THAT(Recordings(), testing::ElementsAre("01_2026_12_14_09_05_07.avi", old));
    // On the hour the recording ends with that time and a new one begins.
    m_timers.Advance(1s);
    // The old file closes and takes its final name in the background, so the folder is polled.
    // Both names carry 10:05:07 because the clock stood at that moment when the timer fired.
    ASSERT_TRUE(WaitFor([&] {
        return Recordings() ==
               std::vector<std::string>{"01_2026_12_14_09_05_07-2026_12_14_10_05_07.avi",
                                        "01_2026_12_14_10_05_07.avi", old};
    })) << testing::PrintToString(Recordings());
    ASSERT_TRUE(HoldsAPicture("01_2026_12_14_10_05_07.avi"));

    // Later the disk runs short: the next watch deletes the oldest recordings first, keeps the
    // one being written, and goes on recording once there is room again.
    m_timers.Advance(20min);
    m_diskShort = true;
    m_timers.Advance(8s);
    EXPECT_FALSE(std::filesystem::exists(m_folders.video / old));
    EXPECT_TRUE(std::filesystem::exists(m_folders.video / "01_2026_12_14_10_05_07.avi"));
    // A second watch, which now finds 50 GiB free. Recording must be on after it, for the whole
    // station and for camera 1's engine.
    m_timers.Advance(8s);
    EXPECT_TRUE(m_historyFlag.IsOn());
    EXPECT_EQ(m_station.Live().LiveState(), LiveCaptureShowDisplayWindow);
    EXPECT_TRUE(m_station.Live().Engine(1).IsRecording());
    m_station.TearDown();
    EXPECT_FALSE(m_station.Timer(Station::TimerId::FreeSpaceWatch).IsActive());
}

TEST_F(StationTest, TheMaintenancePassKeepsTheHistoryWithinItsShareOfTheDisk) {
    // A flood of strangers' connections filled four days; sparse files cost nothing here.
    for (const char* day : {"2026_12_10", "2026_12_11", "2026_12_12", "2026_12_13"}) {
        const auto file = m_folders.history / (std::string(day) + "_UserHistory.ini");
        std::ofstream(file) << day
                            << "_198.51.100.9_INTERNET_09:00:00 PORT 4 CONTROL CONNECTED\r\n";
        // Pads each file to 100 MB behind its one line. With 400 MB and today's few lines against
        // a share of 200 MB, dropping two days leaves 200 MB and those lines, still too much, so a
        // third day goes and only the 13th stays.
        std::filesystem::resize_file(file, 100'000'000);
    }
    m_station.Start();
    // One period of the free space watch: 8 s after 09:05:07 is the 09:05:15 in the history line
    // expected below.
    m_timers.Advance(8s);
    // 100 GiB of disk: the share is 200 MB, and today's file has a few lines.
    EXPECT_THAT(m_history.ListUserHistoryFiles(),
                testing::ElementsAre(m_folders.history / "2026_12_14_UserHistory.ini",
                                     m_folders.history / "2026_12_13_UserHistory.ini"));
    EXPECT_THAT(HistoryLines(),
                testing::Contains("2026_12_14_TOUCHSCREEN_HISTORY_09:05:15 USER HISTORY PRUNED: 3 "
                                  "DAYS, 2026_12_10 TO 2026_12_12 (300 MB), TO KEEP IT WITHIN ITS "
                                  "SHARE OF 200 MB OF THE DISK"));
    // Counted after the first pass, so that a second pass which writes even one line is noticed.
    const std::size_t lines = HistoryLines().size();
    m_timers.Advance(8s);
    EXPECT_EQ(HistoryLines().size(), lines) << "nothing more to prune, nothing said";
}

TEST_F(StationTest, DeletingFromTheArchiveKeepsTheRecordingACameraWrites) {
    const std::string finished = "01_2026_12_14_08_05_07-2026_12_14_09_05_07.avi";
    const std::string writing = "01_2026_12_14_09_05_07.avi";
    std::ofstream(m_folders.video / finished) << "frames";
    RecordCamera(1, "test://smpte");
    m_station.Start();
    m_station.PressRecord();
    ASSERT_TRUE(HoldsAPicture(writing));

    // Both names match the pattern, the finished one and the one being written, so only the
    // station's knowledge of what is open can spare the second.
    EXPECT_THAT(m_station.Menus().DeleteRecordings("*_2026_12_14_*"), testing::ElementsAre(1));
    EXPECT_THAT(Recordings(), testing::ElementsAre(writing));

    // Kept under its name, the recording gets its end time when it closes.
    m_timers.Advance(10s);
    // A second press ends the recording. The clock is then at 09:05:17, which becomes the end in
    // the file's name.
    m_station.PressRecord();
    ASSERT_TRUE(WaitFor([&] {
        return Recordings() ==
               std::vector<std::string>{"01_2026_12_14_09_05_07-2026_12_14_09_05_17.avi"};
    })) << testing::PrintToString(Recordings());
    m_station.TearDown();
}

TEST_F(StationTest, AnIntruderOnACameraIsMailedWithThatCamerasPictures) {
    const int port = testing_support::FreePort();
    testing_support::SmtpSink sink(m_folder / "mail", port);
    ASSERT_TRUE(sink.Ready());
    testing_support::WriteBytes(
        m_folders.settings / kAlarmMailFileName,
        "server=smtp://127.0.0.1:" + std::to_string(port) + "\nfrom=station@example.test\n");
    // An address to write to, an enabled sensor and the armed state are all in the store before
    // Start, so the station comes up armed without running through a set delay.
    SettingsGroup mail = m_store.ReadAlarmEmailSettings();
    mail.values[0] = "owner@example.test";
    mail.statuses[0] = "ENABLED";
    m_store.WriteAlarmEmailSettings(mail, kTouchscreenUser);
    SettingsGroup sensors = m_store.ReadAlarmSensorSettings();
    sensors.statuses[2] = "ENABLED";  // MOTION SENSOR 1: cameras 1 to 8
    m_store.WriteAlarmSensorSettings(sensors, kTouchscreenUser);
    SettingsGroup armed = m_store.ReadAlarmStateSettings();
    armed.values[0] = "ARMED";
    m_store.WriteAlarmStateSettings(armed, kTouchscreenUser);
    // The moving ball's first motion event is what intrudes.
    RecordCamera(1, "test://ball");
    m_station.Start();
    ASSERT_EQ(m_station.Alarm().State(), AlarmState::Armed);
    ASSERT_TRUE(WaitFor([&] { return m_station.Alarm().State() == AlarmState::Intruder; }));
    // Real time alone does not move the station's timers. Three clock ticks carry it past the
    // intrusion, so that the later picture can be taken.
    m_timers.Advance(3s);

    const std::vector<std::string> mails = sink.Messages(1);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].find("Cameras: 1\r\n"), std::string::npos);
    std::size_t pictures = 0;
    // Stepping one character past each match keeps find from returning the same place for ever.
    // The four names found stand for two pictures, each named twice.
    for (std::size_t at = 0; (at = mails[0].find("name=\"camera1-", at)) != std::string::npos;
         at += 1) {
        ++pictures;
    }
    EXPECT_EQ(pictures, 4u);  // at the intrusion and later, each in two header fields
    // The mail can be in the sink before its history line is written, so the line is waited for
    // rather than read once.
    EXPECT_TRUE(WaitFor([&] {
        for (const std::string& line : HistoryLines()) {
            if (line.find("EMAIL SENT TO owner@example.test") != std::string::npos) {
                return true;
            }
        }
        return false;
    }));
    m_station.TearDown();
}

// A station whose Mqtt.ini names a broker of the test's own.
class StationMqttTest : public testing_support::StationCoreTest {
protected:
    // The station is made last, in the body, because both settings files must exist before it is
    // constructed. The port comes first, since the broker and the broker line in Mqtt.ini share
    // it.
    StationMqttTest()
        : m_port(testing_support::FreePort()),
          m_broker(m_folder / "broker", m_port),
          m_timers(m_now),
          m_services(ServicesWith(m_command)) {
        // Here the shortage does not depend on a file, so nothing the station deletes can end it.
        m_services.freeSpace = [this] {
            return std::optional<DiskSpace>(
                {m_diskShort ? 900'000'000ull : 50ull << 30, 100ull << 30});
        };
        std::ofstream(m_folders.settings / "Mqtt.ini")
            << "broker=mqtt://127.0.0.1:" << m_port << "\nstation=desk\n";
        // The third line ties a sensor to the topic house/door, to which the intrusion test
        // publishes.
        std::ofstream(m_folders.settings / kAlarmSensorSourceFileName)
            << "cameras 1-8\ncameras 9-16\nmqtt house/door\nNone\nNone\n";
        m_station = std::make_unique<Station>(m_services, m_timers.Factory());
    }

    int m_port;
    testing_support::MqttBroker m_broker;
    RecordingSystemCommand m_command;
    bool m_diskShort = false;
    ManualTimers m_timers;
    StationServices m_services;
    std::unique_ptr<Station> m_station;
};

TEST_F(StationMqttTest, TellsTheBrokerOfRecordingCameraSignalsAndLowDisk) {
    ASSERT_TRUE(m_broker.Start());
    // Subscribed before the station starts, so its very first messages are seen as well.
    testing_support::MqttSubscriber subscriber(m_port, "vyra/desk/#");
    ASSERT_TRUE(subscriber.WaitSubscribed());
    m_station->Start();
    ASSERT_NE(m_station->Mqtt(), nullptr);
    EXPECT_TRUE(subscriber.WaitFor("vyra/desk/recording", "OFF"));
    EXPECT_TRUE(subscriber.WaitFor("vyra/desk/disk/low", "OFF"));

    m_station->PressRecord();
    EXPECT_TRUE(subscriber.WaitFor("vyra/desk/recording", "ON"));
    // Reported straight to the live side, without a camera that really fails. Lost and found come
    // one after the other, and both must arrive.
    m_station->Live().SignalLost(3, "refused");
    m_station->Live().SignalRestored(3);
    // The cameras' news is carried out on this thread.
    QCoreApplication::processEvents();
    EXPECT_TRUE(subscriber.WaitFor("vyra/desk/camera/03/signal", "LOST"));
    EXPECT_TRUE(subscriber.WaitFor("vyra/desk/camera/03/signal", "FOUND"));

    // No recording to delete makes room: recording stops and the disk is low.
    m_diskShort = true;
    m_timers.Advance(Station::kFreeSpaceWatchPeriod);
    EXPECT_TRUE(subscriber.WaitFor("vyra/desk/disk/low", "ON"));
    // Asks for the second OFF: the first was sent when the station started and would satisfy a
    // plain wait.
    EXPECT_TRUE(subscriber.WaitFor("vyra/desk/recording", "OFF", 2));

    m_station->TearDown();
    EXPECT_TRUE(subscriber.WaitFor("vyra/desk/status", "offline"));
}

TEST_F(StationMqttTest, TellsTheBrokerWhenACameraSeesMotion) {
    RecordCamera(1, "test://ball");
    ASSERT_TRUE(m_broker.Start());
    testing_support::MqttSubscriber subscriber(m_port, "vyra/desk/camera/#");
    ASSERT_TRUE(subscriber.WaitSubscribed());
    m_station->Start();
    // The watch's news reaches the link through the station's loop.
    EXPECT_TRUE(WaitFor([&] {
        // Looks through what has come in so far, so an ON followed by other messages is still
        // found.
        for (const testing_support::MqttMessage& message : subscriber.Messages()) {
            if (message.topic == "vyra/desk/camera/01/motion" && message.payload == "ON") {
                return true;
            }
        }
        return false;
    }));
    m_station->TearDown();
}

TEST_F(StationMqttTest, AnMqttSensorIntrudesTheArmedStation) {
    testing_support::ArmAtOnceWithSensor(m_store, 2);
    ASSERT_TRUE(m_broker.Start());
    testing_support::MqttSubscriber subscriber(m_port, "#");
    ASSERT_TRUE(subscriber.WaitSubscribed());
    m_station->Start();
    m_station->ArmAlarm(kTouchscreenUser);
    // One tick is enough for the armed state here. The wait for ARMED below also shows that the
    // station's link works before the sensor speaks.
    m_timers.Advance(Station::kClockTickPeriod);
    ASSERT_EQ(m_station->Alarm().State(), AlarmState::Armed);
    ASSERT_TRUE(subscriber.WaitFor("vyra/desk/alarm/state", "ARMED"));

    subscriber.Publish("house/door", "ON");
    // The sensor's message comes back over the broker and through the event loop, so the state is
    // polled while events are handled.
    EXPECT_TRUE(WaitFor([&] { return m_station->Alarm().State() == AlarmState::Intruder; }));
    EXPECT_TRUE(subscriber.WaitFor("vyra/desk/alarm/state", "INTRUDER"));
    EXPECT_TRUE(subscriber.WaitFor("vyra/desk/alarm/intrusion"));
}

TEST_F(StationTest, TheAlarmIsSetOnTheScreenAndDisarmedOnlyWithTheCode) {
    testing_support::WritePasswordGroup(m_store, "80417", kStatusEnabled, kStatusEnabled);
    m_station.Start();
    EXPECT_FALSE(m_events.IsShown(NoticeId::AlarmState));
    m_station.ArmAlarm(kTouchscreenUser);
    EXPECT_TRUE(m_events.IsShown(NoticeId::AlarmState));
    // The ALARM SET DELAY of the factory settings is one second, and runs on the clock tick.
    m_timers.Advance(2s);
    EXPECT_EQ(m_station.GroupCopy(GroupKey::AlarmState).values[0], "ARMED");
    // No code, the code that was replaced, and the right one with a digit too many: the code must
    // match as a whole, not just at its start.
    for (const char* wrong : {"", "3172", "804170"}) {
        EXPECT_FALSE(m_station.DisarmAlarm(wrong, kTouchscreenUser)) << wrong;
    }
    // Only ARMED and DISARMED may be written from outside.
    m_station.WriteAlarmState("INTRUDER", "192.0.2.4");
    EXPECT_EQ(m_store.ReadAlarmStateSettings().values[0], "ARMED");
    EXPECT_TRUE(m_events.IsShown(NoticeId::AlarmState));
    EXPECT_TRUE(m_station.DisarmAlarm("80417", kTouchscreenUser));
    EXPECT_FALSE(m_events.IsShown(NoticeId::AlarmState));
    EXPECT_EQ(m_station.GroupCopy(GroupKey::AlarmState).values[0], "DISARMED");
}

}  // namespace
}  // namespace vyra
