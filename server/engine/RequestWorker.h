#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "server/engine/SteadyClock.h"

namespace vyra {

// An engine's own thread. It carries out only the newest request: one asked while another is
// carried out replaces whatever waited, so a camera that was asked three things while it closed
// a file does only the last. Besides requests it is told of events (bits the owner names) and
// wakes at the moment the owner says something is due. While held, requests are only kept; the
// last goes to the thread on release, so that applying the settings hands a camera the outcome
// of a stop and a start as one request.
class RequestWorker {
public:
    using Job = std::function<void()>;
    // Called on the worker's thread. A request drops the events told before it was taken: they
    // were about what the request replaces.
    struct Reactions {
        // One event at a time, the lowest bit first; requests go before any event.
        std::function<void(std::uint32_t event)> onEvent;
        // When onDue is next wanted; SteadyTime::max() when never. Asked before every wait.
        std::function<SteadyTime()> nextDue;
        std::function<void()> onDue;
    };

    explicit RequestWorker(Reactions reactions, SteadyClock clock = SystemSteadyClock());
    // Ends the thread, carrying out the request that waits first.
    ~RequestWorker();
    RequestWorker(const RequestWorker&) = delete;
    RequestWorker& operator=(const RequestWorker&) = delete;

    void Ask(Job job);
    void Hold();
    void Release();
    // Any thread; events already told and not yet handled are told once.
    void Tell(std::uint32_t events);
    // Ends the thread after the request that waits, if any. The owner calls it before its own
    // members go, since the reactions use them.
    void Quit();

    // Waits until the thread has carried out every request handed to it (not those held),
    // handled every event and done what was due by the clock as it reads now. False at the
    // timeout.
    bool WaitUntilSettled(std::chrono::milliseconds timeout);

private:
    void Run();

    const Reactions m_reactions;
    const SteadyClock m_clock;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Job> m_waiting;
    std::uint64_t m_asked = 0;
    std::uint64_t m_carried = 0;
    std::uint32_t m_events = 0;
    // Set by a waiter so that the thread looks at the clock again; cleared by the thread's next
    // pass.
    bool m_nudged = false;
    bool m_idle = false;
    bool m_quitting = false;

    // The user-interface thread's, like Ask.
    bool m_holding = false;
    std::optional<Job> m_held;

    std::thread m_thread;
};

}  // namespace vyra
