/*
 * Keeps two records behind one mutex: a map of the conditions that hold now and a bounded queue of
 * past events. Show, Clear and Raise change them under the lock but log and call the listener
 * outside it, so a listener may call back to read the new state. The readers return copies made
 * under the lock.
 */
#include "server/events/StationEvents.h"

#include "platform/log/Log.h"

namespace vyra {

StationEvents::StationEvents(Clock clock) : m_clock(std::move(clock)) {}

void StationEvents::Show(NoticeId id, const std::string& text) {
    {
        std::lock_guard guard(m_lock);
        // An existing text is left alone here, so one lookup tells a new, a repeated and a changed
        // notice apart.
        auto [found, added] = m_notices.try_emplace(id, text);
        if (!added) {
            if (found->second == text) {
                return;
            }
            found->second = text;
        }
    }
    log::Warning(log::Category::Station, "shown on the screen: " + text);
    Changed();
}

void StationEvents::Clear(NoticeId id) {
    // Declared outside the locked block because the erase destroys the stored text, which the log
    // line still needs.
    std::string text;
    {
        std::lock_guard guard(m_lock);
        const auto found = m_notices.find(id);
        if (found == m_notices.end()) {
            return;
        }
        text = found->second;
        m_notices.erase(found);
    }
    log::Info(log::Category::Station, "no longer shown: " + text);
    Changed();
}

bool StationEvents::IsShown(NoticeId id) const {
    std::lock_guard guard(m_lock);
    return m_notices.contains(id);
}

std::vector<std::string> StationEvents::Notices() const {
    std::lock_guard guard(m_lock);
    std::vector<std::string> texts;
    for (const auto& [id, text] : m_notices) {
        texts.push_back(text);
    }
    return texts;
}

void StationEvents::Raise(StationEvent event) {
    if (event.when == std::chrono::system_clock::time_point{}) {
        event.when = m_clock();
    }
    // Has to come before the push, which moves the event's strings away.
    log::Warning(log::Category::Station,
                 "event " + event.kind +
                     (event.camera > 0 ? " (camera " + std::to_string(event.camera) + ")" : "") +
                     ": " + event.text);
    {
        std::lock_guard guard(m_lock);
        m_events.push_back(std::move(event));
        // Each call adds one event, so dropping one is enough: the 257th pushes out the first.
        if (m_events.size() > kKeptEvents) {
            m_events.pop_front();
        }
    }
    Changed();
}

std::vector<StationEvent> StationEvents::RecentEvents() const {
    std::lock_guard guard(m_lock);
    return {m_events.begin(), m_events.end()};
}

void StationEvents::Changed() {
    if (m_listener) {
        m_listener();
    }
}

}  // namespace vyra
