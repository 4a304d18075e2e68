/*
 * Turns the pictures the cameras offer into motion events in the index and calls to the listener.
 * Offer and Apply only change a camera's slot under m_lock and wake Run, which takes the work out
 * under the lock and lets go of it for detection, encoding, index and listener calls. Look feeds a
 * picture to the detector and its verdict to the tracker, which decides when an event begins.
 * Whether the tracker, a quiet source, switching off or Stop ends an event, it closes through
 * EndEvent, which takes m_lock itself and so must be called without it.
 */
#include "server/engine/MotionWatch.h"

#include <cstring>

#include "platform/log/Log.h"

namespace vyra {
namespace {

// How often the thread looks for cameras whose pictures stopped in an open event.
constexpr std::chrono::milliseconds kQuietCheckPeriod{500};

}  // namespace

MotionWatch::MotionWatch(EventIndex& index, MotionListener& listener, WallClock clock,
                         SteadyClock steadyClock, std::chrono::milliseconds quietGap)
    : m_index(index),
      m_listener(listener),
      m_clock(std::move(clock)),
      m_steadyClock(std::move(steadyClock)),
      m_quietGap(quietGap) {
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        m_slots.push_back(std::make_unique<Slot>(quietGap));
        m_on[camera - 1] = true;
    }
    // Started last, because Run goes through m_slots at once. Each slot begins with
    // settingsChanged set, so the first pass sets up every detector even if Apply was not called.
    m_thread = std::thread([this] { Run(); });
}

MotionWatch::~MotionWatch() {
    Stop();
}

void MotionWatch::Stop() {
    {
        // Set under the lock, so that Run cannot check the flag, miss the change and then go to
        // sleep past the notification.
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    // After a first Stop the thread is no longer joinable, so the destructor can call Stop again.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void MotionWatch::Apply(const MotionSettings& settings) {
    {
        std::lock_guard guard(m_lock);
        for (int index = 0; index < kCameraCount; ++index) {
            Slot& slot = *m_slots[index];
            if (slot.settings == settings[index]) {
                continue;
            }
            slot.settings = settings[index];
            slot.settingsChanged = true;
            m_on[index] = settings[index].on;
        }
    }
    m_wake.notify_one();
}

void MotionWatch::Offer(int camera, const std::uint8_t* bgr, const FrameKeeper& keeper) {
    // m_on is atomic, so a camera switched off is turned away without waiting for the lock.
    if (camera < 1 || camera > kCameraCount || !bgr || !m_on[camera - 1]) {
        return;
    }
    {
        std::lock_guard guard(m_lock);
        if (m_stopping) {
            return;
        }
        Slot& slot = *m_slots[camera - 1];
        // A picture still waiting is overwritten and counted. Of three offers before the thread
        // comes round, two are skipped and the third is looked at.
        if (slot.waiting) {
            ++m_skipped;
        }
        slot.waiting = true;
        slot.keeper = keeper;
        if (keeper) {
            slot.bytes = bgr;
        } else {
            slot.copy.assign(bgr, bgr + kFrameBytes);
            slot.bytes = slot.copy.data();
        }
    }
    m_wake.notify_one();
}

MotionWatch::Seen MotionWatch::Now(int camera) const {
    if (camera < 1 || camera > kCameraCount) {
        return {};
    }
    std::lock_guard guard(m_lock);
    return m_slots[camera - 1]->seen;
}

void MotionWatch::Run() {
    std::unique_lock lock(m_lock);
    while (true) {
        // Returns after kQuietCheckPeriod even when nothing has come, because EndQuietSources has
        // to run just when no camera sends anything.
        m_wake.wait_for(lock, kQuietCheckPeriod, [this] {
            if (m_stopping) {
                return true;
            }
            for (const auto& slot : m_slots) {
                if (slot->waiting || slot->settingsChanged) {
                    return true;
                }
            }
            return false;
        });
        if (m_stopping) {
            break;
        }
        for (int camera = 1; camera <= kCameraCount; ++camera) {
            Slot& slot = *m_slots[camera - 1];
            // The flag is cleared and the settings are copied before the lock is let go. An Apply
            // that comes in while the detector is being set up raises the flag again, and the next
            // pass carries it out.
            if (slot.settingsChanged) {
                slot.settingsChanged = false;
                const CameraMotionSettings settings = slot.settings;
                slot.seen.on = settings.on;
                lock.unlock();
                slot.detector.SetSensitivity(settings.sensitivity);
                slot.detector.SetMask(settings.mask);
                if (!settings.on) {
                    EndEvent(camera, slot, m_clock());
                    slot.detector.Reset();
                }
                lock.lock();
            }
            if (!slot.waiting) {
                continue;
            }
            slot.waiting = false;
            // The picture becomes the thread's own, so the next may come meanwhile.
            FrameKeeper keeper = std::move(slot.keeper);
            const std::uint8_t* bytes = slot.bytes;
            if (!keeper) {
                // Swapping keeps the time under the lock short and hands the old buffer back for
                // the next Offer to fill, so no picture is copied here.
                slot.working.swap(slot.copy);
                bytes = slot.working.data();
            }
            // A picture may have been waiting when its camera was switched off; it is taken out of
            // the slot but not looked at.
            const bool on = slot.settings.on;
            lock.unlock();
            if (on) {
                Look(camera, slot, bytes, m_clock());
            }
            keeper.reset();
            lock.lock();
        }
        // Let go before the check, as EndEvent locks m_lock again and a std::mutex cannot be
        // locked twice by one thread.
        lock.unlock();
        EndQuietSources(m_clock());
        lock.lock();
    }
    lock.unlock();
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        EndEvent(camera, *m_slots[camera - 1], m_clock());
    }
}

