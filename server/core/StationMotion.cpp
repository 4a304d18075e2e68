/*
 * Keeps the cameras' motion settings, hands their pictures to the watch and passes on the start
 * and end of motion events. A settings change reaches the file first, then memory, the history and
 * the watch. News from the watch is queued to the user-interface thread, which updates the moving
 * flags before it tells the viewers and the window. The slider's marks come from the event index,
 * not from those flags.
 */
#include "server/core/StationMotion.h"

#include <algorithm>
#include <cstdio>

#include "protocol/ControlProtocol.h"
#include "ui/TicSlider.h"

namespace vyra {
namespace {

// The history's words for one camera's settings.
std::string Described(int camera, const CameraMotionSettings& settings) {
    char text[96];
    std::snprintf(text, sizeof text, "CAMERA %02d MOTION DETECTION %s, SENSITIVITY %d, %zu CELLS IGNORED",
                  camera, settings.on ? "ON" : "OFF", settings.sensitivity, settings.mask.count());
    return text;
}

}  // namespace

// Members are set up in the header's order: m_file before m_settings, which is read from it, and
// m_clock is copied before the clock is moved into the watch.
StationMotion::StationMotion(const std::filesystem::path& settingsFolder, UserHistory& history,
                             EventIndex& index, WallClock clock)
    : m_file(settingsFolder / kMotionSettingsFileName),
      m_history(history),
      m_index(index),
      m_clock(clock),
      m_settings(ReadMotionSettings(m_file)),
      m_uiContext(std::make_unique<QObject>()),
      m_watch(std::make_unique<MotionWatch>(index, static_cast<MotionListener&>(*this),
                                            std::move(clock))) {
    m_watch->Apply(m_settings);
}

StationMotion::~StationMotion() {
    Stop();
}

CaptureEngine::PictureWatcher StationMotion::WatcherOf(int camera) {
    // Holds the bare watch pointer, so it must not be called once this object is gone.
    return [watch = m_watch.get(), camera](const std::uint8_t* bgr, const FrameKeeper& keeper) {
        watch->Offer(camera, bgr, keeper);
    };
}

void StationMotion::Stop() {
    m_watch->Stop();
}

bool StationMotion::Change(int camera, const CameraMotionSettings& settings,
                           const std::string& by) {
    if (camera < 1 || camera > kCameraCount) {
        return false;
    }
    // Working on a copy means a failed write leaves the settings, history and watch as they were.
    MotionSettings changed = m_settings;
    CameraMotionSettings& slot = changed[camera - 1];
    slot = settings;
    slot.sensitivity = std::clamp(slot.sensitivity, kLeastSensitive, kMostSensitive);
    if (!WriteMotionSettings(m_file, changed)) {
        return false;
    }
    // Compared after the clamp, so a request that ends up equal to the current settings adds no
    // history entry.
    const bool same = changed == m_settings;
    m_settings = changed;
    if (!same) {
        m_history.AppendUserHistory(by, "MOTION", Described(camera, slot));
    }
    m_watch->Apply(m_settings);
    return true;
}

CameraMotionNow StationMotion::Now(int camera) const {
    const MotionWatch::Seen seen = m_watch->Now(camera);
    return {seen.on, seen.eventOpen, seen.latest};
}

bool StationMotion::Moving(int camera) const {
    return camera >= 1 && camera <= kCameraCount && m_moving[camera - 1];
}

std::vector<MotionMarkLine> StationMotion::Marks(std::time_t spanStart, std::time_t spanEnd,
                                                 int range) const {
    if (spanEnd <= spanStart) {
        return {};
    }
    using std::chrono::system_clock;
    EventQuery query;
    // One bit for each camera: sixteen give 0xFFFF.
    query.cameras = (1u << kCameraCount) - 1;
    query.from = system_clock::from_time_t(spanStart);
    // The extra second takes in the whole of the span's last second.
    query.to = system_clock::from_time_t(spanEnd) + std::chrono::seconds(1);
    query.kind = kMotionEventKind;
    query.limit = kMaxMarks;
    const std::vector<IndexedEvent> events = m_index.Find(query);
    const system_clock::time_point now = m_clock();
    std::vector<MotionMarkLine> marks;
    // Newest first from the index; the slider draws the oldest first.
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        // An event still open has no end yet and is drawn up to now, read once for all marks.
        const std::time_t end = system_clock::to_time_t(event->end.value_or(now));
        if (const auto mark = MarkInSpan(system_clock::to_time_t(event->start), end, spanStart,
                                         spanEnd, range)) {
            marks.push_back({event->camera, mark->from, mark->to});
        }
    }
    return marks;
}

void StationMotion::MotionStarted(int camera) {
    // Qt drops calls still queued when m_uiContext is destroyed, so none runs on a destroyed
    // object.
    QMetaObject::invokeMethod(
        m_uiContext.get(), [this, camera] { Changed(camera, true); }, Qt::QueuedConnection);
}

void StationMotion::MotionEnded(int camera) {
    QMetaObject::invokeMethod(
        m_uiContext.get(), [this, camera] { Changed(camera, false); }, Qt::QueuedConnection);
}

void StationMotion::Changed(int camera, bool started) {
    // Set before the callbacks, so one that asks Moving gets the new state.
    m_moving[camera - 1] = started;
    if (m_send) {
        m_send(MotionEventLine({camera, started}));
    }
    if (m_shown) {
        m_shown(camera, started);
    }
}

}  // namespace vyra
