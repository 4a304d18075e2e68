#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace vyra {

// One worker thread that runs tasks when they are due, in order. Cancel drops every task
// posted before it, including the one running, which sees Cancelled() turn true and should end
// soon; tasks posted afterwards run as usual, except those the cancelled tasks post.
class TaskQueue {
public:
    using Clock = std::chrono::steady_clock;
    TaskQueue();
    // Cancels and waits for the running task to end.
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    void Post(Clock::duration delay, std::function<void()> task);
    void Cancel();
    // For the running task: a Cancel came after it was posted, or the queue is going.
    bool Cancelled() const;

private:
    struct Task {
        std::uint64_t generation;
        std::function<void()> run;
    };
    void Work();

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::multimap<Clock::time_point, Task> m_tasks;
    std::uint64_t m_generation = 0;
    std::uint64_t m_runningGeneration = 0;
    bool m_closing = false;
    std::thread m_worker;
};

}  // namespace vyra