// Called without m_lock; only the result for Now is written under it, at the end.
void MotionWatch::Look(int camera, Slot& slot, const std::uint8_t* bgr, EventIndex::Time now) {
    const MotionVerdict verdict = slot.detector.Feed(bgr, m_steadyClock());
    slot.lastPicture = now;
    const MotionEventTracker::Change change = slot.tracker.Feed(verdict, now);
    if (change == MotionEventTracker::Change::Started) {
        slot.eventId = m_index.Begin(kMotionEventKind, camera, slot.tracker.Started());
        slot.lastStillGoing = now;
        // Back at the epoch, so the event's first peak is stored at once instead of waiting out
        // the interval since the previous event's snapshot.
        slot.lastSnapshot = {};
        m_listener.MotionStarted(camera);
    }
    if (slot.tracker.Active()) {
        if (slot.tracker.PeakIsNew()) {
            slot.peakPicture.assign(bgr, bgr + kFrameBytes);
            slot.peakWaiting = true;
        }
        // The waiting peak need not be the present picture. With peaks at 0.0, 0.4 and 0.7 s, the
        // first is stored at once, the third replaces the second, and the first picture from 1.0 s
        // on stores it.
        if (slot.peakWaiting && now - slot.lastSnapshot >= kSnapshotInterval) {
            StorePeak(slot, now);
        }
        if (now - slot.lastStillGoing >= kStillGoingInterval) {
            m_index.StillGoing(slot.eventId, now);
            slot.lastStillGoing = now;
        }
    }
    {
        std::lock_guard guard(m_lock);
        slot.seen.latest = verdict;
        slot.seen.eventOpen = slot.tracker.Active();
    }
    if (change == MotionEventTracker::Change::Ended) {
        EndEvent(camera, slot, now);
    }
}

void MotionWatch::StorePeak(Slot& slot, EventIndex::Time now) {
    // Cleared before encoding, so a picture that cannot be encoded is logged once and not tried
    // again; the peak's strength and area still go to the index.
    slot.peakWaiting = false;
    slot.lastSnapshot = now;
    std::vector<std::uint8_t> encoded;
    if (!m_codec.EncodeBgr(slot.peakPicture.data(), kFrameWidth, kFrameHeight, kSnapshotQuality,
                           encoded)) {
        log::Warning(log::Category::Camera, "a motion snapshot could not be encoded");
    }
    const std::string jpeg(encoded.begin(), encoded.end());
    const PictureArea& area = slot.tracker.PeakArea();
    m_index.UpdatePeak(slot.eventId, slot.tracker.PeakStrength(), area.x, area.y, area.width,
                       area.height, jpeg, now);
}

void MotionWatch::EndEvent(int camera, Slot& slot, EventIndex::Time end) {
    // Either sign counts as open, since the tracker may have closed the event itself while its id
    // is still set. With neither, the call ends without telling the listener, so it can be made
    // for every camera.
    const bool wasOpen = slot.eventId != 0 || slot.tracker.Active();
    if (slot.tracker.Active()) {
        // The strongest picture must be stored before the tracker forgets it.
        if (slot.peakWaiting) {
            StorePeak(slot, end);
        }
        slot.tracker.Finish(end);
    } else if (slot.peakWaiting) {
        slot.peakWaiting = false;
    }
    if (!wasOpen) {
        return;
    }
    if (slot.eventId != 0) {
        m_index.End(slot.eventId, end);
    }
    slot.eventId = 0;
    {
        std::lock_guard guard(m_lock);
        slot.seen.eventOpen = false;
        slot.seen.latest = {};
    }
    m_listener.MotionEnded(camera);
}

void MotionWatch::EndQuietSources(EventIndex::Time now) {
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        Slot& slot = *m_slots[camera - 1];
        // Without pictures nothing else would end the event: the source stopped or failed.
        if (slot.tracker.Active() && now - slot.lastPicture >= m_quietGap) {
            // The event ends at its last picture, not at the moment the silence was noticed. With
            // a gap of 10 s and the last picture at 12:00:00, a check at 12:00:10.3 still records
            // 12:00:00.
            EndEvent(camera, slot, slot.lastPicture);
            slot.detector.Reset();
        }
    }
}

}  // namespace vyra
