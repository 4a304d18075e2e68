/*
 * Runs a real mosquitto broker as a child process, and a libmosquitto client that collects what it
 * receives. The broker's constructor writes the configuration, Start launches the program and
 * probes its port, and Stop ends it; Start may follow Stop on the same port. In the subscriber the
 * library's network thread runs OnSubscribe and OnMessage, which change shared state under the
 * mutex and notify, while the test thread waits in WaitSubscribed and WaitFor. Call WaitSubscribed
 * before publishing, or a message that is not retained may be missed.
 */
#include "MqttBroker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace vyra::testing_support {
namespace {

constexpr std::chrono::seconds kDeadline{10};

bool TakesConnections(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool open =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return open;
}

}  // namespace

MqttBroker::MqttBroker(const std::filesystem::path& folder, int port, const Login& login)
    : m_config(folder / "mosquitto.conf"), m_port(port) {
    std::filesystem::create_directories(folder);
    std::ofstream config(m_config);
    // Root would otherwise hand the broker to another user who cannot read this folder.
    config << "user root\npersistence false\nlog_dest none\n"
           << "listener " << port << " 127.0.0.1\n";
    if (login.user.empty()) {
        config << "allow_anonymous true\n";
    } else {
        const std::filesystem::path passwords = folder / "passwords";
        // -c writes a new password file and -b takes the password as an argument, so nothing waits
        // at a prompt.
        const std::string command = "mosquitto_passwd -c -b '" + passwords.string() + "' '" +
                                    login.user + "' '" + login.password + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "mosquitto_passwd failed";
        }
        config << "allow_anonymous false\npassword_file " << passwords.string() << "\n";
    }
}

MqttBroker::~MqttBroker() {
    Stop();
}

bool MqttBroker::Start() {
    m_pid = ::fork();
    if (m_pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execlp("mosquitto", "mosquitto", "-c", m_config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (m_pid < 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        if (TakesConnections(m_port)) {
            return true;
        }
        int status = 0;
        // Reaps a child that ended early, for example with 127 when mosquitto is not installed;
        // the pid is cleared so that Stop cannot signal a number that may belong to another
        // process by then.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The deadline passed without the child being seen to end, so m_pid stays set and Stop or the
    // destructor ends it.
    return false;
}

void MqttBroker::Stop() {
    // Waiting for the exit means the port is given up before Stop returns; a second call finds -1
    // and does nothing.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
}

MqttSubscriber::MqttSubscriber(int port, const std::string& filter) : m_filter(filter) {
    mosquitto_lib_init();
    // The last argument comes back as the callbacks' self pointer, so the object must outlive the
    // network thread.
    m_client = mosquitto_new(nullptr, true, this);
    mosquitto_subscribe_callback_set(m_client, &MqttSubscriber::OnSubscribe);
    mosquitto_message_callback_set(m_client, &MqttSubscriber::OnMessage);
    if (mosquitto_connect(m_client, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
        ADD_FAILURE() << "the subscriber cannot reach the broker";
        return;
    }
    mosquitto_subscribe(m_client, nullptr, filter.c_str(), 1);
    mosquitto_loop_start(m_client);
}

MqttSubscriber::~MqttSubscriber() {
    mosquitto_disconnect(m_client);
    // Joins the network thread, after which no callback can touch this object or the client.
    mosquitto_loop_stop(m_client, true);
    mosquitto_destroy(m_client);
}

void MqttSubscriber::OnSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* subscriber = static_cast<MqttSubscriber*>(self);
    std::lock_guard guard(subscriber->m_lock);
    subscriber->m_subscribed = true;
    subscriber->m_arrived.notify_all();
}

void MqttSubscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* subscriber = static_cast<MqttSubscriber*>(self);
    std::lock_guard guard(subscriber->m_lock);
    // The library frees the message after the callback, so topic and payload are copied; the
    // length is passed because a payload may hold zero bytes.
    subscriber->m_messages.push_back({message->topic,
                                      std::string(static_cast<const char*>(message->payload),
                                                  static_cast<std::size_t>(message->payloadlen)),
                                      message->retain});
    subscriber->m_arrived.notify_all();
}

bool MqttSubscriber::WaitSubscribed() {
    std::unique_lock guard(m_lock);
    return m_arrived.wait_for(guard, kDeadline, [this] { return m_subscribed; });
}

std::optional<MqttMessage> MqttSubscriber::WaitFor(const std::string& topic,
                                                   const std::string& payload, int nth) {
    std::unique_lock guard(m_lock);
    std::optional<MqttMessage> found;
    m_arrived.wait_for(guard, kDeadline, [&] {
        // Counts afresh over the whole list on each wake. For topic a, an empty payload and nth 2,
        // the messages a=1, b=1, a=2 give a=2; nth counts from 1, so 0 waits out the deadline and
        // finds nothing.
        int seen = 0;
        for (const MqttMessage& message : m_messages) {
            if (message.topic == topic && (payload.empty() || message.payload == payload) &&
                ++seen == nth) {
                found = message;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<MqttMessage> MqttSubscriber::Messages() const {
    std::lock_guard guard(m_lock);
    return m_messages;
}

bool MqttSubscriber::Publish(const std::string& topic, const std::string& payload, bool retained) {
    // True means the library accepted the message, not that the broker has it; delivery at QoS 1
    // goes on in the network thread.
    return mosquitto_publish(m_client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), 1, retained) == MOSQ_ERR_SUCCESS;
}

}  // namespace vyra::testing_support
