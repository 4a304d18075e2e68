#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include <QObject>

#include "platform/media/DeviceCatalogue.h"
#include "protocol/SettingsCatalogue.h"
#include "server/alarm/AlarmPanel.h"
#include "server/alarm/MqttLink.h"
#include "server/api/StationRequests.h"
#include "server/core/LiveController.h"
#include "server/core/StationAlarmOutputs.h"
#include "server/core/StationMotion.h"
#include "server/core/StationServices.h"
#include "server/core/StationTimer.h"
#include "server/core/StationView.h"
#include "server/engine/VideoArchive.h"
#include "server/events/EventIndex.h"
#include "server/menus/StationMenuData.h"
#include "server/net/StationNetwork.h"

namespace vyra {

// The station apart from its window: it owns what lives longer than one action (the device
// catalogue, the archive, the sixteen cameras and their live states, the network service, the
// frame path from each camera to its viewers) and its own clock: the one-second tick, the
// 8-second free-space watch and the hourly rollover. A window is a view attached to it; without
// one the station records, rolls over and keeps room on the disk all the same.
// User-interface thread only.
class Station : public StationRequests, private AlarmListener {
public:
    // Which of the station's timers: they run from Start until the system is switched off
    // (the tick runs always).
    enum class TimerId { ClockTick, FreeSpaceWatch, HourlyRollover };
    static constexpr std::chrono::milliseconds kClockTickPeriod{1000};
    static constexpr std::chrono::milliseconds kFreeSpaceWatchPeriod{8000};
    static constexpr std::chrono::milliseconds kRolloverPeriod{3'600'000};

    explicit Station(StationServices& services, StationTimerFactory timers = EventLoopTimers());
    ~Station() override;
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // The window that shows the station, or none. Attach before Start; a window detaches itself
    // when it goes.
    void AttachView(StationView* view);

    // Once: the SHUTDOWN group's "SYSTEM" marked enabled, "PROGRAM STARTED" logged, interrupted
    // recordings repaired, the copies of the groups read, the LAYOUT, VIDEO/AUDIO and INTERNET
    // settings applied, then the timers started.
    void Start();
    // Once, at the end: "PROGRAM CLOSED" while the history is on, every recording completed and
    // renamed with no streaming thread left, then every listener and connection closed.
    void TearDown();

    // What the control server, the live page and the menus ask.
    void PressButton(const std::string& name) override;
    void SetPlaybackTime(std::time_t moment) override;
    void SwapCameras(int from, int to) override;
    void ApplyGroup(GroupKey group, ChangeOrigin origin) override;
    std::vector<std::string> StateReport() override;
    std::string AlarmStateNow() override;
    std::vector<std::string> RemoteUsers() override;
    bool IsBeingRecorded(const std::filesystem::path& recording) override;
    std::chrono::system_clock::time_point Now() override { return m_services.clock(); }
    MotionSettings MotionSettingsNow() override { return m_motion->Settings(); }
    bool ChangeMotionSettings(int camera, const CameraMotionSettings& settings,
                              const std::string& by) override {
        return m_motion->Change(camera, settings, by);
    }
    CameraMotionNow MotionNow(int camera) override { return m_motion->Now(camera); }
    std::vector<std::string> MotionLines() override;
    void ArmAlarm(std::string_view by) override;
    bool DisarmAlarm(std::string_view code, std::string_view by) override;
    void WriteAlarmState(std::string_view state, std::string_view by) override;
    bool SignalHttpSensor(int sensor, bool on) override;
    // A camera's motion event started: the sensors that watch it signal.
    void CameraMotion(int camera);
    AlarmPanel& Alarm() { return *m_alarm; }

    void ApplyVideoSettings(bool skipFreeSpaceRule, bool rollover);
    // Switches every camera and port off or on; the free-space watch and the rollover rest
    // while the system is off.
    void SwitchSystem(bool on);
    void PressRecord();
    void PlayArchiveAt(std::time_t moment);
    // Closing asks the view to end its run; restart and power-off run the system's command
    // first.
    void RequestClose();
    void RestartComputer();
    void ShutdownComputer();

