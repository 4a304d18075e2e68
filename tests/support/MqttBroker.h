#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace vyra::testing_support {

// A mosquitto of the test's own on a loopback port, configured in a folder of the test's, without
// persistence; stopped (and waited for) when it goes. With a user, only that login is let in.
class MqttBroker {
public:
    struct Login {
        std::string user;
        std::string password;
    };

    MqttBroker(const std::filesystem::path& folder, int port, const Login& login = {});
    ~MqttBroker();
    MqttBroker(const MqttBroker&) = delete;
    MqttBroker& operator=(const MqttBroker&) = delete;

    // Starts it and waits until it takes connections; false when it does not within a deadline.
    bool Start();
    void Stop();
    int Port() const { return m_port; }

private:
    std::filesystem::path m_config;
    int m_port;
    pid_t m_pid = -1;
};

// One message as a subscriber got it.
struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

// A client that subscribes to a topic filter and keeps every message, and can publish.
class MqttSubscriber {
public:
    MqttSubscriber(int port, const std::string& filter);
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    // Whether the subscription stands within a deadline.
    bool WaitSubscribed();
    // The nth message of the topic (and payload, unless empty) within a deadline.
    std::optional<MqttMessage> WaitFor(const std::string& topic, const std::string& payload = "",
                                       int nth = 1);
    std::vector<MqttMessage> Messages() const;
    bool Publish(const std::string& topic, const std::string& payload, bool retained = false);

private:
    static void OnSubscribe(mosquitto*, void* self, int, int, const int*);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);

    mosquitto* m_client = nullptr;
    std::string m_filter;
    mutable std::mutex m_lock;
    std::condition_variable m_arrived;
    bool m_subscribed = false;
    std::vector<MqttMessage> m_messages;
};

}  // namespace vyra::testing_support
