#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vyra::testing_support {

// The far end of a pseudo-terminal that answers AT commands as a modem does: OK to plain
// commands, and to each dial what the test says for that number (OK when not named).
class FakeModem {
public:
    explicit FakeModem(std::map<std::string, std::string> dialAnswers);
    ~FakeModem();
    FakeModem(const FakeModem&) = delete;
    FakeModem& operator=(const FakeModem&) = delete;

    const std::string& Device() const { return m_device; }
    std::vector<std::string> Commands() const;

private:
    void Answer();

    std::map<std::string, std::string> m_dialAnswers;
    int m_master = -1;
    std::string m_device;
    mutable std::mutex m_lock;
    std::vector<std::string> m_commands;
    std::atomic<bool> m_closing{false};
    std::thread m_thread;
};

}  // namespace vyra::testing_support
