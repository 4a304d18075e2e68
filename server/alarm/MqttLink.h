#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/alarm/AlarmTypes.h"
#include "server/alarm/MqttSettings.h"

struct mosquitto;
struct mosquitto_message;

namespace vyra {

class StationEvents;

// The station's link to an MQTT broker: it publishes what happens under
// <prefix>/<station>/... and hands the payloads of the mqtt sensors' topics to the panel.
//   status                 online / offline (retained; offline is also the broker's will)
//   alarm/state            DISARMED, ARMING, ARMED, INTRUDER (retained)
//   alarm/intrusion        {"sensor":..,"label":..,"cameras":[..],"time":..} (an event)
//   alarm/siren            ON / OFF (retained)
//   camera/NN/motion       ON / OFF (retained)
//   camera/NN/signal       LOST / FOUND (retained)
//   recording              ON / OFF (retained)
//   disk/low               ON / OFF (retained)
// It connects and reconnects on a thread of its own with a growing pause; the calls below may
// come from any thread and never wait for the network. What happens while the broker is away
// is not lost: the retained topics go out anew at every connection, and the events wait, up to
// kWaitingEvents of them. The password is never logged.
class MqttLink : public AlarmListener {
public:
    // A sensor (entry 0 to 4) whose topic said on or off; called on the link's own thread.
    using SensorSignal = std::function<void(int sensor, bool on)>;
    static constexpr std::size_t kWaitingEvents = 100;
    static constexpr std::chrono::milliseconds kFirstRetryPause{500};
    static constexpr std::chrono::milliseconds kLongestRetryPause{30'000};
    // Sensor payloads longer than this say nothing we know.
    static constexpr std::size_t kMaxSensorPayload = 64;

    // The sensors whose source is mqtt are subscribed to; the others are left alone.
    MqttLink(MqttSettings settings, const AlarmSensorSources& sensors, SensorSignal signal,
             StationEvents& events);
    ~MqttLink() override;
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Starts the link's thread; false when no client can be made (said in the log).
    bool Start();
    // Says offline, leaves the broker and ends the thread. Also done by the destructor.
    void Stop();
    bool IsConnected() const;
    // The full topic of a leaf such as "alarm/state".
    std::string Topic(std::string_view leaf) const;

    void AlarmStateChanged(AlarmState state) override;
    void Intruded(const Intrusion& intrusion) override;
    void SirenChanged(bool sounding);
    void MotionChanged(int camera, bool started);
    void SignalChanged(int camera, bool present);
    void RecordingChanged(bool recording);
    void LowDiskChanged(bool low);

private:
    struct Message {
        std::string topic;
        std::string payload;
    };
    struct MosquittoDeleter {
        void operator()(mosquitto* client) const;
    };

    void Run();
    // Waits for the pause, which grows each time, or for Stop; false when stopping.
    bool PauseBeforeRetry();
    void Leave();
    void PublishState(std::string_view leaf, std::string payload);
    void PublishEvent(std::string_view leaf, std::string payload);
    // Under m_lock, connected.
    bool Send(const Message& message, bool retained);
    void CameraState(int camera, std::string_view leaf, std::string payload);
    void Unreachable(const std::string& reason);

    static void OnConnect(mosquitto* client, void* self, int result);
    static void OnDisconnect(mosquitto* client, void* self, int result);
    static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message);
    void Connected(int result);
    void Disconnected();
    void Received(std::string_view topic, std::string_view payload);

    const MqttSettings m_settings;
    const std::string m_base;  // "<prefix>/<station>/"
    std::vector<std::pair<int, std::string>> m_sensorTopics;
    // The link's thread only: a sensor's last payload said nothing we know, and that was logged.
    std::array<bool, kAlarmSensorCount> m_nonsenseSaid{};
    const SensorSignal m_signal;
    StationEvents& m_events;
    std::unique_ptr<mosquitto, MosquittoDeleter> m_client;
    std::thread m_thread;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_connected = false;
    bool m_outageSaid = false;
    std::chrono::milliseconds m_retryPause = kFirstRetryPause;
    std::map<std::string, std::string> m_retained;  // topic to its latest payload
    std::deque<Message> m_waiting;
    std::size_t m_eventsDropped = 0;
};

}  // namespace vyra
