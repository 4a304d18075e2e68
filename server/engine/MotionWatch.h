#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/jpeg/JpegCodec.h"
#include "platform/media/CameraPipeline.h"
#include "protocol/Cameras.h"
#include "server/events/EventIndex.h"
#include "server/engine/SteadyClock.h"
#include "server/motion/MotionDetector.h"
#include "server/motion/MotionSettings.h"
#include "server/settings/AppEnvironment.h"

namespace vyra {

// What the motion watch tells the station, from the watch's own thread.
class MotionListener {
public:
    virtual ~MotionListener() = default;
    virtual void MotionStarted(int camera) = 0;
    virtual void MotionEnded(int camera) = 0;
};

// The sixteen cameras' motion detectors and their events, on one thread of their own. The
// streaming threads only leave their newest picture for it (a picture not yet looked at is
// replaced by the next, so a slow disk or a busy machine skips pictures instead of piling them
// up); the thread detects, keeps each camera's events in the index with the snapshot of its
// strongest picture, and tells the listener when an event starts and ends.
class MotionWatch {
public:
    // An open event's last known moment is kept this often, so a kill loses at most this much.
    static constexpr std::chrono::seconds kStillGoingInterval{5};
    // A new strongest picture is encoded and stored at most this often.
    static constexpr std::chrono::seconds kSnapshotInterval{1};
    static constexpr int kSnapshotQuality = 70;

    // What a camera's detector saw last.
    struct Seen {
        bool on = false;
        bool eventOpen = false;
        MotionVerdict latest;
    };

    // The wall clock names the events' times, the steady one paces the detectors' learning.
    MotionWatch(EventIndex& index, MotionListener& listener, WallClock clock,
                SteadyClock steadyClock = SystemSteadyClock(),
                std::chrono::milliseconds quietGap = MotionEventTracker::kQuietGap);
    ~MotionWatch();
    MotionWatch(const MotionWatch&) = delete;
    MotionWatch& operator=(const MotionWatch&) = delete;

    // Ends the open events and stops the thread; pictures offered later are ignored.
    void Stop();
    // Any thread; a camera switched off ends its open event.
    void Apply(const MotionSettings& settings);
    // A camera's 320 x 240 blue-green-red picture, from its streaming thread. With a keeper the
    // bytes are kept instead of copied.
    void Offer(int camera, const std::uint8_t* bgr, const FrameKeeper& keeper);
    // Any thread; cameras 1 to 16.
    Seen Now(int camera) const;
    // Pictures taken over by a newer one before they were looked at, all cameras together.
    std::uint64_t Skipped() const { return m_skipped; }

private:
    struct Slot {
        // Under m_lock: the picture waiting to be looked at.
        bool waiting = false;
        FrameKeeper keeper;
        const std::uint8_t* bytes = nullptr;
        std::vector<std::uint8_t> copy;
        CameraMotionSettings settings;
        bool settingsChanged = true;
        Seen seen;
        // The watch's thread only.
        std::vector<std::uint8_t> working;
        MotionDetector detector;
        MotionEventTracker tracker;
        std::int64_t eventId = 0;
        EventIndex::Time lastPicture{};
        EventIndex::Time lastStillGoing{};
        EventIndex::Time lastSnapshot{};
        // The strongest picture since the last snapshot stored, not stored yet.
        bool peakWaiting = false;
        std::vector<std::uint8_t> peakPicture;
        Slot(std::chrono::milliseconds quietGap) : tracker(quietGap) {}
    };

    void Run();
    void Look(int camera, Slot& slot, const std::uint8_t* bgr, EventIndex::Time now);
    void StorePeak(Slot& slot, EventIndex::Time now);
    void EndEvent(int camera, Slot& slot, EventIndex::Time end);
    void EndQuietSources(EventIndex::Time now);

    EventIndex& m_index;
    MotionListener& m_listener;
    WallClock m_clock;
    SteadyClock m_steadyClock;
    const std::chrono::milliseconds m_quietGap;
    std::atomic<std::uint64_t> m_skipped{0};
    std::array<std::atomic<bool>, kCameraCount> m_on{};
    JpegCodec m_codec;  // the watch's thread only

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::thread m_thread;
};

}  // namespace vyra
