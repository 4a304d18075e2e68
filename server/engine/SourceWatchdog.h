#pragma once

#include <atomic>
#include <chrono>
#include <optional>

#include "server/engine/SteadyClock.h"

namespace vyra {

// How long a camera may go without a picture before its source counts as failed, and how long
// a (re)started source may take to deliver its first picture. Tests shorten them.
struct SourceWatch {
    std::chrono::milliseconds silence{3000};
    std::chrono::milliseconds firstPicture{10000};
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds longestRetry{30000};
};

// Watches one camera's source: a start must bring a picture within firstPicture, and then
// pictures may not stop for silence. A failed source is tried again after firstRetry, twice that
// after the next failure and so on up to longestRetry; pictures bring the back-off down again.
// A loss is to be told once however often the source fails meanwhile, and its end once. While
// the sources are held nothing is expected of them. Picture() may be called from any thread;
// the rest from the camera's own thread.
class SourceWatchdog {
public:
    enum class Verdict { None, Retry, NoFirstPicture, Silence };

    explicit SourceWatchdog(SourceWatch limits = {}, SteadyClock clock = SystemSteadyClock());

    const SourceWatch& Limits() const { return m_limits; }
    SteadyTime Now() const { return m_clock(); }

    // A new request: what failed before is forgotten.
    void Reset();
    // The sources start (or start again): their first picture is awaited from now.
    void Started();
    // Nothing runs: nothing is expected until the next start or retry.
    void Stopped();
    // The sources are held, and let go again (the first picture is then awaited as after a start).
    void Hold();
    void Release();

    // A picture came. True for the first picture awaited since a start or a release.
    bool Picture();
    // Once the first picture's news reaches the camera's thread: true when a loss was told,
    // whose end is now to be told.
    bool PicturesBack();
    // The source failed: a retry is due after the back-off. True when the loss is to be told.
    bool Failed();

    // What is due now; Retry also ends the failure, the caller starting the sources again.
    Verdict Check();
    // When Check next has something to say; SteadyTime::max() while nothing is expected.
    SteadyTime NextCheck() const;

    bool Failing() const { return m_failing; }
    bool AwaitingPictures() const { return m_awaiting; }
    bool Held() const { return m_held; }
    // Whether the sources run and have shown that they work.
    bool Watching() const { return m_running && !m_failing && !m_awaiting; }
    // Since the last start or release.
    std::chrono::steady_clock::duration SinceStart() const { return Now() - m_startedAt; }
    // Since the last picture; nothing before the first.
    std::optional<std::chrono::steady_clock::duration> SinceLastPicture() const;

private:
    const SourceWatch m_limits;
    const SteadyClock m_clock;

    std::atomic<bool> m_awaiting{false};
    std::atomic<SteadyTime::rep> m_lastPicture{0};
    std::atomic<bool> m_havePicture{false};
    std::atomic<bool> m_held{false};  // written by the camera's thread only

    bool m_running = false;
    bool m_failing = false;
    bool m_lossTold = false;
    SteadyTime m_startedAt;
    SteadyTime m_retryAt;
    std::chrono::milliseconds m_backoff;
};

}  // namespace vyra
