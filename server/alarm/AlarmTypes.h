#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyra {

// The panel's state as ALARMSTATE entry 0 holds it: "DISARMED", "ARMING" (during the ALARM
// SET DELAY), "ARMED", "INTRUDER" (an enabled sensor fired while armed). An empty value, as the
// factory settings have it, is disarmed.
enum class AlarmState { Disarmed, Arming, Armed, Intruder };
std::string_view AlarmStateText(AlarmState state);
// Nothing for a text that names no state; "" is Disarmed.
std::optional<AlarmState> ParseAlarmState(std::string_view text);

// The five ALARMSENSOR entries, in entry order.
inline constexpr int kAlarmSensorCount = 5;

// Where a sensor's signal comes from: one line of Settings/AlarmSensorSource.ini each.
struct AlarmSensorSource {
    enum class Kind { None, Cameras, Mqtt, Http };
    Kind kind = Kind::None;
    std::vector<int> cameras;  // Cameras: their motion events
    std::string topic;         // Mqtt: the topic whose payload says on or off
    bool operator==(const AlarmSensorSource&) const = default;
};
using AlarmSensorSources = std::array<AlarmSensorSource, kAlarmSensorCount>;
inline constexpr char kAlarmSensorSourceFileName[] = "AlarmSensorSource.ini";

// An enabled sensor fired while the panel was armed.
struct Intrusion {
    int sensor = 0;           // entry 0 to 4
    std::string sensorLabel;  // "MOTION SENSOR 1"
    std::vector<int> cameras; // the cameras whose motion fired it, if any
    std::chrono::system_clock::time_point when{};
};

// What the panel has carried out once a delay after an intrusion runs out. Each is given
// the contacts of its group as the settings have them; implementations send in the background
// and never block the caller.
class AlarmAlerts {
public:
    virtual ~AlarmAlerts() = default;
    virtual void SoundSiren(const Intrusion& intrusion) = 0;
    virtual void SilenceSiren() = 0;
    virtual void SendEmails(const Intrusion& intrusion) = 0;
    virtual void SendTexts(const Intrusion& intrusion) = 0;
    virtual void PlaceCalls(const Intrusion& intrusion) = 0;
    // The panel was disarmed: deliveries still waiting or being retried stop.
    virtual void CancelPending() = 0;
};

// Who hears what the panel does besides its alerts (the MQTT publisher, the screens).
class AlarmListener {
public:
    virtual ~AlarmListener() = default;
    virtual void AlarmStateChanged(AlarmState state) = 0;
    virtual void Intruded(const Intrusion& intrusion) = 0;
};

}  // namespace vyra