    // The timers' work, as each expiry does it. The maintenance pass runs the recordings'
    // free-space rule, then keeps the user history within its share of the disk.
    void OnClockTick();
    void OnMaintenanceTimer();
    void OnRolloverTimer();
    const StationTimer& Timer(TimerId id) const { return *m_timers.at(static_cast<int>(id)); }

    const SettingsGroup& GroupCopy(GroupKey key) const;
    const WallClock& Clock() const { return m_services.clock; }
    LiveController& Live() { return *m_live; }
    const LiveController& Live() const { return *m_live; }
    StationNetwork& Network() { return *m_network; }
    // While the camera's motion event lasts (the tile's red frame).
    bool CameraMoving(int camera) const { return m_motion->Moving(camera); }
    // Every camera's motion events in the time slider's span, as its positions.
    const std::vector<MotionMarkLine>& MotionMarks() const { return m_motionMarks; }
    const DeviceCatalogue& Catalogue() const { return m_catalogue; }
    // What the on-screen menus show and save.
    MenuData& Menus() { return *m_menuData; }
    // The notices the screen shows its owner and the events the station noticed.
    StationEvents& Events() { return m_services.events; }
    const StationEvents& Events() const { return m_services.events; }
    // The link to the MQTT broker that Settings/Mqtt.ini names, or none.
    MqttLink* Mqtt() { return m_mqtt.get(); }
    // What the alarm panel sounds and sends through.
    StationAlarmOutputs& AlarmOutputs() { return *m_alarmOutputs; }

private:
    // The tiles' repaints and the changes of the notices come from any thread; this passes them
    // to the view for as long as one is attached.
    class ViewForwarder : public TileRepaintTarget {
    public:
        void RepaintTile(int camera) override;
        void NoticesChanged();
        void SetTarget(StationView* target);

    private:
        std::mutex m_lock;
        StationView* m_target = nullptr;
    };

    void ReloadCopy(GroupKey key);
    void ReloadLayout();
    // Asks the owner on the screen to change the factory access code while a right needs it.
    void ShowWhetherCodeIsFactory();
    // Recordings that a crash left open are completed before any camera records again.
    void RepairInterruptedRecordings();
    // An index that could not be opened stays on the screen: no event is kept meanwhile.
    void SayWhetherEventIndexIsOpen();
    void ApplyInternetSettings();
    void StartMaintenanceTimers();
    // Day files beyond the history's share of the disk go, oldest first, and this is said.
    void PruneHistory();
    StationTimer& TimerOf(TimerId id) { return *m_timers.at(static_cast<int>(id)); }
    void CamerasChanged();
    // The marks follow the slider's span and the events; viewers read them in the state report.
    void RefreshMotionMarks();
    // What the panel does is shown on the screen, on the live page and to the viewers.
    void AlarmStateChanged(AlarmState state) override;
    void Intruded(const Intrusion& intrusion) override;
    // The station's happenings go to the broker from where they happen, and the broker's
    // sensor signals to the panel.
    void ConnectMqttLink();
    void TellLowDisk();

    StationServices& m_services;
    StationView* m_view = nullptr;
    ViewForwarder m_tiles;

    std::map<GroupKey, SettingsGroup> m_groupCopies;
    DeviceCatalogue m_catalogue;
    // Before the archive, which forgets the events of the recordings it deletes.
    EventIndex m_eventIndex;
    VideoArchive m_archive;
    RestartState m_restart;
    std::unique_ptr<LiveController> m_live;
    std::unique_ptr<StationNetwork> m_network;
    // After the cameras: it stops looking once their last pictures came.
    std::unique_ptr<StationMotion> m_motion;
    std::vector<MotionMarkLine> m_motionMarks;
    std::unique_ptr<StationMenuData> m_menuData;
    // Where the link's thread hands the panel its sensors' signals. The link outlives the
    // deliveries, whose siren worker tells it of the siren until they go.
    std::unique_ptr<QObject> m_uiContext;
    std::unique_ptr<MqttLink> m_mqtt;
    std::unique_ptr<StationAlarmOutputs> m_alarmOutputs;
    // After the outputs, which it alerts through.
    std::unique_ptr<AlarmPanel> m_alarm;
    std::array<std::unique_ptr<StationTimer>, 3> m_timers;
    bool m_started = false;
    bool m_tornDown = false;
};

}  // namespace vyra
