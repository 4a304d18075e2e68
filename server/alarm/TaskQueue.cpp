#include "server/alarm/TaskQueue.h"

#include <utility>

namespace vyra {

TaskQueue::TaskQueue() : m_worker([this] { Work(); }) {}

TaskQueue::~TaskQueue() {
    {
        const std::lock_guard lock(m_lock);
        m_closing = true;
        m_tasks.clear();
    }
    m_changed.notify_all();
    m_worker.join();
}

void TaskQueue::Post(Clock::duration delay, std::function<void()> task) {
    {
        const std::lock_guard lock(m_lock);
        // A task's follow-ups belong to it: cancelled with it, even when posted after the Cancel.
        const bool followUp = std::this_thread::get_id() == m_worker.get_id();
        m_tasks.emplace(Clock::now() + delay,
                        Task{followUp ? m_runningGeneration : m_generation, std::move(task)});
    }
    m_changed.notify_all();
}

void TaskQueue::Cancel() {
    {
        const std::lock_guard lock(m_lock);
        ++m_generation;
        m_tasks.clear();
    }
    m_changed.notify_all();
}

bool TaskQueue::Cancelled() const {
    const std::lock_guard lock(m_lock);
    return m_closing || m_runningGeneration != m_generation;
}

void TaskQueue::Work() {
    std::unique_lock lock(m_lock);
    while (!m_closing) {
        if (m_tasks.empty()) {
            m_changed.wait(lock);
            continue;
        }
        const auto first = m_tasks.begin();
        if (first->first > Clock::now()) {
            // A copy: the task may be cancelled, and its entry freed, while this waits.
            const Clock::time_point due = first->first;
            m_changed.wait_until(lock, due);
            continue;
        }
        Task task = std::move(first->second);
        m_tasks.erase(first);
        if (task.generation != m_generation) {
            continue;
        }
        m_runningGeneration = task.generation;
        lock.unlock();
        task.run();
        task.run = nullptr;  // what it holds goes before the lock is taken again
        lock.lock();
    }
}

}  // namespace vyra
