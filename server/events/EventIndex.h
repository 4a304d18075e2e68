#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vyra {

// The kinds of events the index holds, as they are stored and shown.
inline constexpr char kMotionEventKind[] = "MOTION";
inline constexpr char kSignalLostEventKind[] = "SIGNAL LOST";
inline constexpr char kSignalRestoredEventKind[] = "SIGNAL RESTORED";
inline constexpr char kRecordingStoppedEventKind[] = "RECORDING STOPPED FOR SPACE";

// One event as the index holds it. Times are whole milliseconds of the wall clock.
struct IndexedEvent {
    using Time = std::chrono::system_clock::time_point;
    std::int64_t id = 0;
    std::string kind;
    int camera = 0;  // 1 to 16, or 0 for the station as a whole
    Time start{};
    std::optional<Time> end;  // none while the event lasts
    double peak = 0;          // the strongest picture's share of moving pixels, 0 to 1
    // Where in the 320 x 240 picture the strongest picture moved.
    int areaX = 0, areaY = 0, areaWidth = 0, areaHeight = 0;
    std::string text;          // for a person, one line; empty for motion
    bool hasSnapshot = false;  // a small JPEG of the strongest picture
};

// What to look up. Events overlapping [from, to) of the cameras in `cameras` (bit c-1 for
// camera c; 0 for every camera, the station's own events included), newest first, at most
// `limit` of them.
struct EventQuery {
    std::uint32_t cameras = 0;
    IndexedEvent::Time from{};
    IndexedEvent::Time to = IndexedEvent::Time::max();
    std::string kind;  // empty: every kind
    std::size_t limit = 1000;
};

// The station's events in an SQLite database in the Video folder (kFileName, in WAL mode). The
// recordings stay the truth for footage: the index only says where to look. Every call is safe
// from any thread. A database that cannot be opened or written is said in the log once and the
// calls do nothing meanwhile; the station goes on without it.
class EventIndex {
public:
    using Time = IndexedEvent::Time;
    static constexpr char kFileName[] = "Events.sqlite";
    // Beyond this many events the oldest go, whatever footage is left.
    static constexpr std::size_t kMaxEvents = 250'000;

    // Opens (or makes) the index in the folder. Events left open by a station that ended
    // without closing them (a kill, a power cut) are closed at the last moment known of them.
    explicit EventIndex(const std::filesystem::path& videoFolder,
                        std::size_t maxEvents = kMaxEvents);
    ~EventIndex();
    EventIndex(const EventIndex&) = delete;
    EventIndex& operator=(const EventIndex&) = delete;

    bool IsOpen() const;

    // An event that lasts: its id, 0 when it could not be stored.
    std::int64_t Begin(const std::string& kind, int camera, Time start,
                       const std::string& text = {});
    // The event's strongest picture so far; an empty snapshot keeps the one stored.
    void UpdatePeak(std::int64_t id, double peak, int areaX, int areaY, int areaWidth,
                    int areaHeight, const std::string& snapshotJpeg, Time at);
    // Keeps the event's last known moment, so that a kill loses at most the time since.
    void StillGoing(std::int64_t id, Time at);
    void End(std::int64_t id, Time end);
    // An event of a moment: start and end are the same.
    std::int64_t Record(const std::string& kind, int camera, Time when, const std::string& text);

    std::vector<IndexedEvent> Find(const EventQuery& query) const;
    // The JPEG of the event's strongest picture; empty when it has none.
    std::string Snapshot(std::int64_t id) const;
    // How many events of the camera (0: every camera) start in [from, to).
    std::size_t Count(int camera, Time from, Time to) const;

    // A recording of the camera covering [from, to) was deleted: its events go with it.
    void ForgetRecording(int camera, Time from, Time to);
    // Events that ended before the moment go (no footage is that old any more).
    void ForgetBefore(Time moment);

private:
    struct Database;
    mutable std::mutex m_lock;
    std::unique_ptr<Database> m_database;
};

}  // namespace vyra
