/*
 * Publishes the station's states and events to an MQTT broker and passes sensor messages on to a
 * callback. States go through PublishState, which remembers the latest payload of each topic, and
 * events through PublishEvent, which queues them while there is no connection. Start makes the
 * client and a thread on which Run connects, drives the network loop and retries; the library's
 * callbacks arrive from that loop. Connected then subscribes and sends what has gathered. m_lock
 * guards the state that the publishing threads share with the link's thread.
 */
#include "server/alarm/MqttLink.h"

#include <mosquitto.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/log/Log.h"
#include "protocol/Cameras.h"
#include "protocol/JsonText.h"
#include "server/events/StationEvents.h"

namespace vyra {
namespace {

constexpr int kKeepAliveSeconds = 30;
// How long one pass of the network loop may wait, which is also how soon Stop is heard.
constexpr int kLoopTimeoutMs = 200;
// Leaving: how many passes the last messages and the goodbye may take.
constexpr int kLeavingPasses = 10;
constexpr int kQos = 1;

// The static makes the library's initialisation run once per process, even when several links
// start at the same time.
void InitialiseLibraryOnce() {
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
}

// For MOSQ_ERR_ERRNO the cause is in errno, so this has to be called before anything else can
// change it. The final full stop goes because callers put the text in the middle of a sentence.
std::string Reason(int result) {
    if (result == MOSQ_ERR_ERRNO) {
        return std::strerror(errno);
    }
    std::string text = mosquitto_strerror(result);
    if (text.ends_with('.')) {
        text.pop_back();
    }
    return text;
}

// localtime_r fills a local buffer, so threads reporting at the same time do not share one. The
// text carries no time zone.
std::string LocalTimeText(std::chrono::system_clock::time_point when) {
    const std::time_t moment = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&moment, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Sensor entry 0 goes out as 1. Cameras 3 and 4 become [3,4], and an intrusion without cameras
// gives [].
std::string IntrusionPayload(const Intrusion& intrusion) {
    std::string cameras;
    for (const int camera : intrusion.cameras) {
        cameras += (cameras.empty() ? "" : ",") + std::to_string(camera);
    }
    return "{\"sensor\":" + std::to_string(intrusion.sensor + 1) +
           ",\"label\":" + JsonString(intrusion.sensorLabel) + ",\"cameras\":[" + cameras +
           "],\"time\":" + JsonString(LocalTimeText(intrusion.when)) + "}";
}

const char* OnOff(bool on) {
    return on ? "ON" : "OFF";
}

}  // namespace

void MqttLink::MosquittoDeleter::operator()(mosquitto* client) const {
    mosquitto_destroy(client);
}

// m_base is built from m_settings, so m_settings has to stay declared before it. Prefix "site" and
// station "north" give "site/north/". The sensor topics are filled here and not changed
// afterwards, which is why the link's thread reads them without the lock.
MqttLink::MqttLink(MqttSettings settings, const AlarmSensorSources& sensors, SensorSignal signal,
                   StationEvents& events)
    : m_settings(std::move(settings)),
      m_base(m_settings.prefix + "/" +
             (m_settings.station.empty() ? HostStationName() : m_settings.station) + "/"),
      m_signal(std::move(signal)),
      m_events(events) {
    for (int sensor = 0; sensor < kAlarmSensorCount; ++sensor) {
        const AlarmSensorSource& source = sensors[sensor];
        if (source.kind != AlarmSensorSource::Kind::Mqtt) {
            continue;
        }
        // This checks a subscription, so the wildcards + and # are allowed in a sensor's topic.
        if (mosquitto_sub_topic_check(source.topic.c_str()) != MOSQ_ERR_SUCCESS) {
            log::Warning(log::Category::Alarm, "sensor " + std::to_string(sensor + 1) + ": \"" +
                                                   log::OneLine(source.topic, 80) +
                                                   "\" is no MQTT topic; not subscribed");
            continue;
        }
        m_sensorTopics.emplace_back(sensor, source.topic);
    }
    // Nothing is sent yet: it is only remembered, and each accepted connection then replaces the
    // "offline" that the will may have left at the broker.
    PublishState("status", "online");
}

MqttLink::~MqttLink() {
    Stop();
}

bool MqttLink::Start() {
    if (m_thread.joinable()) {
        return true;
    }
    InitialiseLibraryOnce();
    // The process id keeps two processes with the same base apart, since a broker drops the older
    // of two clients with one id. "site/north/" in process 42 gives "vyra-site/north-42".
    const std::string clientId =
        "vyra-" + m_base.substr(0, m_base.size() - 1) + "-" + std::to_string(::getpid());
    // true asks for a clean session: the broker keeps no subscriptions between connections, so
    // Connected has to subscribe each time. The last argument comes back to the callbacks as self.
    m_client.reset(mosquitto_new(clientId.c_str(), true, this));
    if (!m_client) {
        log::Error(log::Category::Alarm, "no MQTT client can be made: " + Reason(MOSQ_ERR_ERRNO));
        return false;
    }
    mosquitto* const client = m_client.get();
    // Our own thread runs the loop; other threads' publications wake it.
    mosquitto_threaded_set(client, true);
    mosquitto_connect_callback_set(client, &MqttLink::OnConnect);
    mosquitto_disconnect_callback_set(client, &MqttLink::OnDisconnect);
    mosquitto_message_callback_set(client, &MqttLink::OnMessage);
    const std::string status = Topic("status");
    // The will travels with the connect request, so it has to be set before the thread starts. 7
    // is the length of "offline".
    mosquitto_will_set(client, status.c_str(), 7, "offline", kQos, true);
    if (!m_settings.user.empty()) {
        mosquitto_username_pw_set(
            client, m_settings.user.c_str(),
            m_settings.password.empty() ? nullptr : m_settings.password.c_str());
    }
    log::Info(log::Category::Alarm, "MQTT: publishing under " + m_base + " at " + m_settings.host +
                                        ":" + std::to_string(m_settings.port));
    m_thread = std::thread([this] { Run(); });
    return true;
}

void MqttLink::Stop() {
    {
        std::lock_guard guard(m_lock);
        // Set under the lock, so that PauseBeforeRetry cannot miss the wake-up between testing the
        // flag and going to sleep.
        m_stopping = true;
    }
    m_wake.notify_all();
    // A second call finds nothing to join. Stop must not be called from the sensor callback,
    // because that runs on this thread and a thread cannot join itself.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool MqttLink::IsConnected() const {
    std::lock_guard guard(m_lock);
    return m_connected;
}

std::string MqttLink::Topic(std::string_view leaf) const {
    return m_base + std::string(leaf);
}

void MqttLink::Run() {
    mosquitto* const client = m_client.get();
    bool first = true;
    // Says that there is a connection for the loop to drive, not that the broker has accepted it;
    // that is m_connected.
    bool haveSocket = false;
    for (;;) {
        {
            std::lock_guard guard(m_lock);
            if (m_stopping) {
                break;
            }
        }
        if (!haveSocket) {
            // Reconnecting reuses the host, port and keep-alive time given to the first connect.
            const int result = first ? mosquitto_connect_async(client, m_settings.host.c_str(),
                                                               m_settings.port, kKeepAliveSeconds)
                                     : mosquitto_reconnect_async(client);
            if (result != MOSQ_ERR_SUCCESS) {
                Unreachable(Reason(result));
                if (!PauseBeforeRetry()) {
                    break;
                }
                first = false;
                continue;
            }
            first = false;
            haveSocket = true;
        }
        // Reads, writes and keep-alives happen in here, and so do the callbacks. m_lock must not
        // be held, because they take it themselves.
        const int result = mosquitto_loop(client, kLoopTimeoutMs, 1);
        if (result != MOSQ_ERR_SUCCESS) {
            haveSocket = false;
            Disconnected();
            Unreachable(Reason(result));
            if (!PauseBeforeRetry()) {
                break;
            }
        }
    }
    if (haveSocket) {
        Leave();
    }
}

// The pauses run 500, 1000, 2000, 4000, 8000 and 16000 ms, then stay at 30000 until a connection
// is accepted. The wait releases the lock, so other threads can go on publishing meanwhile.
bool MqttLink::PauseBeforeRetry() {
    std::unique_lock guard(m_lock);
    const std::chrono::milliseconds pause = m_retryPause;
    m_retryPause = std::min(m_retryPause * 2, kLongestRetryPause);
    return !m_wake.wait_for(guard, pause, [this] { return m_stopping; });
}

void MqttLink::Leave() {
    mosquitto* const client = m_client.get();
    {
        std::lock_guard guard(m_lock);
        if (!m_connected) {
            return;
        }
        // Leaving in good order sends no will, so the goodbye is said here.
        Send({Topic("status"), "offline"}, true);
    }
    // The lock is released by now, since the loop below leads to Disconnected, which takes it. Ten
    // passes of up to 200 ms bound the network wait to about two seconds.
    mosquitto_disconnect(client);
    for (int pass = 0; pass < kLeavingPasses && IsConnected(); ++pass) {
        if (mosquitto_loop(client, kLoopTimeoutMs, 1) != MOSQ_ERR_SUCCESS) {
            break;
        }
    }
}

void MqttLink::Unreachable(const std::string& reason) {
    const std::string where = m_settings.host + ":" + std::to_string(m_settings.port);
    bool firstOfOutage = false;
    {
        std::lock_guard guard(m_lock);
        // exchange returns the earlier value, so only the first failure of an outage is logged and
        // raised as an event; later ones just show the notice again. m_events is called after the
        // lock is released.
        firstOfOutage = !std::exchange(m_outageSaid, true);
    }
    if (firstOfOutage) {
        log::Warning(log::Category::Alarm,
                     "MQTT broker " + where + ": " + reason + "; trying again with growing pauses");
        m_events.Raise({"MQTT BROKER UNREACHABLE", 0, where + ": " + reason, {}});
    }
    m_events.Show(NoticeId::MqttBrokerUnreachable, "MQTT BROKER " + where + " UNREACHABLE");
}

void MqttLink::OnConnect(mosquitto*, void* self, int result) {
    static_cast<MqttLink*>(self)->Connected(result);
}

void MqttLink::OnDisconnect(mosquitto*, void* self, int) {
    static_cast<MqttLink*>(self)->Disconnected();
}

// The view uses the given length and needs no ending zero; an empty message may have no payload
// pointer. The library frees the message after the callback, so neither view may be kept.
void MqttLink::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    const auto* payload = static_cast<const char*>(message->payload);
    static_cast<MqttLink*>(self)->Received(
        message->topic ? message->topic : "",
        payload ? std::string_view(payload, static_cast<std::size_t>(message->payloadlen)) : "");
}

void MqttLink::Connected(int result) {
    // When a refusal starts the outage, this reason is the one logged; the closed connection that
    // follows finds the outage already said.
    if (result != 0) {
        // The broker closes the connection after this; the loop tries again later.
        Unreachable(std::string("refused: ") + mosquitto_connack_string(result));
        return;
    }
    mosquitto* const client = m_client.get();
    for (const auto& [sensor, topic] : m_sensorTopics) {
        mosquitto_subscribe(client, nullptr, topic.c_str(), kQos);
    }
    bool wasOut = false;
    {
        // Held while everything is sent, so a state changed meanwhile by another thread goes out
        // after the remembered one and is not overwritten by it.
        std::lock_guard guard(m_lock);
        m_connected = true;
        // Reset only once the broker has accepted, so repeated refusals keep lengthening the
        // pause.
        m_retryPause = kFirstRetryPause;
        wasOut = std::exchange(m_outageSaid, false);
        for (const auto& [topic, payload] : m_retained) {
            Send({topic, payload}, true);
        }
        // An event leaves the queue only after the library has taken it. On a failure it stays in
        // front, and the order is kept for the next connection.
        while (!m_waiting.empty() && Send(m_waiting.front(), false)) {
            m_waiting.pop_front();
        }
        if (m_eventsDropped > 0) {
            log::Warning(log::Category::Alarm,
                         "MQTT: " + std::to_string(m_eventsDropped) +
                             " events were dropped while the broker was away");
            m_eventsDropped = 0;
        }
    }
    m_events.Clear(NoticeId::MqttBrokerUnreachable);
    log::Info(log::Category::Alarm, std::string("MQTT: connected to ") + m_settings.host + ":" +
                                        std::to_string(m_settings.port) + (wasOut ? " again" : ""));
}

// Reached from the library's callback and from Run after a failed loop; a second call changes
// nothing.
void MqttLink::Disconnected() {
    std::lock_guard guard(m_lock);
    m_connected = false;
}

void MqttLink::Received(std::string_view topic, std::string_view payload) {
    const std::optional<bool> on =
        payload.size() <= kMaxSensorPayload ? ParseSensorPayload(payload) : std::nullopt;
    const std::string topicText(topic);
    // The search goes on after a match, because several sensors may listen to one topic or have
    // overlapping wildcards.
    for (const auto& [sensor, subscription] : m_sensorTopics) {
        bool matches = false;
        mosquitto_topic_matches_sub(subscription.c_str(), topicText.c_str(), &matches);
        if (!matches) {
            continue;
        }
        if (!on) {
            // Said once until the sensor talks sense again: a chatty device must not flood the log.
            if (!std::exchange(m_nonsenseSaid[sensor], true)) {
                log::Warning(log::Category::Alarm,
                             "sensor " + std::to_string(sensor + 1) + ": payload \"" +
                                 log::OneLine(payload.substr(0, kMaxSensorPayload), 40) + "\" on " +
                                 log::OneLine(topicText, 80) + " says neither on nor off; ignored");
            }
            continue;
        }
        m_nonsenseSaid[sensor] = false;
        // Called without m_lock, so a handler that changes the alarm state can publish it through
        // this link without a deadlock.
        m_signal(sensor, *on);
    }
}

// Success means that the library has accepted the message, not that the broker has it. With QoS 1
// it is sent until acknowledged, so a subscriber may see it twice.
bool MqttLink::Send(const Message& message, bool retained) {
    const int result = mosquitto_publish(m_client.get(), nullptr, message.topic.c_str(),
                                         static_cast<int>(message.payload.size()),
                                         message.payload.data(), kQos, retained);
    return result == MOSQ_ERR_SUCCESS;
}

void MqttLink::PublishState(std::string_view leaf, std::string payload) {
    std::lock_guard guard(m_lock);
    std::string topic = Topic(leaf);
    // Copies topic and payload, which leaves both usable for the send below.
    auto [at, added] = m_retained.try_emplace(topic, payload);
    if (!added) {
        // A repeated value is not sent again. While disconnected only the latest value survives:
        // ON followed by OFF goes out as OFF alone.
        if (at->second == payload) {
            return;
        }
        at->second = payload;
    }
    if (m_connected) {
        Send({std::move(topic), std::move(payload)}, true);
    }
}

void MqttLink::PublishEvent(std::string_view leaf, std::string payload) {
    std::lock_guard guard(m_lock);
    Message message{Topic(leaf), std::move(payload)};
    if (m_connected && Send(message, false)) {
        return;
    }
    // The oldest event makes room: with 100 waiting, the next one pushes out the first and is
    // counted for the warning at reconnection.
    if (m_waiting.size() == kWaitingEvents) {
        m_waiting.pop_front();
        ++m_eventsDropped;
    }
    m_waiting.push_back(std::move(message));
}

void MqttLink::CameraState(int camera, std::string_view leaf, std::string payload) {
    if (camera < 1 || camera > kCameraCount) {
        return;
    }
    char level[16];
    // Two digits at least: camera 3 with leaf "motion" becomes "camera/03/motion".
    std::snprintf(level, sizeof level, "camera/%02d/", camera);
    PublishState(std::string(level) + std::string(leaf), std::move(payload));
}

void MqttLink::AlarmStateChanged(AlarmState state) {
    PublishState("alarm/state", std::string(AlarmStateText(state)));
}

void MqttLink::Intruded(const Intrusion& intrusion) {
    // An event and not a state, so successive intrusions queue up instead of replacing each other,
    // and a later subscriber is not handed an old one.
    PublishEvent("alarm/intrusion", IntrusionPayload(intrusion));
}

void MqttLink::SirenChanged(bool sounding) {
    PublishState("alarm/siren", OnOff(sounding));
}

void MqttLink::MotionChanged(int camera, bool started) {
    CameraState(camera, "motion", OnOff(started));
}

void MqttLink::SignalChanged(int camera, bool present) {
    CameraState(camera, "signal", present ? "FOUND" : "LOST");
}

void MqttLink::RecordingChanged(bool recording) {
    PublishState("recording", OnOff(recording));
}

// As with the other states, callers may report the same value repeatedly; only a change is sent.
void MqttLink::LowDiskChanged(bool low) {
    PublishState("disk/low", OnOff(low));
}

}  // namespace vyra
