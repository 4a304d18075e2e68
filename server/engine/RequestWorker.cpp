/*
 * Runs a loop on one thread over state guarded by one mutex: each pass looks for a waiting
 * request, then for the wish to quit, then for one event, then for what is due, and sleeps only
 * when there is none of these. Jobs and reactions run with the mutex released, so they may call
 * Ask or Tell. The thread and those waiting for it share one condition variable, hence notify_all.
 */
#include "server/engine/RequestWorker.h"

namespace vyra {

RequestWorker::RequestWorker(Reactions reactions, SteadyClock clock)
    : m_reactions(std::move(reactions)), m_clock(std::move(clock)), m_thread([this] { Run(); }) {}

RequestWorker::~RequestWorker() {
    Quit();
}

void RequestWorker::Ask(Job job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_holding) {
            m_held = std::move(job);
            return;
        }
        // An older request still waiting is overwritten here, yet m_asked counts both.
        m_waiting = std::move(job);
        ++m_asked;
    }
    m_changed.notify_all();
}

void RequestWorker::Hold() {
    std::lock_guard lock(m_mutex);
    m_holding = true;
}

void RequestWorker::Release() {
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
        if (!m_held) {
            return;
        }
        m_waiting = std::move(*m_held);
        m_held.reset();
        ++m_asked;
    }
    m_changed.notify_all();
}

void RequestWorker::Tell(std::uint32_t events) {
    {
        std::lock_guard lock(m_mutex);
        m_events |= events;
    }
    m_changed.notify_all();
}

// Not for jobs or reactions to call: the thread would join itself. A held request is not carried
// out.
void RequestWorker::Quit() {
    {
        std::lock_guard lock(m_mutex);
        m_quitting = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool RequestWorker::WaitUntilSettled(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_nudged = true;
    m_changed.notify_all();
    return m_changed.wait_for(lock, timeout, [this] {
        return m_idle && !m_nudged && !m_waiting && m_events == 0 && m_carried == m_asked;
    });
}

void RequestWorker::Run() {
    std::unique_lock lock(m_mutex);
    const auto woken = [this] { return m_waiting || m_quitting || m_events != 0 || m_nudged; };
    while (true) {
        // Cleared before the clock is read: a nudge that comes after this stays set and ends the
        // wait below at once.
        m_nudged = false;
        if (m_waiting) {
            const Job job = std::move(*m_waiting);
            m_waiting.reset();
            // Covers the replaced requests too: if 2 and 3 were asked while 1 ran, m_carried goes
            // from 1 straight to 3.
            const std::uint64_t number = m_asked;
            m_events = 0;
            lock.unlock();
            job();
            lock.lock();
            m_carried = number;
            m_changed.notify_all();
            continue;
        }
        if (m_quitting) {
            break;
        }
        if (m_events != 0) {
            // Isolates the lowest set bit: 0110 gives 0010, and 0100 is left for a later pass.
            const std::uint32_t event = m_events & (~m_events + 1);
            m_events &= ~event;
            lock.unlock();
            if (m_reactions.onEvent) {
                m_reactions.onEvent(event);
            }
            lock.lock();
            continue;
        }
        lock.unlock();
        const SteadyTime due = m_reactions.nextDue ? m_reactions.nextDue() : SteadyTime::max();
        const SteadyTime now = m_clock();
        if (due != SteadyTime::max() && now >= due) {
            if (m_reactions.onDue) {
                // It has to move the next due time on, or the following pass calls it again
                // immediately.
                m_reactions.onDue();
            }
            lock.lock();
            continue;
        }
        lock.lock();
        m_idle = true;
        m_changed.notify_all();
        if (due == SteadyTime::max()) {
            m_changed.wait(lock, woken);
        } else {
            // This waits in real time even if m_clock is moved by hand, which is why
            // WaitUntilSettled nudges.
            m_changed.wait_for(lock, due - now, woken);
        }
        m_idle = false;
    }
}

}  // namespace vyra
