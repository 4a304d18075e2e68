#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vyra {

// A condition the owner has to see on the station's screen for as long as it lasts. The order is
// the order they are shown in, most serious first.
enum class NoticeId {
    HistoryUnwritable,
    HistorySwitchedOff,
    RecordingStoppedForSpace,
    SpaceCannotBeFreed,
    EventIndexUnusable,
    WrongCodeBurst,
    ConnectionsRefused,
    MqttBrokerUnreachable,
    FactoryAccessCode,
    AlarmDeliveryFailed,
    AlarmMailUnset,
    // Not a fault: the alarm panel is armed, arming or has an intruder, for all to see.
    AlarmState,
};

// Something that happened once and is worth finding again: a burst of wrong codes, a history
// line that could not be written, recording stopped for lack of space.
struct StationEvent {
    std::string kind;  // in capitals, as the history writes its texts: "WRONG CODE BURST"
    int camera = 0;    // 1 to 16, or 0 for the station as a whole
    std::string text;  // for a person, one line
    std::chrono::system_clock::time_point when{};
};

// What the station tells its owner about itself, from any thread: the notices shown on its
// screen until their cause is gone, and the events. Every change of a notice and every event is
// logged once; the listener hears of each, on the thread that made it.
class StationEvents {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // Events kept in memory, newest last; older ones are dropped.
    static constexpr std::size_t kKeptEvents = 256;

    explicit StationEvents(Clock clock = [] { return std::chrono::system_clock::now(); });

    // Shows the notice with this text, or changes its text; the same text again changes nothing.
    void Show(NoticeId id, const std::string& text);
    // The cause is gone. Nothing happens for a notice not shown.
    void Clear(NoticeId id);
    bool IsShown(NoticeId id) const;
    // The texts of the notices shown, most serious first.
    std::vector<std::string> Notices() const;

    // The moment is filled in when the event has none.
    void Raise(StationEvent event);
    std::vector<StationEvent> RecentEvents() const;

    // Called after every change of the notices and every event. Set once, before other threads
    // use the object.
    void SetListener(std::function<void()> listener) { m_listener = std::move(listener); }

private:
    void Changed();

    Clock m_clock;
    mutable std::mutex m_lock;
    std::map<NoticeId, std::string> m_notices;
    std::deque<StationEvent> m_events;
    std::function<void()> m_listener;
};

}  // namespace vyra
