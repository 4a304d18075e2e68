#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/engine/SteadyClock.h"
#include "server/settings/AppEnvironment.h"

namespace vyra::testing_support {

// Milliseconds that pass only when a test sets them; the wall clock runs from a fixed moment
// by the same amount.
class FakeClock {
public:
    explicit FakeClock(std::chrono::system_clock::time_point wallStart = {})
        : m_wallStart(wallStart) {}
    void Set(std::int64_t ms) { m_ms = ms; }
    SteadyClock Steady() {
        return [this] { return SteadyTime(std::chrono::milliseconds(m_ms.load())); };
    }
    WallClock Wall() {
        return [this] { return m_wallStart + std::chrono::milliseconds(m_ms.load()); };
    }

private:
    const std::chrono::system_clock::time_point m_wallStart;
    std::atomic<std::int64_t> m_ms{0};
};

inline std::int64_t MsOf(SteadyTime time) {
    if (time == SteadyTime::max()) {
        return -1;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// Holds a thread inside a call until the test opens it, so that requests pile up meanwhile.
class Gate {
public:
    // On the held thread.
    void Pass() {
        m_entered.set_value();
        m_opened.wait();
    }
    void WaitUntilEntered() { m_enteredFuture.wait(); }
    void Open() { m_open.set_value(); }

private:
    std::promise<void> m_entered;
    std::future<void> m_enteredFuture = m_entered.get_future();
    std::promise<void> m_open;
    std::shared_future<void> m_opened = m_open.get_future().share();
};

// What a fake was asked and what its owner was told, in order, from any thread.
class Journal {
public:
    void Add(std::string line) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_lines, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}  // namespace vyra::testing_support
