#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/alarm/AlarmTypes.h"
#include "server/settings/AppEnvironment.h"
#include "server/settings/SettingsStore.h"
#include "server/settings/UserHistory.h"

namespace vyra {

// The alarm panel: armed and disarmed by people, fired by its sensors, and after each delay of
// ALARMDELAY the alerts. Its state lives in ALARMSTATE, written through the settings store, so it
// survives a restart and the viewers see it in their mirror. Time moves only through the clock
// it is given and Tick, which the station calls once a second (tests move a clock by hand).
// User-interface thread only.
class AlarmPanel {
public:
    // The siren stops by itself after this, disarmed or not: a siren that never ends is a
    // nuisance to the neighbours and helps nobody.
    static constexpr std::chrono::minutes kSirenLimit{3};
    enum class Alert { Siren, Call, Email, Text };

    AlarmPanel(SettingsStore& store, UserHistory& history, HistoryFlag& historyFlag,
               WallClock clock, AlarmSensorSources sources);

    void SetAlerts(AlarmAlerts* alerts) { m_alerts = alerts; }
    void AddListener(AlarmListener* listener);

    // At the start: the state ALARMSTATE holds. An interrupted ALARM SET DELAY starts again; an
    // intruder stays one until disarmed, without alerting anew.
    void Load();
    // ALARMSTATE was written by another than the panel (a factory restore): the panel follows.
    void StateWritten();

    // False when nothing changed (already armed, already disarmed). by is who asked, as the
    // history writes users ("TOUCHSCREEN" or a viewer's address).
    bool Arm(std::string_view by);
    bool Disarm(std::string_view by);
    // A write of ALARMSTATE from outside: "ARMED" arms, "DISARMED" disarms; anything else is
    // refused, logged, and the stored state stays.
    bool RequestState(std::string_view text, std::string_view by);
    // Someone presented a wrong code to disarm: nothing changes, the history says so.
    void WrongCode(std::string_view by);

    // A sensor's input: on is a signal (motion, a contact opened), off its end. Sensors 0 to 4.
    void SensorSignal(int sensor, bool on);
    // A motion event of a camera started: every "cameras" sensor that names it signals.
    void CameraMotion(int camera);
    // The clock moved on: delays ran out, held sensors fell back.
    void Tick();

    AlarmState State() const { return m_state; }
    const AlarmSensorSources& Sources() const { return m_sources; }
    // The sensor that a POST to the HTTP port may signal, if sensor is one.
    bool IsHttpSensor(int sensor) const;
    bool SensorTriggered(int sensor) const;
    // The alerts still waiting for their delay.
    std::vector<Alert> PendingAlerts() const;

private:
    struct PendingAlert {
        Alert alert;
        std::chrono::system_clock::time_point due;
    };

    void Enter(AlarmState state, std::string_view by);
    void Intrude(int sensor);
    void Fire(Alert alert);
    void StopSiren();
    void Note(std::string_view user, const std::string& text);
    std::chrono::seconds Delay(int entry);
    bool SensorEnabled(int sensor);

    SettingsStore& m_store;
    UserHistory& m_history;
    HistoryFlag& m_historyFlag;
    WallClock m_clock;
    AlarmSensorSources m_sources;
    AlarmAlerts* m_alerts = nullptr;
    std::vector<AlarmListener*> m_listeners;

    AlarmState m_state = AlarmState::Disarmed;
    std::chrono::system_clock::time_point m_armedAt{};
    std::array<std::optional<std::chrono::system_clock::time_point>, kAlarmSensorCount>
        m_triggeredUntil{};
    std::array<std::vector<int>, kAlarmSensorCount> m_signalledCameras{};
    Intrusion m_intrusion;
    std::vector<PendingAlert> m_pending;
    std::optional<std::chrono::system_clock::time_point> m_sirenUntil;
};

}  // namespace vyra
