/*
 * Keeps the state of one source as flags and time stamps and derives from them what is due,
 * without a thread or timer of its own: NextCheck says when Check is worth calling. The two test
 * the same states in the same order and must be changed together. NoFirstPicture and Silence
 * change no state, so Check repeats them until another call does.
 */
#include "server/engine/SourceWatchdog.h"

#include <algorithm>
#include <utility>

namespace vyra {

SourceWatchdog::SourceWatchdog(SourceWatch limits, SteadyClock clock)
    : m_limits(limits), m_clock(std::move(clock)), m_backoff(limits.firstRetry) {}

void SourceWatchdog::Reset() {
    m_failing = false;
    m_lossTold = false;
    m_backoff = m_limits.firstRetry;
}

void SourceWatchdog::Started() {
    m_running = true;
    m_held = false;
    m_startedAt = Now();
    m_awaiting = true;
}

void SourceWatchdog::Stopped() {
    m_running = false;
    m_held = false;
    m_awaiting = false;
}

void SourceWatchdog::Hold() {
    m_held = true;
}

void SourceWatchdog::Release() {
    Started();
}

bool SourceWatchdog::Picture() {
    // Stored before m_awaiting falls, so that a Check that sees the flag down measures the silence
    // from this picture and not from an older one.
    m_lastPicture = Now().time_since_epoch().count();
    m_havePicture = true;
    // The plain read spares ordinary pictures the exchange; the exchange lets only one of several
    // threads return true.
    return m_awaiting && m_awaiting.exchange(false);
}

bool SourceWatchdog::PicturesBack() {
    m_backoff = m_limits.firstRetry;
    return std::exchange(m_lossTold, false);
}

bool SourceWatchdog::Failed() {
    m_failing = true;
    m_retryAt = Now() + m_backoff;
    // With the default limits the waits are 1, 2, 4, 8, 16 and then 30 s.
    m_backoff = std::min(m_backoff * 2, m_limits.longestRetry);
    return !std::exchange(m_lossTold, true);
}

SourceWatchdog::Verdict SourceWatchdog::Check() {
    const SteadyTime now = Now();
    // Comes before the running test because Stopped leaves m_failing set: a stopped source still
    // gets its retry.
    if (m_failing) {
        if (now < m_retryAt) {
            return Verdict::None;
        }
        m_failing = false;
        return Verdict::Retry;
    }
    if (!m_running || m_held) {
        return Verdict::None;
    }
    if (m_awaiting) {
        return now >= m_startedAt + m_limits.firstPicture ? Verdict::NoFirstPicture : Verdict::None;
    }
    return now >= SteadyTime(SteadyTime::duration(m_lastPicture.load())) + m_limits.silence
               ? Verdict::Silence
               : Verdict::None;
}

SteadyTime SourceWatchdog::NextCheck() const {
    if (m_failing) {
        return m_retryAt;
    }
    if (!m_running || m_held) {
        return SteadyTime::max();
    }
    if (m_awaiting) {
        return m_startedAt + m_limits.firstPicture;
    }
    return SteadyTime(SteadyTime::duration(m_lastPicture.load())) + m_limits.silence;
}

std::optional<std::chrono::steady_clock::duration> SourceWatchdog::SinceLastPicture() const {
    if (!m_havePicture) {
        return std::nullopt;
    }
    // Another thread may stamp a picture just after Now() was read, which would give a negative
    // time.
    return std::max(Now() - SteadyTime(SteadyTime::duration(m_lastPicture.load())),
                    std::chrono::steady_clock::duration::zero());
}

}  // namespace vyra
